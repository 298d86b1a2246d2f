// Several services, one database: two services of different sites write history events, syslog
// messages and event-log records into one MariaDB database. Each row names its site, and the
// console's viewers show one site's rows when asked.
#include "DbTestSupport.h"
#include "EVConsolidation.h"
#include "JournalFiles.h"
#include "ScriptingTree.h"
#include "SysLogConsolidation.h"
#include "core/HistoryThread.h"
#include "db/HtmlRows.h"
#include "db/Odbc.h"
#include "scripting/DatabaseViewer.h"
#include "scripting/HistorySearch.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Passed to posix_spawn so that each site writer starts with the same environment variables as
// this test process.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// A site's service, run as a program of its own and waited for by its process id (killed when late).
int RunSite(const std::string& site, const std::string& dsn, int count, const std::string& journal)
{
    const std::string program = SITE_WRITER;
    const std::string rows = std::to_string(count);
    // posix_spawn takes non-const argument pointers, hence the casts. The strings are locals that
    // outlive the spawn call. The writer gets, in order, its own path, the site, the DSN, the row
    // count and the journal folder, and the list ends with nullptr.
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(site.c_str()),
                    const_cast<char*>(dsn.c_str()),     const_cast<char*>(rows.c_str()),
                    const_cast<char*>(journal.c_str()), nullptr};
    pid_t pid = -1;
    // A nonzero result means no child was started, so there is nothing to wait for or kill.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    // Polls with WNOHANG every 20 ms for up to 120 s. A child that exits normally yields its exit
    // status, and one ended by a signal yields -1.
    for (auto deadline = std::chrono::steady_clock::now() + 120s;
         std::chrono::steady_clock::now() < deadline;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    // Past the deadline the child is killed and then reaped with a blocking waitpid, so no zombie
    // is left behind. The test then sees -1.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Runs a one-value query and returns the first column of the first row as an int. Any failure to
// open, execute, fetch or read the text gives -1, which no COUNT(*) can produce, so a broken query
// fails the expectation instead of passing silently.
int Count(const std::string& dsn, const std::string& sql)
{
    db::Connection connection;
    if (!connection.Open(dsn))
        return -1;
    db::Statement statement(connection);
    std::string text;
    bool isNull = false;
    if (!statement.ExecuteDirect(sql) || statement.Fetch() != db::FetchResult::Row ||
        !statement.GetText(1, text, isNull))
        return -1;
    return std::stoi(text);
}

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    // The search resumes just past each match, so matches never overlap: "aaa" holds "aa" once.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class SiteViewerTest : public ScriptingTreeTest
{
protected:
    // Clears the DSNs the test pointed at its database, so the three components stop naming that
    // database once the test is over.
    ~SiteViewerTest() override
    {
        iHistory.SetHistoryDSN("");
        SysLogConsolidation.SetSysLogConsolidationDSN("");
        EVConsolidation.SetEVConsolidationDSN("");
    }

    // A System log of count entries, "<site> entry <n>", errors and information in turn.
    std::string Journal(const std::string& site, int count)
    {
        // Each site gets its own folder, and the folder, not the file, is what the writer program
        // receives.
        const std::string folder = m_journals.Path() + "/" + site;
        std::filesystem::create_directories(folder);
        std::vector<ExportEntry> entries;
        // Timestamps step by 1000000 from kT0. Even i is PRIORITY=3 and odd i is PRIORITY=6, so
        // with 25 entries (i = 0..24) there are 13 errors and 12 information entries, the split
        // the Event_Log checks below expect.
        for (int i = 0; i < count; ++i)
            entries.push_back(
                {kT0 + uint64_t(i) * 1000000,
                 {i % 2 ? "PRIORITY=6" : "PRIORITY=3", "SYSLOG_FACILITY=3", "SYSLOG_IDENTIFIER=cron",
                  "_UID=0", "MESSAGE=" + site + " entry " + std::to_string(i)}});
        WriteJournal(folder + "/system.journal", entries);
        return folder;
    }
    // The viewer objects read the components' settings when they are made.
    void Reload() { m_host.~ScriptHost(), new (&m_host) ScriptHost(); }

    // Holds the per-site journal folders that Journal creates.
    dbtest::TempFolder m_journals;
};

TEST_F(SiteViewerTest, TwoSitesShareOneDatabaseAndTheViewersTellThemApart)
{
    dbtest::UseTestOdbcDrivers();
    dbtest::MariaDbServer server;
    std::string error;
    ASSERT_TRUE(dbtest::MariaDbServer::Shared(server, error)) << error;
    ASSERT_TRUE(dbtest::CreateMySqlSchema(server, "pellion_sites", error)) << error;
    const std::string dsn = server.ConnectionString("pellion_sites");

    // An odd count makes the error and information shares differ (13 against 12), so a kind filter
    // that picks the wrong kind shows up as a wrong count.
    constexpr int kRows = 25;
    const std::string northJournal = Journal("north", kRows), southJournal = Journal("south", kRows);
    // Stops here if building either journal raised a fatal failure, before any writer program is
    // started.
    ASSERT_FALSE(HasFatalFailure());
    int north = -1, south = -1;
    // Both writers run at the same time, south on a second thread and north on this one, so their
    // rows land in the same tables together. The join must come before south is read, because the
    // thread writes it.
    std::thread other([&] { south = RunSite("south", dsn, kRows, southJournal); });
    north = RunSite("north", dsn, kRows, northJournal);
    other.join();
    ASSERT_EQ(north, 0);
    ASSERT_EQ(south, 0);

    // Each row names the site that wrote it.
    for (const char* site : {"north", "south"}) {
        const std::string s = site;
        // Every text starts with the writing site's name plus a space, so "north %" and "south %"
        // cannot match each other's rows.
        EXPECT_EQ(Count(dsn, "SELECT COUNT(*) FROM History WHERE site='" + s + "' AND description LIKE '" +
                                 s + " %'"),
                  kRows)
            << s;
        EXPECT_EQ(
            Count(dsn, "SELECT COUNT(*) FROM SysLog WHERE site='" + s + "' AND message LIKE '" + s + " %'"),
            kRows)
            << s;
        EXPECT_EQ(Count(dsn, "SELECT COUNT(*) FROM Event_Log WHERE site='" + s + "' AND description LIKE '" +
                                 s + " %'"),
                  kRows)
            << s;
    }
    // Both sites write the same source value, so only the site column tells their rows apart.
    EXPECT_EQ(Count(dsn, "SELECT COUNT(*) FROM History WHERE source='sites'"), 2 * kRows);
    EXPECT_EQ(Count(dsn, "SELECT COUNT(*) FROM SysLog WHERE source='127.0.0.1'"), 2 * kRows);

    // The history viewer's search, run on that database.
    auto historyPage = [&](const std::string& site, const std::string& computer) {
        scripting::HistoryFilter filter;
        filter.site = site;
        filter.computer = computer;
        std::string where, error;
        EXPECT_TRUE(scripting::HistoryWhereClause(filter, db::Dialect::MySql, where, error)) << error;
        db::Connection connection;
        EXPECT_TRUE(connection.Open(dsn));
        db::Statement statement(connection);
        std::string rows;
        EXPECT_TRUE(statement.ExecuteDirect(scripting::HistoryPageQuery(where, db::Dialect::MySql, 0, 100)));
        EXPECT_TRUE(db::AppendRowsAsHtml(statement, {"history_event_id"}, rows));
        return rows;
    };
    const std::string northHistory = historyPage("north", "");
    EXPECT_EQ(Occurrences(northHistory, "north event"), kRows) << northHistory;
    EXPECT_EQ(Occurrences(northHistory, "south event"), 0) << northHistory;
    // With no site and computer "pc", rows of both sites come back: 2 × 25 = 50.
    EXPECT_EQ(Occurrences(historyPage("", "pc"), " event "), 2 * kRows);
    // A site value carrying a quote and an OR clause matches no row, so the page is empty rather
    // than the whole table.
    EXPECT_EQ(historyPage("west' OR '1'='1", ""), "");

    // One console's viewers, on the same database: the history page asks for the site.
    iHistory.SetHistoryDSN(dsn);
    SysLogConsolidation.SetSysLogConsolidationDSN(dsn);
    EVConsolidation.SetEVConsolidationDSN(dsn);
    // Needed after the DSN changes above, for the reason given on Reload.
    Reload();
    // Only checks that the returned page contains the site condition text "site = 'north'".
    EXPECT_NE(Eval("History.GetSiteHistoryPage(\"north\", \"\", \"\", -1, \"\", \"\", \"\", 1, 100)")
                  .find("site = 'north'"),
              std::string::npos);
    const std::string southSysLog = Eval("SysLog.GetSiteEvents(\"south\", \"\")");
    EXPECT_EQ(Occurrences(southSysLog, "south message"), kRows) << southSysLog;
    EXPECT_EQ(Occurrences(southSysLog, "north message"), 0) << southSysLog;
    // All syslog messages written by the site program match "Information" and none match "Error".
    EXPECT_EQ(Occurrences(Eval("SysLog.GetSiteEvents(\"north\", \"Information\")"), "north message"), kRows);
    EXPECT_EQ(Occurrences(Eval("SysLog.GetSiteEvents(\"north\", \"Error\")"), "north message"), 0);
    // The site stays out of the rows shown: the pages' columns are those they always were.
    EXPECT_EQ(southSysLog.find("<td>south</td>"), std::string::npos) << southSysLog;

    // Each viewer's site filter, with and without a kind filter; the site is a value, never SQL.
    const struct
    {
        const char* call;
        const char* shown;
        int rows;
    } viewers[] = {
        {"SysLog.GetSiteEvents(\"north\", \"\")", "north message", kRows},
        {"SysLog.GetSiteEvents(\"north\", \"\")", "south message", 0},
        {"SysLog.GetSiteEvents(\"north\", \"Information\")", "north message", kRows},
        {"SysLog.GetSiteEvents(\"north\", \"Error\")", "north message", 0},
        {"SysLog.GetSiteEvents(\"north' OR '1'='1\", \"\")", " message ", 0},
        {"EventLogConsolidation.GetSiteEvents(\"south\", \"\")", "south entry", kRows},
        {"EventLogConsolidation.GetSiteEvents(\"south\", \"\")", "north entry", 0},
        {"EventLogConsolidation.GetSiteEvents(\"north\", \"Errors\")", "north entry", (kRows + 1) / 2},
        {"EventLogConsolidation.GetSiteEvents(\"north\", \"Informations\")", "north entry", kRows / 2},
        {"EventLogConsolidation.GetSiteEvents(\"north' OR '1'='1\", \"\")", " entry ", 0},
        {"EventLogConsolidation.GetSiteEvents(\"\", \"Errors\")", " entry ", kRows + 1},
    };
    for (const auto& viewer : viewers) {
        const std::string answer = Eval(viewer.call);
        // rfind at position 0 tests that the answer begins with "<plptable>", which is the form of
        // a table result.
        EXPECT_EQ(answer.rfind("<plptable>", 0), 0u) << viewer.call << "\n" << answer;
        EXPECT_EQ(Occurrences(answer, viewer.shown), viewer.rows) << viewer.call << "\n" << answer;
    }
    // The Event_Log viewer accepts only "Errors" and "Informations" as kinds. "Information"
    // without the s is refused with this text.
    EXPECT_EQ(Eval("EventLogConsolidation.GetSiteEvents(\"north\", \"Information\")"),
              "Invalid filter specified for displaying EventLog Consolidation data.");

    // Tables made before sites: a site filter says why it cannot work, the rest works as before.
    const struct
    {
        const char* table;
        const char* siteCall;
        const char* otherCall;
        const char* shown;
    } older[] = {
        {"SysLog", "SysLog.GetSiteEvents(\"north\", \"\")", "SysLog.GetSysLogEvents()", " message "},
        {"Event_Log", "EventLogConsolidation.GetSiteEvents(\"north\", \"Errors\")",
         "EventLogConsolidation.GetFilteredEvents(\"Errors\")", " entry "},
    };
    for (const auto& t : older) {
        db::Connection connection;
        ASSERT_TRUE(connection.Open(dsn));
        // Dropping the site column recreates a table made before sites existed. A failed drop
        // stops the test, since the checks below would be meaningless.
        ASSERT_TRUE(connection.Execute("ALTER TABLE " + std::string(t.table) + " DROP COLUMN site"))
            << t.table;
        // The site call answers with the text scripting::NoSiteColumnText gives for that table,
        // while the older unfiltered call still returns rows.
        EXPECT_EQ(Eval(t.siteCall), scripting::NoSiteColumnText(t.table)) << t.table;
        EXPECT_GT(Occurrences(Eval(t.otherCall), t.shown), 0) << t.table;
    }
}

} // namespace
