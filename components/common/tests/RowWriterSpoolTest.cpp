// Rows outlive the process: the private MariaDB server stops while rows are in flight, the writer
// stops (as the service does) and a new one starts before the server is back. Every row is stored
// exactly once, the spool file is private while it exists and gone once delivered.

#include "DbTestSupport.h"
#include "common/Database.h"
#include "common/RowWriter.h"
#include "platform/Thread.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

const components::TableLayout kHistory{"History",
                                       {{"sdate", 0},
                                        {"event_type", 0},
                                        {"computer", 50},
                                        {"source", 255},
                                        {"keywords", 255},
                                        {"description", 255}},
                                       "history_event_id"};

components::Row DropWarning(uint64_t dropped)
{
    return {platform::Now(),
            {1, std::string("pc"), std::string("History"), std::string("dropped"), std::to_string(dropped)}};
}

// Gives the first column of the first row as a number, or -1 when the connection does not open or
// the query yields no row; -1 keeps the wait loop below going.
int Count(const std::string& connectionString, const std::string& sql)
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

TEST(RowWriterSpool, RowsInFlightWhenTheServerGoesAreStoredOnceAfterARestart)
{
    dbtest::UseTestOdbcDrivers();
    dbtest::TempFolder folder;
    dbtest::MariaDbServer server;
    std::string error;
    // Remove's destructor calls server.Remove() on every way out of the test, a failing ASSERT
    // included.
    ASSERT_TRUE(dbtest::MariaDbServer::Private(folder.Path() + "/server", server, error)) << error;
    struct Remove
    {
        dbtest::MariaDbServer& server;
        ~Remove() { server.Remove(); }
    } remove{server};
    ASSERT_TRUE(dbtest::CreateMySqlSchema(server, "pellion_spool", error)) << error;
    const std::string dsn = server.ConnectionString("pellion_spool");

    components::RowWriterSettings settings;
    settings.firstRetryMs = 20;
    settings.maxRetryMs = 300;
    // Stop is given 500 ms here; with the server down it returns and leaves rows for the spool
    // file that the check below requires.
    settings.stopFlushMs = 500;
    settings.batchSize = 64;
    settings.spoolFile = folder.Path() + "/DataBase/History.spool";
    // Numbers every row pushed; the final counts are compared with it.
    std::atomic<int> next{0};
    auto push = [&](components::RowWriter& writer, int count) {
        for (int i = 0; i < count; ++i) {
            writer.Push(std::make_shared<const components::Row>(
                components::Row{platform::Now(),
                                {2, std::string("pc"), std::string("spool"), std::string("k"),
                                 "row " + std::to_string(next++)}}));
            platform::Sleep(1);
        }
    };

    {
        components::RowWriter writer("history writer", kHistory, settings, DropWarning);
        writer.SetConnectionString(dsn);
        ASSERT_TRUE(writer.Start());
        std::atomic<bool> stop{false};
        // Pushes in bursts of 10 until stop is set, so rows keep arriving while the main thread
        // waits and then stops the server.
        std::thread monitor([&] {
            while (!stop)
                push(writer, 10);
        });
        // Waits up to 200 × 20 ms = 4 s for 200 stored rows, so the server stops while writes are
        // still going on.
        for (int i = 0; i < 200 && Count(dsn, "SELECT COUNT(*) FROM History WHERE source='spool'") < 200; ++i)
            platform::Sleep(20);
        // Stopped under load: batches are cut off mid-way.
        EXPECT_TRUE(server.Stop());
        platform::Sleep(300);
        stop = true;
        monitor.join();
        // 300 more rows arrive while the server is down.
        push(writer, 300);
        writer.Stop();
    }
    struct stat info = {};
    ASSERT_EQ(stat(settings.spoolFile.c_str(), &info), 0) << "nothing was spooled";
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    {
        components::RowWriter writer("history writer", kHistory, settings, DropWarning);
        writer.SetConnectionString(dsn);
        ASSERT_TRUE(writer.Start());
        // The second writer takes 100 new rows before the server is back, so they wait alongside
        // the spooled ones.
        push(writer, 100);
        ASSERT_TRUE(server.Start());
        EXPECT_TRUE(writer.WaitUntilWritten(60000));
        writer.Stop();
        EXPECT_EQ(writer.GetStatistics().rejected, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(settings.spoolFile));
    // Distinct descriptions equal to next mean no row was lost, a total equal to next means none
    // was stored twice, and no "History" row means the writer reported no drop.
    EXPECT_EQ(Count(dsn, "SELECT COUNT(DISTINCT description) FROM History WHERE source='spool'"),
              next.load());
    EXPECT_EQ(Count(dsn, "SELECT COUNT(*) FROM History WHERE source='spool'"), next.load())
        << "rows written twice";
    EXPECT_EQ(Count(dsn, "SELECT COUNT(*) FROM History WHERE source='History'"), 0) << "rows dropped";
}

} // namespace
