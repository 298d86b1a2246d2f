/*
 * Exposes to scripts the syslog receiver switch, the syslog consolidation database settings and
 * the viewer queries. Connection fields and the consolidation flag are edited on a per-object copy
 * that FinalConstruct loads from the component's DSN. Nothing reaches the component until Commit
 * writes both back, whereas put_Enabled acts on the running receiver at once. Queries build SQL
 * through SysLogQuery and run it via RunViewerQuery, using lambdas that connect and execute
 * against the consolidation component. The result text or message becomes the returned Variant.
 */
#include "scripting/ComSysLog.h"

#include "SysLogConsolidation.h"
#include "scripting/ClassIds.h"
#include "scripting/ScriptErrors.h"
#include "service/MainThread.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace scripting {

using namespace automation;

namespace {

// Pairs a viewer filter word with the syslog severity number it selects.
struct FilterWord
{
    const char* word;
    int severity;
};

// The page's filter words with severity numbers 0 to 7; SysLogSeverity scans them in this order.
constexpr FilterWord kSeverities[] = {
    {"Emergency", 0}, {"Alert", 1},  {"Critical", 2},    {"Error", 3},
    {"Warning", 4},   {"Notice", 5}, {"Information", 6}, {"Debug", 7},
};

// Gives an empty entry set while no main thread exists, so callers test the IsRunning entry for
// null before calling any entry.
SysLogReceiverEntries Receiver()
{
    return g_pMainThread ? g_pMainThread->GetSysLogReceiver() : SysLogReceiverEntries{};
}

} // namespace

// Lengths are compared first, so strncasecmp never runs past a shorter row word: "error" and
// "ERROR" both give 3, "Err" and "" give -1.
int SysLogSeverity(std::string_view word)
{
    for (const FilterWord& row : kSeverities)
        if (word.size() == std::strlen(row.word) && strncasecmp(word.data(), row.word, word.size()) == 0)
            return row.severity;
    return -1;
}

// The WHERE clause has up to two conditions: the site as a bound placeholder and the severity as a
// literal number. Example: severity 4 with a site gives "SysLog WHERE site = ? AND severity=4
// ORDER BY sdate DESC", while neither gives the bare ordered table. usesLimit is passed on to
// LatestRowsQuery.
std::string SysLogQuery(bool usesLimit, int severity, SiteMark site)
{
    std::string where;
    if (site == SiteMark::Yes)
        where = "site = ?";
    if (severity >= 0)
        where += (where.empty() ? "severity=" : " AND severity=") + std::to_string(severity);
    if (where.empty())
        return LatestRowsQuery(usesLimit, "SysLog ORDER BY sdate DESC");
    return LatestRowsQuery(usesLimit, "SysLog WHERE " + where + " ORDER BY sdate DESC");
}

HRESULT ComSysLog::FinalConstruct()
{
    // Snapshot of the component's settings; later edits stay on this object until Commit.
    m_consolidation = SysLogConsolidation.IsEnableSysLogConsolidation();
    m_connection.Load(SysLogConsolidation.GetDSN());
    return S_OK;
}

HRESULT ComSysLog::get_Enabled(int32_t* value)
{
    // A null IsRunning entry means no receiver, reported as stopped.
    const SysLogReceiverEntries receiver = Receiver();
    *value = receiver.IsRunning && receiver.IsRunning() ? 1 : 0;
    return S_OK;
}

HRESULT ComSysLog::put_Enabled(int32_t value)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComSysLog); FAILED(hr))
        return hr;
    const SysLogReceiverEntries receiver = Receiver();
    // Without receiver entries the request is accepted and ignored.
    if (!receiver.IsRunning)
        return S_OK;
    // State changes only when it differs, so repeating the current value calls neither Startup nor
    // Terminate.
    const bool running = receiver.IsRunning() != 0;
    if (value && !running)
        receiver.Startup();
    else if (!value && running)
        receiver.Terminate();
    return S_OK;
}

HRESULT ComSysLog::get_ConsolidationEnabled(int32_t* value)
{
    *value = m_consolidation;
    return S_OK;
}

HRESULT ComSysLog::put_ConsolidationEnabled(int32_t value)
{
    // Any non-zero value is stored as 1, the value Commit passes on.
    m_consolidation = value ? 1 : 0;
    return S_OK;
}

HRESULT ComSysLog::Get(ConnectionProperty property, BSTR* value)
{
    std::string text;
    // The BSTR is allocated even when Get fails, so the caller always gets a string alongside hr.
    const HRESULT hr = m_connection.Get(property, text);
    *value = SysAllocString(text);
    return hr;
}

HRESULT ComSysLog::get_ODBC(BSTR* value)
{
    *value = SysAllocString(m_connection.GetOdbc());
    return S_OK;
}

HRESULT ComSysLog::put_ODBC(const std::string& value)
{
    m_connection.SetOdbc(value);
    return S_OK;
}

HRESULT ComSysLog::get_Path(BSTR* value)
{
    return Get(ConnectionProperty::Path, value);
}

HRESULT ComSysLog::put_Path(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Path, value);
    return S_OK;
}

HRESULT ComSysLog::get_Login(BSTR* value)
{
    return Get(ConnectionProperty::Login, value);
}

HRESULT ComSysLog::put_Login(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Login, value);
    return S_OK;
}

HRESULT ComSysLog::get_Password(BSTR* value)
{
    return Get(ConnectionProperty::Password, value);
}

HRESULT ComSysLog::put_Password(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Password, value);
    return S_OK;
}

HRESULT ComSysLog::get_Server(BSTR* value)
{
    return Get(ConnectionProperty::Server, value);
}

HRESULT ComSysLog::put_Server(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Server, value);
    return S_OK;
}

HRESULT ComSysLog::Commit()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComSysLog); FAILED(hr))
        return hr;
    // The DSN is set before the enable flag, so enabling acts on the new connection string.
    SysLogConsolidation.SetSysLogConsolidationDSN(m_connection.BuildConnectionString());
    SysLogConsolidation.SetEnableSysLogConsolidation(m_consolidation);
    return S_OK;
}

HRESULT ComSysLog::Query(const std::string& query, Variant* events)
{
    std::string result;
    // The first lambda connects and the second runs the SQL; the collected text is returned as a
    // Variant together with RunViewerQuery's result code.
    const HRESULT hr = RunViewerQuery(
        kSysLogTable, [] { return SysLogConsolidation.DoDataBaseConnection(); },
        [](const std::string& sql, std::string& rows) {
            return SysLogConsolidation.DoExecuteSysLogQuery(sql, rows);
        },
        query, result);
    *events = Variant(result);
    return hr;
}

HRESULT ComSysLog::GetSysLogEvents(Variant* events)
{
    return Query(SysLogQuery(m_connection.UsesLimit(), -1), events);
}

HRESULT ComSysLog::GetFilteredEvents(const std::string& filter, Variant* events)
{
    const int severity = SysLogSeverity(filter);
    // An unknown word is not a script error: S_OK comes back with the message as the event text.
    if (severity < 0) {
        *events = Variant("Invalid filter specified for displaying SysLog Consolidation data.");
        return S_OK;
    }
    return Query(SysLogQuery(m_connection.UsesLimit(), severity), events);
}

HRESULT ComSysLog::GetSiteEvents(const std::string& site, const std::string& filter, Variant* events)
{
    // An empty filter means every severity; a non-empty unknown word gets the same message as in
    // GetFilteredEvents.
    const int severity = filter.empty() ? -1 : SysLogSeverity(filter);
    if (!filter.empty() && severity < 0) {
        *events = Variant("Invalid filter specified for displaying SysLog Consolidation data.");
        return S_OK;
    }
    if (site.empty())
        return Query(SysLogQuery(m_connection.UsesLimit(), severity), events);
    // The site is bound to the "site = ?" placeholder rather than spliced into the SQL text.
    const std::vector<std::string> parameters{site};
    std::string result;
    HRESULT hr = RunViewerQuery(
        kSysLogTable, [] { return SysLogConsolidation.DoDataBaseConnection(); },
        [&](const std::string& sql, std::string& rows) {
            return SysLogConsolidation.DoExecuteSysLogQuery(sql, parameters, rows);
        },
        SysLogQuery(m_connection.UsesLimit(), severity, SiteMark::Yes), result);
    // Asked only after a failure, so a table with the column costs no second query.
    if (hr != S_OK && SysLogConsolidation.DoDataBaseConnection() && !SysLogConsolidation.HasSiteColumn())
        result = NoSiteColumnText("SysLog");
    *events = Variant(result);
    return hr;
}

HRESULT ComSysLog::TestConnection(const std::string& odbc, const std::string& server, const std::string& path,
                                  const std::string& login, const std::string& password, BSTR* result)
{
    *result = SysAllocString(TestConnectionWith(m_connection, odbc, server, path, login, password));
    return S_OK;
}

namespace {

// A property's getter and setter share one dispatch id; Server (10) and GetSiteEvents (12) follow
// the later methods.
const Member kRows[] = {
    PropGet<&ComSysLog::get_Enabled>("Enabled", 1),
    PropPut<&ComSysLog::put_Enabled>("Enabled", 1),
    PropGet<&ComSysLog::get_ConsolidationEnabled>("ConsolidationEnabled", 2),
    PropPut<&ComSysLog::put_ConsolidationEnabled>("ConsolidationEnabled", 2),
    PropGet<&ComSysLog::get_ODBC>("ODBC", 3),
    PropPut<&ComSysLog::put_ODBC>("ODBC", 3),
    PropGet<&ComSysLog::get_Path>("Path", 4),
    PropPut<&ComSysLog::put_Path>("Path", 4),
    PropGet<&ComSysLog::get_Login>("Login", 5),
    PropPut<&ComSysLog::put_Login>("Login", 5),
    PropGet<&ComSysLog::get_Password>("Password", 6),
    PropPut<&ComSysLog::put_Password>("Password", 6),
    Method<&ComSysLog::Commit>("Commit", 7),
    Method<&ComSysLog::GetSysLogEvents>("GetSysLogEvents", 8),
    Method<&ComSysLog::GetFilteredEvents>("GetFilteredEvents", 9),
    PropGet<&ComSysLog::get_Server>("Server", 10),
    PropPut<&ComSysLog::put_Server>("Server", 10),
    Method<&ComSysLog::TestConnection>("TestConnection", 11),
    Method<&ComSysLog::GetSiteEvents>("GetSiteEvents", 12),
};

} // namespace

const MemberTable ComSysLog::kMembers = MakeMemberTable(kRows, &IID_IComSysLog);

} // namespace scripting
