/*
 * Runs the history component against MariaDB servers. One test reads events back through the
 * viewer's LIMIT queries on a shared server. The other stops and restarts a private server while
 * four threads keep adding events, then counts rows over a direct ODBC connection to check that
 * each event arrived once and that no drop or refusal warning was written.
 */
#include "DbTestSupport.h"
#include "HistoryLibrary.h"
#include "ViewerQueries.h"
#include "db/Odbc.h"
#include "platform/Thread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

class HistoryMariaDbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dbtest::UseTestOdbcDrivers();
        std::string error;
        m_history = HistoryLibrary::Get(error);
        ASSERT_NE(m_history, nullptr) << error;
    }

    void TearDown() override
    {
        if (!m_history)
            return;
        m_history->Terminate();
        m_history->SetEnableHistory(FALSE);
    }

    // Opens a connection of its own, not the component's, and returns the first column of the
    // first row as an int; any failure to open, execute, fetch or read gives -1, which no real
    // count equals.
    static int Count(const std::string& connectionString, const std::string& sql)
    {
        db::Connection connection;
        if (!connection.Open(connectionString))
            return -1;
        db::Statement statement(connection);
        std::string text;
        bool isNull = false;
        if (!statement.ExecuteDirect(sql) || statement.Fetch() != db::FetchResult::Row ||
            !statement.GetText(1, text, isNull))
            return -1;
        return std::stoi(text);
    }

    HistoryLibrary* m_history = nullptr;
};

TEST_F(HistoryMariaDbTest, EventsReadBackThroughTheLimitQueries)
{
    dbtest::MariaDbServer server;
    std::string error;
    ASSERT_TRUE(dbtest::MariaDbServer::Shared(server, error)) << error;
    ASSERT_TRUE(dbtest::CreateMySqlSchema(server, "pellion_history_test", error)) << error;

    m_history->SetEnableHistory(TRUE);
    m_history->SetHistoryDSN(server.ConnectionString("pellion_history_test"));
    ASSERT_TRUE(m_history->Startup());
    for (short type = 0; type < 3; ++type)
        m_history->AddHistoryEvent(type, "pc", "<src>", "kw", std::string(300, 'd'));
    std::string rows;
    ASSERT_TRUE(
        m_history->WaitForRows("SELECT * FROM History ORDER BY history_event_id DESC LIMIT 50", 3, rows));
    for (const auto& query : dbtest::ViewerQueries()) {
        if (query.table != "History")
            continue;
        SCOPED_TRACE(query.limit);
        ASSERT_TRUE(m_history->DoExecuteHistoryQuery(query.limit, rows));
        EXPECT_EQ(CountRows(rows), query.filter.empty() ? 3 : 1) << rows;
        // The server is strict about column widths: the description was cut to fit.
        EXPECT_NE(rows.find("<td>&lt;src&gt;</td><td>kw</td><td>" + std::string(255, 'd') + "</td></tr>"),
                  std::string::npos)
            << rows;
    }
}

TEST_F(HistoryMariaDbTest, ServerStoppedAndRestartedUnderLoadLosesNoEvent)
{
    dbtest::TempFolder folder;
    dbtest::MariaDbServer server;
    std::string error;
    ASSERT_TRUE(dbtest::MariaDbServer::Private(folder.Path() + "/server", server, error)) << error;
    ASSERT_TRUE(dbtest::CreateMySqlSchema(server, "pellion_restart", error)) << error;
    const std::string dsn = server.ConnectionString("pellion_restart");

    m_history->SetEnableHistory(TRUE);
    m_history->SetHistoryDSN(dsn);
    ASSERT_TRUE(m_history->Startup());

    // Four monitors writing about 2,000 events a second in all.
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    std::vector<std::thread> monitors;
    for (int t = 0; t < 4; ++t) {
        monitors.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                m_history->AddHistoryEvent(2, "pc", "load", "kw",
                                           std::to_string(t) + ":" + std::to_string(i));
                ++added;
                platform::Sleep(2);
            }
        });
    }
    std::string rows;
    // Ten rows in the table show the writer is already writing before the server goes away.
    EXPECT_TRUE(
        m_history->WaitForRows("SELECT * FROM History ORDER BY history_event_id DESC LIMIT 50", 10, rows));
    // The server is down for about a second while events keep arriving, so those events must wait
    // in the writer and be written after the restart.
    EXPECT_TRUE(server.Stop());
    platform::Sleep(1000);
    EXPECT_TRUE(server.Start());
    platform::Sleep(1000);
    stop = true;
    for (auto& monitor : monitors)
        monitor.join();

    // Read after every thread has joined, so this is the final number of events added.
    const int total = added;
    int distinct = -1;
    // Polls up to 600 times at 200 ms, about two minutes, for the writer to catch up after the
    // restart.
    for (int i = 0; i < 600 && distinct != total; ++i) {
        distinct = Count(dsn, "SELECT COUNT(DISTINCT description) FROM History WHERE source='load'");
        if (distinct != total)
            platform::Sleep(200);
    }
    EXPECT_EQ(distinct, total);
    // Equal distinct and total counts mean no event was written twice.
    EXPECT_EQ(Count(dsn, "SELECT COUNT(*) FROM History WHERE source='load'"), total)
        << "events written twice";
    // Drop and refusal warnings carry the source "History", so zero such rows means none was
    // dropped or refused.
    EXPECT_EQ(Count(dsn, "SELECT COUNT(*) FROM History WHERE source='History'"), 0) << "no event was dropped";
    std::printf("events: %d, rows: %d\n", total, Count(dsn, "SELECT COUNT(*) FROM History"));
    m_history->Terminate();
    server.Remove();
}

} // namespace
