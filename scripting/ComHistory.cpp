/*
 * Serves the history database to script pages: the latest rows by event type, a filtered and paged
 * search with a count of matches, and the history component's connection settings and on/off
 * switch. FinalConstruct copies the switch and connection string from iHistory into m_enabled and
 * m_connection. The setters change only that copy, and Commit hands both back, so the component
 * sees nothing before Commit. Row reads go through RunViewerQuery, which is given kHistoryTable, a
 * connect step and an execute step on iHistory. The count path calls those two steps directly and
 * parses the one cell of the reply.
 */
#include "scripting/ComHistory.h"

#include "core/HistoryThread.h"
#include "scripting/ClassIds.h"
#include "scripting/HistorySearch.h"
#include "scripting/ScriptErrors.h"

#include <algorithm>

namespace scripting {

using namespace automation;

// Any negative eventType takes the unfiltered form. Otherwise the number is written into the WHERE
// clause, so eventType 1 gives "History WHERE event_type=1 ORDER by history_event_id DESC".
// LatestRowsQuery then completes the text according to usesLimit.
std::string HistoryQuery(bool usesLimit, int eventType)
{
    // "ORDER by" in the filtered forms is the text the database has always been sent.
    if (eventType < 0)
        return LatestRowsQuery(usesLimit, "History ORDER BY history_event_id DESC");
    return LatestRowsQuery(usesLimit, "History WHERE event_type=" + std::to_string(eventType) +
                                          " ORDER by history_event_id DESC");
}

// Only reads the component's current state. The connection string is handed to m_connection.Load,
// and the property getters read from there.
HRESULT ComHistory::FinalConstruct()
{
    m_enabled = iHistory.IsEnabledHistory();
    std::string dsn;
    iHistory.GetHistoryDSN(dsn);
    m_connection.Load(dsn);
    return S_OK;
}

// Answers with a fixed marker text instead of rows and never touches the database; the typed
// readers below serve the rows.
HRESULT ComHistory::GetEvents(Variant* events)
{
    *events = Variant("DEPRECATED!!!");
    return S_OK;
}

// The row text is stored in events whatever RunViewerQuery returns, so a failed query still leaves
// a string for the page, and the returned HRESULT tells the two cases apart. The query form
// follows m_connection.UsesLimit() as the settings stand now, committed or not.
HRESULT ComHistory::Query(int eventType, Variant* events)
{
    std::string result;
    const HRESULT hr = RunViewerQuery(
        kHistoryTable, [] { return iHistory.DoDataBaseConnection(); },
        [](const std::string& query, std::string& rows) {
            return iHistory.DoExecuteHistoryQuery(query, rows);
        },
        HistoryQuery(m_connection.UsesLimit(), eventType), result);
    *events = Variant(result);
    return hr;
}

HRESULT ComHistory::GetHistoryEvents(Variant* events)
{
    // -1 asks HistoryQuery for every event type.
    return Query(-1, events);
}

HRESULT ComHistory::GetHistoryErrors(Variant* events)
{
    // Type 0. The warning and information readers pass 1 and 2, the numbers HistoryQuery compares
    // with the event_type column.
    return Query(0, events);
}

HRESULT ComHistory::GetHistoryWarnings(Variant* events)
{
    return Query(1, events);
}

HRESULT ComHistory::GetHistoryInformation(Variant* events)
{
    return Query(2, events);
}

HRESULT ComHistory::get_Enabled(int32_t* value)
{
    *value = m_enabled;
    return S_OK;
}

HRESULT ComHistory::put_Enabled(int32_t value)
{
    // Changes only this object's copy; the component gets it on Commit.
    m_enabled = value;
    return S_OK;
}

// The BSTR is made from whatever text m_connection.Get left, even when it fails, so the caller
// always receives a string along with the HRESULT.
HRESULT ComHistory::Get(ConnectionProperty property, BSTR* value)
{
    std::string text;
    const HRESULT hr = m_connection.Get(property, text);
    *value = SysAllocString(text);
    return hr;
}

HRESULT ComHistory::get_Login(BSTR* value)
{
    return Get(ConnectionProperty::Login, value);
}

HRESULT ComHistory::put_Login(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Login, value);
    return S_OK;
}

HRESULT ComHistory::get_Password(BSTR* value)
{
    return Get(ConnectionProperty::Password, value);
}

HRESULT ComHistory::put_Password(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Password, value);
    return S_OK;
}

HRESULT ComHistory::get_Path(BSTR* value)
{
    return Get(ConnectionProperty::Path, value);
}

HRESULT ComHistory::put_Path(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Path, value);
    return S_OK;
}

HRESULT ComHistory::get_Server(BSTR* value)
{
    return Get(ConnectionProperty::Server, value);
}

HRESULT ComHistory::put_Server(const std::string& value)
{
    m_connection.Set(ConnectionProperty::Server, value);
    return S_OK;
}

// The driver uses its own accessors instead of Get, and this getter never reports a failure.
HRESULT ComHistory::get_ODBC(BSTR* value)
{
    *value = SysAllocString(m_connection.GetOdbc());
    return S_OK;
}

HRESULT ComHistory::put_ODBC(const std::string& value)
{
    m_connection.SetOdbc(value);
    return S_OK;
}

// CheckChangeAllowed gates the write. The connection string is then rebuilt from the current
// properties and sent before the switch is applied.
HRESULT ComHistory::Commit()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComHistory); FAILED(hr))
        return hr;
    iHistory.SetHistoryDSN(m_connection.BuildConnectionString());
    iHistory.SetEnableHistory(m_enabled);
    return S_OK;
}

// Takes the rows the component keeps as latest, without a database query, and passes them with
// kHistoryTable to TableFragment, as the query readers' results are.
HRESULT ComHistory::GetLastEvents(Variant* events)
{
    std::string rows;
    iHistory.GetLatestEvents(rows);
    *events = Variant(TableFragment(kHistoryTable, rows));
    return S_OK;
}

namespace {

// Upper bound on the rows per page that GetSiteHistoryPage accepts; larger requests are clamped to
// it.
constexpr int32_t kMaxPageRows = 500;

// Bundles the search arguments into the HistoryFilter that HistoryWhereClause turns into a clause.
// The page path and the count path both use it, so they apply the same criteria.
HistoryFilter MakeFilter(const std::string& site, const std::string& computer, const std::string& monitor,
                         int32_t eventType, const std::string& text, const std::string& from,
                         const std::string& to)
{
    HistoryFilter filter;
    filter.site = site;
    filter.computer = computer;
    filter.monitor = monitor;
    filter.eventType = eventType;
    filter.text = text;
    filter.from = from;
    filter.to = to;
    return filter;
}

// The count out of the one-cell row a COUNT query gives ("<tr><td>12</td></tr>").
int32_t CountFromRows(const std::string& rows)
{
    // A reply with no cell gives -1, the same as no answer. For "<tr><td>12</td></tr>" the cell
    // starts at 4 and digits are read from 8: '1' and '2' give 12, and '<' stops the loop.
    // "<td></td>" has no digit and also gives -1.
    const std::size_t cell = rows.find("<td>");
    if (cell == std::string::npos)
        return -1;
    long long value = 0;
    std::size_t at = cell + 4;
    bool digits = false;
    // Digits stop being taken once the value reaches 2147483647, the int32 maximum.
    while (at < rows.size() && rows[at] >= '0' && rows[at] <= '9' && value < 2147483647LL) {
        value = value * 10 + (rows[at++] - '0');
        digits = true;
    }
    return digits ? static_cast<int32_t>(value) : -1;
}

} // namespace

HRESULT ComHistory::GetHistoryPage(const std::string& computer, const std::string& monitor, int32_t eventType,
                                   const std::string& text, const std::string& from, const std::string& to,
                                   int32_t page, int32_t rows, Variant* events)
{
    // Delegates with the site left empty, so both search forms share one path.
    return GetSiteHistoryPage("", computer, monitor, eventType, text, from, to, page, rows, events);
}

HRESULT ComHistory::GetSiteHistoryPage(const std::string& site, const std::string& computer,
                                       const std::string& monitor, int32_t eventType, const std::string& text,
                                       const std::string& from, const std::string& to, int32_t page,
                                       int32_t rows, Variant* events)
{
    std::string where, error;
    const db::Dialect dialect = m_connection.GetDialect();
    // The dialect comes from the current settings, so the clause matches the database they point
    // at. A filter that cannot become a clause is answered with "ERROR: " plus the reason and
    // S_FALSE, and the database is not touched.
    if (!HistoryWhereClause(MakeFilter(site, computer, monitor, eventType, text, from, to), dialect, where,
                            error)) {
        *events = Variant("ERROR: " + error);
        return S_FALSE;
    }
    // The page size is forced into 1..500 and the page to at least 1, then offset = (page-1)*rows
    // is computed in long. Page 3 of 50 rows skips 100 rows. Rows 0 becomes 1, rows 1000 becomes
    // 500, and page 0 or -2 becomes page 1.
    rows = std::clamp<int32_t>(rows, 1, kMaxPageRows);
    page = std::max<int32_t>(page, 1);
    const long offset = static_cast<long>(page - 1) * rows;
    std::string result;
    // As in Query, the text is stored even on failure and the HRESULT is returned as it comes.
    const HRESULT hr = RunViewerQuery(
        kHistoryTable, [] { return iHistory.DoDataBaseConnection(); },
        [](const std::string& query, std::string& found) {
            return iHistory.DoExecuteHistoryQuery(query, found);
        },
        HistoryPageQuery(where, dialect, offset, rows), result);
    *events = Variant(result);
    return hr;
}

HRESULT ComHistory::CountHistoryEvents(const std::string& computer, const std::string& monitor,
                                       int32_t eventType, const std::string& text, const std::string& from,
                                       const std::string& to, int32_t* count)
{
    return CountSiteHistoryEvents("", computer, monitor, eventType, text, from, to, count);
}

HRESULT ComHistory::CountSiteHistoryEvents(const std::string& site, const std::string& computer,
                                           const std::string& monitor, int32_t eventType,
                                           const std::string& text, const std::string& from,
                                           const std::string& to, int32_t* count)
{
    *count = -1;
    // count is set to -1 first. A filter that cannot become a clause, a failed connection or a
    // failed query all leave -1 and still return S_OK; only a parsed reply replaces it.
    std::string where, error;
    if (!HistoryWhereClause(MakeFilter(site, computer, monitor, eventType, text, from, to),
                            m_connection.GetDialect(), where, error))
        return S_OK;
    std::string rows;
    if (iHistory.DoDataBaseConnection() && iHistory.DoExecuteHistoryQuery(HistoryCountQuery(where), rows))
        *count = CountFromRows(rows);
    return S_OK;
}

HRESULT ComHistory::TestConnection(const std::string& odbc, const std::string& server,
                                   const std::string& path, const std::string& login,
                                   const std::string& password, BSTR* result)
{
    *result = SysAllocString(TestConnectionWith(m_connection, odbc, server, path, login, password));
    return S_OK;
}

namespace {

// Script names with their dispatch ids; a property's get and put share one id. Clear,
// NrOfLinesPerPage and PageNumber are bound to members that only return S_OK.
const Member kRows[] = {
    Method<&ComHistory::Clear>("Clear", 1),
    PropGet<&ComHistory::get_NrOfLinesPerPage>("NrOfLinesPerPage", 2),
    PropPut<&ComHistory::put_NrOfLinesPerPage>("NrOfLinesPerPage", 2),
    PropGet<&ComHistory::get_PageNumber>("PageNumber", 3),
    PropPut<&ComHistory::put_PageNumber>("PageNumber", 3),
    Method<&ComHistory::GetEvents>("GetEvents", 4),
    Method<&ComHistory::GetHistoryEvents>("GetHistoryEvents", 5),
    Method<&ComHistory::GetHistoryErrors>("GetHistoryErrors", 6),
    Method<&ComHistory::GetHistoryWarnings>("GetHistoryWarnings", 7),
    Method<&ComHistory::GetHistoryInformation>("GetHistoryInformation", 8),
    PropGet<&ComHistory::get_Enabled>("Enabled", 9),
    PropPut<&ComHistory::put_Enabled>("Enabled", 9),
    PropGet<&ComHistory::get_Login>("Login", 10),
    PropPut<&ComHistory::put_Login>("Login", 10),
    PropGet<&ComHistory::get_Password>("Password", 11),
    PropPut<&ComHistory::put_Password>("Password", 11),
    PropGet<&ComHistory::get_Path>("Path", 12),
    PropPut<&ComHistory::put_Path>("Path", 12),
    Method<&ComHistory::Commit>("Commit", 13),
    PropGet<&ComHistory::get_ODBC>("ODBC", 14),
    PropPut<&ComHistory::put_ODBC>("ODBC", 14),
    Method<&ComHistory::GetLastEvents>("GetLastEvents", 15),
    PropGet<&ComHistory::get_Server>("Server", 16),
    PropPut<&ComHistory::put_Server>("Server", 16),
    Method<&ComHistory::GetHistoryPage>("GetHistoryPage", 17),
    Method<&ComHistory::CountHistoryEvents>("CountHistoryEvents", 18),
    Method<&ComHistory::TestConnection>("TestConnection", 19),
    Method<&ComHistory::GetSiteHistoryPage>("GetSiteHistoryPage", 20),
    Method<&ComHistory::CountSiteHistoryEvents>("CountSiteHistoryEvents", 21),
};

} // namespace

const MemberTable ComHistory::kMembers = MakeMemberTable(kRows, &IID_IComHistory);

} // namespace scripting
