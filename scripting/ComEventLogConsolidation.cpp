/*
 * Implements the event-log consolidation scripting object. FinalConstruct copies the enabled flag
 * and connection string from the global EVConsolidation into m_enabled and m_connection. The
 * property puts change only those copies until Commit writes both back. The element methods
 * (ClearObjects, AddEventLog, DelEventLog) act on the global list at once. The event queries build
 * SQL with EventLogQuery and run it through RunViewerQuery on the global connection.
 */
#include "scripting/ComEventLogConsolidation.h"

#include "EVConsolidation.h"
#include "scripting/ClassIds.h"
#include "scripting/ScriptErrors.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace scripting {

using namespace automation;

namespace {

// Pairs a script filter word with the event_type_id used in the WHERE clause.
struct FilterWord
{
    const char* word;
    int eventType;
};

// The ids are single bit values, and each word maps to exactly one of them.
constexpr FilterWord kEventTypes[] = {
    {"Errors", 1}, {"Warnings", 2}, {"Informations", 4}, {"AuditSuccess", 8}, {"AuditErrors", 16},
};

} // namespace

// Matching ignores case but must be exact. Example: "warnings" gives 2, while "Error" fails the
// length test against "Errors" and gives -1, as does an empty word.
int EventLogType(std::string_view word)
{
    for (const FilterWord& row : kEventTypes)
        if (word.size() == std::strlen(row.word) && strncasecmp(word.data(), row.word, word.size()) == 0)
            return row.eventType;
    return -1;
}

// A negative eventType adds no type clause. Example: eventType 2 with SiteMark::Yes gives
// "Event_Log WHERE site = ? AND event_type_id=2 ORDER BY sdate DESC". With -1 and no site, the
// WHERE clause is dropped entirely.
std::string EventLogQuery(bool usesLimit, int eventType, SiteMark site)
{
    std::string where;
    if (site == SiteMark::Yes)
        where = "site = ?";
    if (eventType >= 0)
        where += (where.empty() ? "event_type_id=" : " AND event_type_id=") + std::to_string(eventType);
    if (where.empty())
        return LatestRowsQuery(usesLimit, "Event_Log ORDER BY sdate DESC");
    return LatestRowsQuery(usesLimit, "Event_Log WHERE " + where + " ORDER BY sdate DESC");
}

HRESULT ComEventLogConsolidation::FinalConstruct()
{
    // These are snapshots taken at construction. Changes made later by other objects are not seen
    // here.
    m_enabled = EVConsolidation.IsEnableEVConsolidation();
    m_connection.Load(EVConsolidation.GetDSN());
    return S_OK;
}

HRESULT ComEventLogConsolidation::get_Enabled(int32_t* value)
{
    *value = m_enabled;
    return S_OK;
}

HRESULT ComEventLogConsolidation::put_Enabled(int32_t value)
{
    // Any nonzero value is stored as 1.
    m_enabled = value ? 1 : 0;
    return S_OK;
}

// The BSTR is allocated whatever hr is, so the caller always receives a string, possibly empty.
HRESULT ComEventLogConsolidation::Get(ConnectionProperty property, BSTR* value)
{
    std::string text;
    const HRESULT hr = m_connection.Get(property, text);
    *value = SysAllocString(text);
    return hr;
}

HRESULT ComEventLogConsolidation::get_Login(BSTR* value)
{
    return Get(ConnectionProperty::Login, value);
}

HRESULT ComEventLogConsolidation::put_Login(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Login, value);
    return S_OK;
}

// ODBC has its own accessors on m_connection and does not go through the ConnectionProperty Get
// and Set.
HRESULT ComEventLogConsolidation::get_ODBC(BSTR* value)
{
    *value = SysAllocString(m_connection.GetOdbc());
    return S_OK;
}

HRESULT ComEventLogConsolidation::put_ODBC(const std::string& value)
{
    m_connection.SetOdbc(value);
    return S_OK;
}

HRESULT ComEventLogConsolidation::get_Path(BSTR* value)
{
    return Get(ConnectionProperty::Path, value);
}

HRESULT ComEventLogConsolidation::put_Path(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Path, value);
    return S_OK;
}

HRESULT ComEventLogConsolidation::get_Password(BSTR* value)
{
    return Get(ConnectionProperty::Password, value);
}

HRESULT ComEventLogConsolidation::put_Password(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Password, value);
    return S_OK;
}

HRESULT ComEventLogConsolidation::get_Server(BSTR* value)
{
    return Get(ConnectionProperty::Server, value);
}

HRESULT ComEventLogConsolidation::put_Server(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Server, value);
    return S_OK;
}

HRESULT ComEventLogConsolidation::Commit()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComEventLogConsolidation); FAILED(hr))
        return hr;
    // Commit is the only place the connection string and enabled flag are written back to
    // EVConsolidation.
    EVConsolidation.SetEVConsolidationDSN(m_connection.BuildConnectionString());
    EVConsolidation.SetEnableEVConsolidation(m_enabled);
    return S_OK;
}

HRESULT ComEventLogConsolidation::ClearObjects()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComEventLogConsolidation); FAILED(hr))
        return hr;
    // Element-list changes take effect immediately, with no Commit, but still need
    // CheckChangeAllowed to pass.
    EVConsolidation.ClearArrays();
    return S_OK;
}

HRESULT ComEventLogConsolidation::AddEventLog(const std::string& computer, const std::string& type)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComEventLogConsolidation); FAILED(hr))
        return hr;
    EVConsolidation.AddElement(computer, type, 0, 0);
    return S_OK;
}

HRESULT ComEventLogConsolidation::DelEventLog(const std::string& computer, const std::string& type)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComEventLogConsolidation); FAILED(hr))
        return hr;
    EVConsolidation.DelElement(computer, type);
    return S_OK;
}

HRESULT ComEventLogConsolidation::GetElementCount(int32_t* count)
{
    *count = EVConsolidation.GetElementCount();
    return S_OK;
}

HRESULT ComEventLogConsolidation::GetElement(int32_t index, Variant* computer, Variant* type)
{
    std::string computerName, eventLog;
    // lastTime and lastId are read but not handed to the script.
    DWORD lastTime = 0, lastId = 0;
    // On an index the global list rejects, the outputs are left untouched and no message is given.
    if (!EVConsolidation.GetElement(index, computerName, eventLog, lastTime, lastId))
        return FailSilently();
    *computer = Variant(computerName);
    *type = Variant(eventLog);
    return S_OK;
}

HRESULT ComEventLogConsolidation::Query(const std::string& query, Variant* events)
{
    std::string result;
    const HRESULT hr = RunViewerQuery(
        kEventLogTable, [] { return EVConsolidation.DoDataBaseConnection(); },
        [](const std::string& sql, std::string& rows) { return EVConsolidation.DoExecuteEVQuery(sql, rows); },
        query, result);
    *events = Variant(result);
    return hr;
}

HRESULT ComEventLogConsolidation::GetEvents(Variant* events)
{
    // -1 requests events of every type.
    return Query(EventLogQuery(m_connection.UsesLimit(), -1), events);
}

HRESULT ComEventLogConsolidation::GetFilteredEvents(const std::string& filter, Variant* events)
{
    const int eventType = EventLogType(filter);
    // An unknown filter word still returns S_OK, with the message delivered as the event data.
    if (eventType < 0) {
        *events = Variant("Invalid filter specified for displaying EventLog Consolidation data.");
        return S_OK;
    }
    return Query(EventLogQuery(m_connection.UsesLimit(), eventType), events);
}

HRESULT ComEventLogConsolidation::GetSiteEvents(const std::string& site, const std::string& filter,
                                                Variant* events)
{
    // Here an empty filter means all types. GetFilteredEvents instead rejects an empty word, since
    // EventLogType gives -1 for it.
    const int eventType = filter.empty() ? -1 : EventLogType(filter);
    if (!filter.empty() && eventType < 0) {
        *events = Variant("Invalid filter specified for displaying EventLog Consolidation data.");
        return S_OK;
    }
    // Without a site, this is the same query GetFilteredEvents would run, with no site clause.
    if (site.empty())
        return Query(EventLogQuery(m_connection.UsesLimit(), eventType), events);
    // The site value is bound to the "?" placeholder rather than spliced into the SQL text.
    const std::vector<std::string> parameters{site};
    std::string result;
    HRESULT hr = RunViewerQuery(
        kEventLogTable, [] { return EVConsolidation.DoDataBaseConnection(); },
        [&](const std::string& sql, std::string& rows) {
            return EVConsolidation.DoExecuteEVQuery(sql, parameters, rows);
        },
        EventLogQuery(m_connection.UsesLimit(), eventType, SiteMark::Yes), result);
    // Asked only after a failure, so a table with the column costs no second query.
    if (hr != S_OK && EVConsolidation.DoDataBaseConnection() && !EVConsolidation.HasSiteColumn())
        result = NoSiteColumnText("Event_Log");
    *events = Variant(result);
    // hr is returned unchanged even when the text was replaced by the missing-column message.
    return hr;
}

// The outcome text is always returned with S_OK, so a script must read the string to learn whether
// the test failed.
HRESULT ComEventLogConsolidation::TestConnection(const std::string& odbc, const std::string& server,
                                                 const std::string& path, const std::string& login,
                                                 const std::string& password, BSTR* result)
{
    *result = SysAllocString(TestConnectionWith(m_connection, odbc, server, path, login, password));
    return S_OK;
}

namespace {

// Dispatch ids do not follow declaration order; for example, Server is 14 and GetEvents is 9. Each
// get and put pair shares one id.
const Member kRows[] = {
    PropGet<&ComEventLogConsolidation::get_Enabled>("Enabled", 1),
    PropPut<&ComEventLogConsolidation::put_Enabled>("Enabled", 1),
    PropGet<&ComEventLogConsolidation::get_Login>("Login", 2),
    PropPut<&ComEventLogConsolidation::put_Login>("Login", 2),
    PropGet<&ComEventLogConsolidation::get_ODBC>("ODBC", 3),
    PropPut<&ComEventLogConsolidation::put_ODBC>("ODBC", 3),
    PropGet<&ComEventLogConsolidation::get_Path>("Path", 4),
    PropPut<&ComEventLogConsolidation::put_Path>("Path", 4),
    PropGet<&ComEventLogConsolidation::get_Password>("Password", 5),
    PropPut<&ComEventLogConsolidation::put_Password>("Password", 5),
    Method<&ComEventLogConsolidation::Commit>("Commit", 6),
    Method<&ComEventLogConsolidation::ClearObjects>("ClearObjects", 7),
    Method<&ComEventLogConsolidation::AddEventLog>("AddEventLog", 8),
    Method<&ComEventLogConsolidation::GetEvents>("GetEvents", 9),
    Method<&ComEventLogConsolidation::DelEventLog>("DelEventLog", 10),
    Method<&ComEventLogConsolidation::GetElementCount>("GetElementCount", 11),
    Method<&ComEventLogConsolidation::GetElement>("GetElement", 12),
    Method<&ComEventLogConsolidation::GetFilteredEvents>("GetFilteredEvents", 13),
    PropGet<&ComEventLogConsolidation::get_Server>("Server", 14),
    PropPut<&ComEventLogConsolidation::put_Server>("Server", 14),
    Method<&ComEventLogConsolidation::TestConnection>("TestConnection", 15),
    Method<&ComEventLogConsolidation::GetSiteEvents>("GetSiteEvents", 16),
};

} // namespace

const MemberTable ComEventLogConsolidation::kMembers = MakeMemberTable(kRows, &IID_IComEventLogConsolidation);

} // namespace scripting
