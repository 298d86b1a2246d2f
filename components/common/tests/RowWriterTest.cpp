/*
 * Tests RowWriter against a file database made in a fresh temporary folder for each test, which
 * Descriptions reads back in key order. The tests cover pushes from many threads at once, a
 * bounded queue that drops its oldest rows and then writes one warning, and rows that wait while
 * the database or a needed column is missing. They also cover text that is fitted or refused row
 * by row, a Stop that writes what is queued, and QueryRunner's HTML rendering of query results.
 */
#include "common/RowWriter.h"

#include "DbTestSupport.h"
#include "common/Database.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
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

components::RowPtr MakeRow(int type, const std::string& description)
{
    return std::make_shared<const components::Row>(components::Row{
        platform::Now(), {type, std::string("pc"), std::string("test"), std::string("k"), description}});
}

// Its description "N dropped" is what the capacity test finds after the kept rows.
components::Row DropWarning(uint64_t dropped)
{
    return {platform::Now(),
            {1, std::string("pc"), std::string("History"), std::string("dropped"),
             std::to_string(dropped) + " dropped"}};
}

class RowWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { dbtest::UseTestOdbcDrivers(); }

    std::string Dsn() const { return dbtest::FileDatabaseConnectionString(m_folder.Path() + "/db/h.mdb"); }

    // Ordering by the key gives insertion order, which the drop and fit tests compare index by
    // index.
    std::vector<std::string> Descriptions()
    {
        std::vector<std::string> result;
        db::Connection connection;
        EXPECT_TRUE(components::OpenDatabase(connection, Dsn())) << connection.GetLastError();
        db::Statement statement(connection);
        EXPECT_TRUE(statement.ExecuteDirect("SELECT description FROM History ORDER BY history_event_id"));
        std::string text;
        bool isNull = false;
        while (statement.Fetch() == db::FetchResult::Row) {
            statement.GetText(1, text, isNull);
            result.push_back(text);
        }
        return result;
    }

    // Retries run between 20 and 200 ms, and Stop may take up to a minute to write what is queued.
    components::RowWriterSettings FastRetry()
    {
        components::RowWriterSettings settings;
        settings.firstRetryMs = 20;
        settings.maxRetryMs = 200;
        settings.stopFlushMs = 60000;
        return settings;
    }

    dbtest::TempFolder m_folder;
};

// Four threads of 2000 rows named "t:i" make 8000 distinct descriptions, so a set of 8000 means
// none was lost or merged.
TEST_F(RowWriterTest, WritesRowsFromManyThreads)
{
    components::RowWriter writer("test writer", kHistory, FastRetry(), DropWarning);
    writer.SetConnectionString(Dsn());
    ASSERT_TRUE(writer.Start());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&writer, t] {
            for (int i = 0; i < 2000; ++i)
                writer.Push(MakeRow(2, std::to_string(t) + ":" + std::to_string(i)));
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(writer.WaitUntilWritten(60000));
    auto stats = writer.GetStatistics();
    EXPECT_EQ(stats.written, 8000u);
    EXPECT_EQ(stats.dropped, 0u);
    EXPECT_TRUE(stats.connected);
    auto rows = Descriptions();
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), 8000u);
}

TEST_F(RowWriterTest, DropsTheOldestPastCapacityAndSaysHowManyOnce)
{
    auto settings = FastRetry();
    // Of 40 pushes into 16 places, the oldest 24, r0 to r23, are dropped, and r24 to r39 remain.
    settings.capacity = 16;
    components::RowWriter writer("test writer", kHistory, settings, DropWarning);
    ASSERT_TRUE(writer.Start());
    // No database yet: rows wait in the queue.
    for (int i = 0; i < 40; ++i)
        writer.Push(MakeRow(2, "r" + std::to_string(i)));
    EXPECT_EQ(writer.GetStatistics().dropped, 24u);
    EXPECT_EQ(writer.GetStatistics().queued, 16u);
    writer.SetConnectionString(Dsn());
    ASSERT_TRUE(writer.WaitUntilWritten(60000));
    auto rows = Descriptions();
    // 16 kept rows plus one warning, written after them, that says "24 dropped".
    ASSERT_EQ(rows.size(), 17u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rows[i], "r" + std::to_string(24 + i));
    EXPECT_EQ(rows[16], "24 dropped");
}

TEST_F(RowWriterTest, KeepsEveryRowUntilTheDatabaseCanBeOpened)
{
    // The database folder cannot be made while a file has its name.
    std::string blocker = m_folder.Path() + "/db";
    std::ofstream(blocker) << "x";
    components::RowWriter writer("test writer", kHistory, FastRetry(), DropWarning);
    writer.SetConnectionString(Dsn());
    ASSERT_TRUE(writer.Start());
    for (int i = 0; i < 100; ++i)
        writer.Push(MakeRow(0, "r" + std::to_string(i)));
    // While the blocker stands, the rows are not written and the writer reports itself
    // unconnected; none is dropped once the file goes.
    EXPECT_FALSE(writer.WaitUntilWritten(300));
    EXPECT_FALSE(writer.GetStatistics().connected);
    std::filesystem::remove(blocker);
    ASSERT_TRUE(writer.WaitUntilWritten(60000));
    EXPECT_EQ(Descriptions().size(), 100u);
    EXPECT_EQ(writer.GetStatistics().dropped, 0u);
}

TEST_F(RowWriterTest, FitsTextAndDropsOnlyTheRowsTheDatabaseRefuses)
{
    {
        db::Connection connection;
        ASSERT_TRUE(connection.Open(Dsn())) << connection.GetLastError();
        // A CHECK makes the database refuse the description 'refused', so exactly one row fails
        // while the others go in.
        ASSERT_TRUE(
            connection.Execute("CREATE TABLE History (history_event_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "sdate DATETIME, event_type INTEGER, computer VARCHAR(50), source "
                               "VARCHAR(255), keywords VARCHAR(255), description VARCHAR(255) "
                               "CHECK (description <> 'refused'))"));
    }
    components::RowWriter writer("test writer", kHistory, FastRetry(), DropWarning);
    writer.SetConnectionString(Dsn());
    // Pushed before Start, the four rows are queued and written together.
    writer.Push(MakeRow(2, "first"));
    writer.Push(MakeRow(2, "refused"));
    writer.Push(MakeRow(2, std::string(300, 'x')));
    writer.Push(MakeRow(2, "bad \xFF byte"));
    ASSERT_TRUE(writer.Start());
    ASSERT_TRUE(writer.WaitUntilWritten(60000));
    auto rows = Descriptions();
    // 300 bytes are cut to the layout's 255 and the invalid byte becomes '?'; only the refused row
    // is left out and counted as rejected.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "first");
    EXPECT_EQ(rows[1], std::string(255, 'x'));
    EXPECT_EQ(rows[2], "bad ? byte");
    EXPECT_EQ(writer.GetStatistics().rejected, 1u);
}

TEST_F(RowWriterTest, RowsWaitWhileTheTableCannotTakeThem)
{
    {
        db::Connection connection;
        ASSERT_TRUE(connection.Open(Dsn())) << connection.GetLastError();
        // The table lacks the keywords column: the row is not rejected but waits, and goes in once
        // ALTER TABLE adds the column.
        ASSERT_TRUE(
            connection.Execute("CREATE TABLE History (history_event_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "sdate DATETIME, event_type INTEGER, computer VARCHAR(50), source "
                               "VARCHAR(255), description VARCHAR(255))"));
    }
    components::RowWriter writer("test writer", kHistory, FastRetry(), DropWarning);
    writer.SetConnectionString(Dsn());
    ASSERT_TRUE(writer.Start());
    writer.Push(MakeRow(2, "waits"));
    EXPECT_FALSE(writer.WaitUntilWritten(1000));
    EXPECT_EQ(writer.GetStatistics().rejected, 0u);
    {
        db::Connection connection;
        ASSERT_TRUE(connection.Open(Dsn()));
        ASSERT_TRUE(connection.Execute("ALTER TABLE History ADD COLUMN keywords VARCHAR(255)"));
    }
    ASSERT_TRUE(writer.WaitUntilWritten(60000));
    EXPECT_EQ(Descriptions(), std::vector<std::string>{"waits"});
}

TEST_F(RowWriterTest, StopWritesWhatIsQueued)
{
    components::RowWriter writer("test writer", kHistory, FastRetry(), DropWarning);
    writer.SetConnectionString(Dsn());
    ASSERT_TRUE(writer.Start());
    for (int i = 0; i < 3000; ++i)
        writer.Push(MakeRow(1, "r" + std::to_string(i)));
    // Stop must write all 3000 rows before it returns, within FastRetry's minute.
    writer.Stop();
    EXPECT_FALSE(writer.IsRunning());
    EXPECT_EQ(writer.GetStatistics().queued, 0u);
    EXPECT_EQ(Descriptions().size(), 3000u);
}

TEST_F(RowWriterTest, QueriesRenderRowsAndReportFailures)
{
    components::RowWriter writer("test writer", kHistory, FastRetry(), DropWarning);
    writer.SetConnectionString(Dsn());
    writer.Push(MakeRow(0, "<b>x</b>"));
    ASSERT_TRUE(writer.Start());
    ASSERT_TRUE(writer.WaitUntilWritten(60000));

    components::QueryRunner runner("history_event_id");
    std::string rows = "untouched";
    // An empty string and an unknown driver both fail to connect.
    EXPECT_FALSE(runner.Connect(""));
    EXPECT_FALSE(runner.Connect("ODBC;DRIVER={No Such Driver};"));
    EXPECT_TRUE(runner.Connect(Dsn()));
    ASSERT_TRUE(runner.Run(Dsn(), "SELECT TOP 50 * FROM History ORDER BY history_event_id DESC", rows));
    // Each row becomes table cells, with < and > escaped in the description: event_type 0, pc,
    // test, k, then the text.
    EXPECT_NE(rows.find("<td>0</td><td>pc</td><td>test</td><td>k</td><td>&lt;b&gt;x&lt;/b&gt;</td></tr>"),
              std::string::npos)
        << rows;
    EXPECT_EQ(rows.find("<td>1</td>"), std::string::npos) << "the key column is left out: " << rows;
    // A query on a table that does not exist reports failure.
    EXPECT_FALSE(runner.Run(Dsn(), "SELECT * FROM Nowhere", rows));
}

} // namespace
