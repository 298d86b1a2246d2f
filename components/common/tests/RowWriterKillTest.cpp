// Rows outlive a kill -9: a writer in a child process spools what the database cannot take, and the
// child is killed while the database is away, or again and again while it delivers the spool. The
// database is a file database whose folder is blocked by a plain file until it "returns".

#include "DbTestSupport.h"
#include "common/Database.h"
#include "common/RowSpool.h"
#include "common/RowWriter.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The row's time and its five values fill these six columns in order; the name after them is the
// key column, which rows do not carry.
const components::TableLayout kHistory{"History",
                                       {{"sdate", 0},
                                        {"event_type", 0},
                                        {"computer", 50},
                                        {"source", 255},
                                        {"keywords", 255},
                                        {"description", 255}},
                                       "history_event_id"};

// The description "row N" tells each row apart, so a lost or duplicated row shows up by its
// number, and source "kill" lets Stored skip the writer's warning rows.
components::RowPtr MakeRow(int number)
{
    return std::make_shared<const components::Row>(components::Row{
        platform::Now(),
        {2, std::string("pc"), std::string("kill"), std::string("k"), "row " + std::to_string(number)}});
}

// Source "History" keeps the writer's drop warning apart from the test rows; its description is
// the count alone, which the last test compares with the oldest row kept.
components::Row DropWarning(uint64_t dropped)
{
    return {platform::Now(),
            {1, std::string("pc"), std::string("History"), std::string("dropped"), std::to_string(dropped)}};
}

// A child process, killed with SIGKILL by its id when the test is done with it, on every path.
class Child
{
public:
    // The child runs body and then pauses forever, so it never returns into the test runner and
    // ends only by a signal; in the parent m_pid holds the child's id, or -1 if fork fails.
    template <class Body> explicit Child(Body body)
    {
        m_pid = fork();
        if (m_pid == 0) {
            body();
            for (;;)
                pause();
        }
    }
    ~Child() { Kill(); }
    bool Started() const { return m_pid > 0; }
    // True when the child ended by itself within the time.
    bool Wait(int timeoutMs)
    {
        // Checks every 5 ms without blocking, so a timeout of 30000 gives up to 6000 checks; a
        // reaped child sets m_pid to -1, and a later Kill then does nothing.
        for (int waited = 0; waited < timeoutMs; waited += 5) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    void Kill()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        // Reaps the child so it does not linger, and the -1 below makes a second call, such as the
        // one from the destructor, a no-op.
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

class RowWriterKillTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dbtest::UseTestOdbcDrivers();
        // Short retries keep the rounds quick, and the second test's count per commit rests on
        // batches of 16; the file at db makes every open of Dsn fail until DatabaseReturns deletes
        // it.
        m_settings.firstRetryMs = 20;
        m_settings.maxRetryMs = 100;
        m_settings.stopFlushMs = 5000;
        m_settings.batchSize = 16;
        m_settings.spoolFile = m_folder.Path() + "/DataBase/History.spool";
        std::ofstream(m_folder.Path() + "/db") << "not a folder";
    }

    std::string Dsn() const { return dbtest::FileDatabaseConnectionString(m_folder.Path() + "/db/h.mdb"); }
    void DatabaseReturns() const { std::filesystem::remove(m_folder.Path() + "/db"); }

    // How often each description stands in the table.
    std::map<std::string, int> Stored() const
    {
        // Keyed by description, the map's size counts the distinct test rows, and a count above 1
        // marks a duplicate.
        std::map<std::string, int> counts;
        db::Connection connection;
        EXPECT_TRUE(components::OpenDatabase(connection, Dsn())) << connection.GetLastError();
        db::Statement statement(connection);
        EXPECT_TRUE(statement.ExecuteDirect("SELECT description FROM History WHERE source='kill'"));
        std::string text;
        bool isNull = false;
        while (statement.Fetch() == db::FetchResult::Row) {
            statement.GetText(1, text, isNull);
            ++counts[text];
        }
        return counts;
    }

    void ExpectEachOnce(int rows) const
    {
        const std::map<std::string, int> stored = Stored();
        EXPECT_EQ(stored.size(), static_cast<size_t>(rows)) << "rows lost";
        for (const auto& [text, count] : stored)
            EXPECT_EQ(count, 1) << text << " stored more than once";
    }

    // The writer of the next start, in this process: delivers what the spool holds.
    void DeliverInThisProcess() const
    {
        // Uses the same settings, and so the same spool file the killed writer left behind;
        // rejected stays 0 only if no row was refused.
        components::RowWriter writer("history writer", kHistory, m_settings, DropWarning);
        writer.SetConnectionString(Dsn());
        ASSERT_TRUE(writer.Start());
        EXPECT_TRUE(writer.WaitUntilWritten(60000));
        writer.Stop();
        EXPECT_EQ(writer.GetStatistics().rejected, 0u);
    }

    dbtest::TempFolder m_folder;
    components::RowWriterSettings m_settings;
};

TEST_F(RowWriterKillTest, RowsThatArriveWhileTheDatabaseIsAwaySurviveAKill)
{
    constexpr int kRows = 500;
    // After fork the child's memory is its own, so it reports through this pipe: one byte once all
    // rows are spooled.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    Child child([&] {
        components::RowWriter writer("history writer", kHistory, m_settings, DropWarning);
        writer.SetConnectionString(Dsn());
        writer.Start();
        // A 10 ms pause after rows 49, 99 and so on spreads the 500 pushes over ten bursts.
        for (int i = 0; i < kRows; ++i) {
            writer.Push(MakeRow(i));
            if (i % 50 == 49)
                std::this_thread::sleep_for(10ms);
        }
        // Spooled in batches as they come: no stop, no flush.
        while (writer.GetStatistics().spooled < kRows)
            std::this_thread::sleep_for(5ms);
        const char done = 1;
        (void)!write(ready[1], &done, 1);
    });
    ASSERT_TRUE(child.Started());
    close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 30000), 1) << "the rows never reached the spool";
    // No Stop runs, so the spool file is all that is left of the rows.
    child.Kill();
    close(ready[0]);

    struct stat info = {};
    ASSERT_EQ(stat(m_settings.spoolFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    DatabaseReturns();
    DeliverInThisProcess();
    ExpectEachOnce(kRows);
    EXPECT_FALSE(std::filesystem::exists(m_settings.spoolFile)) << "delivered rows left in the spool";
}

TEST_F(RowWriterKillTest, KillsWhileTheSpoolIsDeliveredStoreNoRowTwice)
{
    constexpr int kRows = 3000;
    {
        // The 3000 rows go straight into the spool, which is closed at the block's end before any
        // writer opens it.
        components::RowSpool spool(m_settings.spoolFile, m_settings.spoolLimitBytes);
        std::vector<components::RowPtr> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back(MakeRow(i));
        bool compacted = false;
        ASSERT_TRUE(spool.Append(rows, compacted));
    }
    DatabaseReturns();
    // Each round's child is killed right after its n-th commit, before it can note the rows as
    // delivered: the next start must find them stored.
    for (int round = 1; round <= 6 && std::filesystem::exists(m_settings.spoolFile); ++round) {
        const size_t before = Stored().size();
        Child child([&] {
            auto settings = m_settings;
            int commits = 0;
            // The count lives in the child and raise ends the child there, so Wait below sees it
            // end by itself.
            settings.afterCommit = [&commits, round] {
                if (++commits == round)
                    raise(SIGKILL);
            };
            components::RowWriter writer("history writer", kHistory, settings, DropWarning);
            writer.SetConnectionString(Dsn());
            writer.Start();
        });
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(child.Wait(30000)) << "round " << round << ": the child was not killed at its commit";
        // Each commit adds one whole batch of new rows: round 3 starts with 48 stored and must end
        // with 96, so nothing a killed child committed may be stored again.
        EXPECT_EQ(Stored().size(), before + m_settings.batchSize * round) << "round " << round;
    }
    DeliverInThisProcess();
    ExpectEachOnce(kRows);
    EXPECT_FALSE(std::filesystem::exists(m_settings.spoolFile));
}

TEST_F(RowWriterKillTest, AFullSpoolLeavesOutTheOldestRowsAndSaysHowMany)
{
    // The 2000 rows must overflow this 20000-byte limit: spoolDropped must exceed 0, and fewer
    // than 2000 rows arrive.
    m_settings.spoolLimitBytes = 20000;
    constexpr int kRows = 2000;
    {
        components::RowWriter writer("history writer", kHistory, m_settings, DropWarning);
        writer.SetConnectionString(Dsn());
        ASSERT_TRUE(writer.Start());
        for (int i = 0; i < kRows; ++i) {
            writer.Push(MakeRow(i));
            if (i % 100 == 99)
                std::this_thread::sleep_for(20ms);
        }
        writer.Stop();
        EXPECT_GT(writer.GetStatistics().spoolDropped, 0u);
    }
    struct stat info = {};
    ASSERT_EQ(stat(m_settings.spoolFile.c_str(), &info), 0);
    EXPECT_LE(info.st_size, 20000);

    DatabaseReturns();
    DeliverInThisProcess();
    const std::map<std::string, int> stored = Stored();
    ASSERT_FALSE(stored.empty());
    ASSERT_LT(stored.size(), static_cast<size_t>(kRows));
    // The newest rows are the ones kept, each once, and the last row of all among them.
    int oldestKept = kRows;
    for (const auto& [text, count] : stored) {
        EXPECT_EQ(count, 1) << text;
        // substr(4) skips "row ", so "row 1500" gives 1500.
        oldestKept = std::min(oldestKept, std::stoi(text.substr(4)));
    }
    EXPECT_EQ(stored.count("row " + std::to_string(kRows - 1)), 1u);
    // The kept rows form one run ending at row 1999: if the oldest kept is 1500, exactly 500 rows
    // are stored.
    EXPECT_EQ(stored.size(), static_cast<size_t>(kRows - oldestKept)) << "a gap among the kept rows";

    // One warning row, saying how many were left out.
    db::Connection connection;
    ASSERT_TRUE(components::OpenDatabase(connection, Dsn()));
    db::Statement statement(connection);
    ASSERT_TRUE(statement.ExecuteDirect("SELECT description FROM History WHERE source='History'"));
    std::vector<std::string> warnings;
    std::string text;
    bool isNull = false;
    while (statement.Fetch() == db::FetchResult::Row) {
        statement.GetText(1, text, isNull);
        warnings.push_back(text);
    }
    ASSERT_EQ(warnings.size(), 1u);
    // The count equals the oldest kept row's number: with 1500 the oldest kept, rows 0 to 1499
    // were left out and the warning reads "1500".
    EXPECT_EQ(warnings[0], std::to_string(oldestKept));
}

} // namespace
