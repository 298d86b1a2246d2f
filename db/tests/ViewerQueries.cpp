/*
 * Holds the fixed list of viewer queries that the database tests replay. For each table and
 * optional filter value, it keeps a TOP 50 form and a LIMIT 50 form that select the same rows in
 * the same order. ViewerQueries builds the list once and hands out a reference to it.
 */
#include "ViewerQueries.h"

namespace dbtest {

const std::vector<ViewerQuery>& ViewerQueries()
{
    // A function-local static is initialized once, on the first call and thread-safely, so every
    // caller gets the same vector, and the reference stays valid until exit.
    static const std::vector<ViewerQuery> queries{
        {"History", "", "SELECT TOP 50 * FROM History ORDER BY history_event_id DESC",
         "SELECT * FROM History ORDER BY history_event_id DESC LIMIT 50"},
        {"History", "0", "SELECT TOP 50 * FROM History WHERE event_type=0 ORDER by history_event_id DESC",
         "SELECT * FROM History WHERE event_type=0 ORDER by history_event_id DESC LIMIT 50"},
        {"History", "1", "SELECT TOP 50 * FROM History WHERE event_type=1 ORDER by history_event_id DESC",
         "SELECT * FROM History WHERE event_type=1 ORDER by history_event_id DESC LIMIT 50"},
        {"History", "2", "SELECT TOP 50 * FROM History WHERE event_type=2 ORDER by history_event_id DESC",
         "SELECT * FROM History WHERE event_type=2 ORDER by history_event_id DESC LIMIT 50"},
        {"SysLog", "", "SELECT TOP 50 * FROM SysLog ORDER BY sdate DESC",
         "SELECT * FROM SysLog ORDER BY sdate DESC LIMIT 50"},
        {"SysLog", "4", "SELECT TOP 50 * FROM SysLog WHERE severity=4 ORDER BY sdate DESC",
         "SELECT * FROM SysLog WHERE severity=4 ORDER BY sdate DESC LIMIT 50"},
        {"Event_Log", "", "SELECT TOP 50 * FROM Event_Log ORDER BY sdate DESC",
         "SELECT * FROM Event_Log ORDER BY sdate DESC LIMIT 50"},
        {"Event_Log", "4", "SELECT TOP 50 * FROM Event_Log WHERE event_type_id=4 ORDER BY sdate DESC",
         "SELECT * FROM Event_Log WHERE event_type_id=4 ORDER BY sdate DESC LIMIT 50"},
    };
    return queries;
}

} // namespace dbtest
