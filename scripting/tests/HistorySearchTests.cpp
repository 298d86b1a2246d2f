// The history search run on real databases: a SQLite file and the test MariaDB server, each with the
// system's own History table, rows whose text tries to break out of the quotes, and every criterion
// and page of the filter.
#include "DbTestSupport.h"
#include "db/Odbc.h"
#include "db/Schema.h"
#include "scripting/HistorySearch.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using scripting::HistoryFilter;

// One History row as inserted, where type fills the event_type column.
struct EventRow
{
    const char* date;
    int type;
    const char* computer;
    const char* source;
    const char* keywords;
    const char* description;
};

// Oldest first, so history_event_id grows with the date.
const EventRow kRows[] = {
    {"2024-01-10 08:00:00", 2, "web01", "watch", "watch,RESULT,TRUE", "Result TRUE"},
    {"2024-01-10 09:00:00", 1, "web01", "watch", "watch,RESULT,FALSE",
     "Result FALSE (was TRUE): port closed"},
    {"2024-01-11 10:00:00", 0, "db01", "disk", "disk,Free,/no/such,Disk Space Monitor", "Folder missing"},
    {"2024-01-12 11:00:00", 2, "db01", "watcher", "watcher,RESULT,TRUE", "100% fine_now"},
    {"2024-01-12 12:00:00", 0, "web'01", "o'hara", "it's,x", "quote ' and back\\slash"},
    {"2024-01-13 13:00:00", 2, "web01", "wol", "watch,wake,WOL Task", "Magic packet sent"},
};

// The date and type go in unquoted, and every text column goes through SqlLiteral in the
// connection's dialect. Rows with quotes and backslashes, such as the web'01 row, are therefore
// stored exactly as written.
std::string Insert(const EventRow& row, db::Dialect dialect)
{
    using scripting::SqlLiteral;
    return std::string(
               "INSERT INTO History (sdate, event_type, computer, source, keywords, description) VALUES (") +
           "'" + row.date + "', " + std::to_string(row.type) + ", " + SqlLiteral(row.computer, dialect) +
           ", " + SqlLiteral(row.source, dialect) + ", " + SqlLiteral(row.keywords, dialect) + ", " +
           SqlLiteral(row.description, dialect) + ")";
}

// The descriptions of the rows a query selects, in order.
std::vector<std::string> Descriptions(db::Connection& connection, const std::string& query)
{
    db::Statement statement(connection);
    std::vector<std::string> found;
    EXPECT_TRUE(statement.ExecuteDirect(query)) << query << ": " << statement.GetLastError();
    while (statement.Fetch() == db::FetchResult::Row) {
        std::string text;
        bool isNull = false;
        // The description is read from the last column, which is where HistoryPageQuery's select
        // list places it. The null flag is ignored.
        statement.GetText(statement.GetColumnCount(), text, isNull);
        found.push_back(text);
    }
    return found;
}

// Returns -1 when the query fails, returns no row or its first column cannot be read, so a broken
// count never equals an expected size.
long Count(db::Connection& connection, const std::string& query)
{
    db::Statement statement(connection);
    std::string text;
    bool isNull = false;
    if (!statement.ExecuteDirect(query) || statement.Fetch() != db::FetchResult::Row ||
        !statement.GetText(1, text, isNull))
        return -1;
    return std::atol(text.c_str());
}

// Expects an empty History table. It inserts the six rows, then checks each filter twice: once
// with the first page of 50 and once with the count query, both against the same expected list.
void CheckSearches(db::Connection& connection, db::Dialect dialect)
{
    for (const EventRow& row : kRows)
        ASSERT_TRUE(connection.Execute(Insert(row, dialect))) << row.description;

    // Filters are given positionally as computer, source, event type, text, from and to, and -1 as
    // the type means any type. The "watch" source case includes the wol row, whose keywords begin
    // with "watch,", and excludes the "watcher" row. "CLOSED" finds "port closed" regardless of
    // case.
    struct Case
    {
        const char* label;
        HistoryFilter filter;
        std::vector<std::string> expected; // newest first
    } cases[] = {
        {"everything",
         {},
         {"Magic packet sent", "quote ' and back\\slash", "100% fine_now", "Folder missing",
          "Result FALSE (was TRUE): port closed", "Result TRUE"}},
        {"one monitor, not its namesake prefix",
         {"", "watch"},
         {"Magic packet sent", "Result FALSE (was TRUE): port closed", "Result TRUE"}},
        {"computer exactly", {"db01"}, {"100% fine_now", "Folder missing"}},
        {"computer with a quote", {"web'01"}, {"quote ' and back\\slash"}},
        {"errors", {"", "", 0}, {"quote ' and back\\slash", "Folder missing"}},
        {"text in any column", {"", "", -1, "CLOSED"}, {"Result FALSE (was TRUE): port closed"}},
        {"percent is a letter", {"", "", -1, "%"}, {"100% fine_now"}},
        {"underscore is a letter", {"", "", -1, "e_"}, {"100% fine_now"}},
        {"quote and backslash", {"", "", -1, "' and back\\s"}, {"quote ' and back\\slash"}},
        {"an attempt to end the literal", {"", "", -1, "x' OR '1'='1"}, {}},
        {"date range, whole days",
         {"", "", -1, "", "2024-01-11", "2024-01-12"},
         {"quote ' and back\\slash", "100% fine_now", "Folder missing"}},
        {"date and time",
         {"", "", -1, "", "2024-01-10T08:30", "2024-01-12 11:00"},
         {"100% fine_now", "Folder missing", "Result FALSE (was TRUE): port closed"}},
        {"all criteria",
         {"web01", "watch", 1, "port", "2024-01-01", "2024-12-31"},
         {"Result FALSE (was TRUE): port closed"}},
    };
    // "e_" must match only "fine_now". If the underscore acted as a wildcard, it would also match
    // "Result" and others. The literal-breaking text must match nothing. A whole-day "to" of
    // 2024-01-12 reaches the 12:00 row. A "to" of 11:00 extends to 11:00:59, so it includes the
    // 11:00 row and excludes 12:00.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string where, error;
        ASSERT_TRUE(scripting::HistoryWhereClause(c.filter, dialect, where, error)) << error;
        EXPECT_EQ(Descriptions(connection, scripting::HistoryPageQuery(where, dialect, 0, 50)), c.expected)
            << where;
        EXPECT_EQ(Count(connection, scripting::HistoryCountQuery(where)),
                  static_cast<long>(c.expected.size()));
    }

    // Pages walk the whole selection, newest first, without gaps or repeats.
    std::vector<std::string> walked;
    // Two pages of four over six rows: offset 0 returns four and offset 4 returns the last two.
    // Joined, they must equal the unfiltered newest-first list.
    for (long offset = 0; offset < 8; offset += 4) {
        for (const std::string& text :
             Descriptions(connection, scripting::HistoryPageQuery("", dialect, offset, 4)))
            walked.push_back(text);
    }
    EXPECT_EQ(walked, cases[0].expected);
}

// A bare date becomes the day's start or end, and a minute-precision time gets second 00 or 59.
// Surrounding spaces are trimmed and T is accepted as the separator. Out-of-range fields, unpadded
// numbers and trailing text are refused.
TEST(HistorySearch, DatesAreReadOrRefused)
{
    struct Case
    {
        const char* text;
        scripting::DayEdge edge;
        const char* expected; // nullptr: refused
    } cases[] = {
        {"2024-02-29", scripting::DayEdge::Start, "2024-02-29 00:00:00"},
        {"2024-02-29", scripting::DayEdge::End, "2024-02-29 23:59:59"},
        {" 2024-01-05T07:08 ", scripting::DayEdge::Start, "2024-01-05 07:08:00"},
        {"2024-01-05 07:08", scripting::DayEdge::End, "2024-01-05 07:08:59"},
        {"2024-01-05 07:08:09", scripting::DayEdge::End, "2024-01-05 07:08:09"},
        {"2024-13-01", scripting::DayEdge::Start, nullptr},
        {"2024-01-32", scripting::DayEdge::Start, nullptr},
        {"2024-01-05 24:00", scripting::DayEdge::Start, nullptr},
        {"2024-1-5", scripting::DayEdge::Start, nullptr},
        {"2024-01-05'; DROP TABLE History; --", scripting::DayEdge::Start, nullptr},
        {"yesterday", scripting::DayEdge::Start, nullptr},
    };
    for (const Case& c : cases) {
        std::string out;
        const bool read = scripting::ParseFilterDate(c.text, c.edge, out);
        EXPECT_EQ(read, c.expected != nullptr) << c.text;
        if (c.expected && read) {
            EXPECT_EQ(out, c.expected) << c.text;
        }
    }
    std::string where, error;
    HistoryFilter filter;
    // An unreadable "to" date fails the whole clause, and the error names the expected format.
    filter.to = "soon";
    EXPECT_FALSE(scripting::HistoryWhereClause(filter, db::Dialect::Sqlite, where, error));
    EXPECT_NE(error.find("YYYY-MM-DD"), std::string::npos);
}

// SQL Server receives dates without dashes and pages with OFFSET and FETCH after ordering by id,
// descending. Its literals double only the quote, while MySQL literals also double the backslash.
TEST(HistorySearch, SqlServerPagesWithOffsetFetchAndUnambiguousDates)
{
    HistoryFilter filter;
    filter.from = "2024-01-10";
    std::string where, error;
    ASSERT_TRUE(scripting::HistoryWhereClause(filter, db::Dialect::SqlServer, where, error));
    EXPECT_EQ(where, "sdate >= '20240110 00:00:00'");
    EXPECT_EQ(
        scripting::HistoryPageQuery(where, db::Dialect::SqlServer, 20, 10),
        "SELECT history_event_id, sdate, event_type, computer, source, keywords, description FROM History "
        "WHERE sdate >= '20240110 00:00:00' ORDER BY history_event_id DESC OFFSET 20 ROWS "
        "FETCH NEXT 10 ROWS ONLY");
    EXPECT_EQ(scripting::SqlLiteral("a'b\\c", db::Dialect::SqlServer), "'a''b\\c'");
    EXPECT_EQ(scripting::SqlLiteral("a'b\\c", db::Dialect::MySql), "'a''b\\\\c'");
}

TEST(HistorySearch, FindsEventsInAFileDatabase)
{
    dbtest::UseTestOdbcDrivers();
    dbtest::TempFolder folder;
    db::Connection connection;
    // A file database in a temporary folder, where EnsureTables creates the system's History
    // table. The table is emptied so that only the six test rows are searched.
    ASSERT_TRUE(connection.Open(dbtest::FileDatabaseConnectionString(folder.Path() + "/history.mdb")));
    ASSERT_TRUE(db::EnsureTables(connection));
    ASSERT_TRUE(connection.Execute("DELETE FROM History"));
    CheckSearches(connection, db::Dialect::Sqlite);
}

TEST(HistorySearch, FindsEventsInAMariaDbDatabase)
{
    dbtest::UseTestOdbcDrivers();
    dbtest::MariaDbServer server;
    std::string error;
    // Uses the shared test MariaDB server, and creates the history_search schema before connecting
    // to it.
    ASSERT_TRUE(dbtest::MariaDbServer::Shared(server, error)) << error;
    ASSERT_TRUE(dbtest::CreateMySqlSchema(server, "history_search", error)) << error;
    db::Connection connection;
    ASSERT_TRUE(connection.Open(server.ConnectionString("history_search")));
    CheckSearches(connection, db::Dialect::MySql);
}

} // namespace
