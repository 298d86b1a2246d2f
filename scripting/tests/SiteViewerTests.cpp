// Several services, one database: two services of different sites write history events and syslog
// messages into one MariaDB database. Each row names its site, and the console's viewers show one
// site's rows when asked.
#include "DbTestSupport.h"
#include "ScriptingTree.h"
#include "SysLogConsolidation.h"
#include "core/HistoryThread.h"
#include "db/HtmlRows.h"
#include "db/Odbc.h"
#include "scripting/HistorySearch.h"

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A site's service, run as a program of its own and waited for by its process id (killed when late).
int RunSite(const std::string& site, const std::string& dsn, int count)
{
    const std::string program = SITE_WRITER;
    const std::string rows = std::to_string(count);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(site.c_str()),
                    const_cast<char*>(dsn.c_str()), const_cast<char*>(rows.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

int Count(const std::string& dsn, const std::string& sql)
{
    db::Connection connection;
    if (!connection.Open(dsn))
        return -1;
    db::Statement statement(connection);
    std::string text;
    bool isNull = false;
    if (!statement.ExecuteDirect(sql) || statement.Fetch() != db::FetchResult::Row || !statement.GetText(1, text, isNull))
        return -1;
    return std::stoi(text);
}

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class SiteViewerTest : public ScriptingTreeTest
{
protected:
    ~SiteViewerTest() override
    {
        iHistory.SetHistoryDSN("");
        SysLogConsolidation.SetSysLogConsolidationDSN("");
    }
    // The viewer objects read the components' settings when they are made.
    void Reload() { m_host.~ScriptHost(), new (&m_host) ScriptHost(); }
};

TEST_F(SiteViewerTest, TwoSitesShareOneDatabaseAndTheViewersTellThemApart)
{
    dbtest::UseTestOdbcDrivers();
    dbtest::MariaDbServer server;
    std::string error;
    ASSERT_TRUE(dbtest::MariaDbServer::Shared(server, error)) << error;
    ASSERT_TRUE(dbtest::CreateMySqlSchema(server, "pellion_sites", error)) << error;
    const std::string dsn = server.ConnectionString("pellion_sites");

    constexpr int kRows = 25;
    int north = -1, south = -1;
    std::thread other([&] { south = RunSite("south", dsn, kRows); });
    north = RunSite("north", dsn, kRows);
    other.join();
    ASSERT_EQ(north, 0);
    ASSERT_EQ(south, 0);

    // Each row names the site that wrote it.
    for (const char* site : {"north", "south"}) {
        const std::string s = site;
        EXPECT_EQ(Count(dsn, "SELECT COUNT(*) FROM History WHERE site='" + s + "' AND description LIKE '" + s + " %'"), kRows) << s;
        EXPECT_EQ(Count(dsn, "SELECT COUNT(*) FROM SysLog WHERE site='" + s + "' AND message LIKE '" + s + " %'"), kRows) << s;
    }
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
    EXPECT_EQ(Occurrences(historyPage("", "pc"), " event "), 2 * kRows);
    EXPECT_EQ(historyPage("west' OR '1'='1", ""), "");

    // One console's viewers, on the same database: the history page asks for the site.
    iHistory.SetHistoryDSN(dsn);
    SysLogConsolidation.SetSysLogConsolidationDSN(dsn);
    Reload();
    EXPECT_NE(Eval("History.GetSiteHistoryPage(\"north\", \"\", \"\", -1, \"\", \"\", \"\", 1, 100)").find("site = 'north'"),
              std::string::npos);
    const std::string southSysLog = Eval("SysLog.GetSiteEvents(\"south\", \"\")");
    EXPECT_EQ(Occurrences(southSysLog, "south message"), kRows) << southSysLog;
    EXPECT_EQ(Occurrences(southSysLog, "north message"), 0) << southSysLog;
    EXPECT_EQ(Occurrences(Eval("SysLog.GetSiteEvents(\"north\", \"Information\")"), "north message"), kRows);
    EXPECT_EQ(Occurrences(Eval("SysLog.GetSiteEvents(\"north\", \"Error\")"), "north message"), 0);
    // The site stays out of the rows shown: the pages' columns are those they always were.
    EXPECT_EQ(southSysLog.find("<td>south</td>"), std::string::npos) << southSysLog;
}

} // namespace
