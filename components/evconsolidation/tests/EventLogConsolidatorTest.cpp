#include "EventLogConsolidator.h"

#include "DbTestSupport.h"
#include "JournalFiles.h"
#include "ViewerQueries.h"
#include "common/Database.h"
#include "platform/ComputerName.h"
#include "platform/DatabaseRows.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

class EventLogConsolidatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dbtest::UseTestOdbcDrivers();
        m_journal = m_folder.Path() + "/journal";
        std::filesystem::create_directories(m_journal);
        m_dsn = dbtest::FileDatabaseConnectionString(m_folder.Path() + "/VxEventLog.mdb");
        WriteJournal(
            m_journal + "/first.journal",
            {
                {kT0 + 1000001,
                 {"PRIORITY=3", "SYSLOG_FACILITY=3", "SYSLOG_IDENTIFIER=cron", "_UID=0", "_PID=42",
                  "_SYSTEMD_UNIT=cron.service", "MESSAGE=job <failed>"}},
                {kT0 + 2000002,
                 {"PRIORITY=5", "SYSLOG_FACILITY=10", "SYSLOG_IDENTIFIER=sshd", "_UID=0",
                  "MESSAGE=Accepted password for admin"}},
                {kT0 + 3000003,
                 {"PRIORITY=4", "SYSLOG_FACILITY=1", "_COMM=editor", "_UID=1000", "MESSAGE=low disk"}},
                {kT0 + 4000004,
                 {"PRIORITY=6", "_TRANSPORT=kernel", "SYSLOG_IDENTIFIER=kernel", "MESSAGE=eth0: link up"}},
            });
    }

    std::string Query(evlog::EventLogConsolidator& consolidator, const std::string& sql)
    {
        std::string rows;
        EXPECT_TRUE(consolidator.ExecuteQuery(sql, rows)) << sql;
        return rows;
    }

    void PollUntilDone(evlog::EventLogConsolidator& consolidator)
    {
        for (int round = 0; round < 10 && consolidator.Poll(); ++round) {
        }
    }

    dbtest::TempFolder m_folder;
    std::string m_journal;
    std::string m_dsn;
};

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(EventLogConsolidatorTest, CopiesEachLogOnceAndResumesFromThePositions)
{
    evlog::EventLogConsolidator consolidator(m_journal);
    consolidator.SetConnectionString(m_dsn);
    consolidator.SetEnabled(true);
    const std::string self = platform::GetComputerName();
    ASSERT_TRUE(consolidator.AddPair(self, "System", 0, 0));
    ASSERT_TRUE(consolidator.AddPair("localhost", "security", 0, 0));
    ASSERT_TRUE(consolidator.AddPair("srv9", "System", 0, 0));
    ASSERT_TRUE(consolidator.AddPair("localhost", "DNS Server", 0, 0));
    PollUntilDone(consolidator);

    std::string all = Query(consolidator, "SELECT TOP 50 * FROM Event_Log ORDER BY sdate DESC");
    EXPECT_EQ(CountOf(all, "<tr>"), 6) << all; // 2 System, 1 Security, 2 reported problems, the welcome row
    EXPECT_NE(all.find("<td>System</td><td>" + self +
                       "</td><td>1</td><td>cron</td><td>job &lt;failed&gt;</td>"
                       "<td>cron.service</td><td>42</td><td>root</td></tr>"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("<td>System</td><td>" + self + "</td><td>4</td><td>kernel</td><td>eth0: link up</td>"),
              std::string::npos);
    EXPECT_NE(all.find("<td>Security</td><td>localhost</td><td>8</td><td>sshd</td>"), std::string::npos);
    EXPECT_EQ(all.find("low disk"), std::string::npos) << "no pair reads Application";
    EXPECT_NE(all.find("<td>System</td><td>srv9</td><td>1</td><td>Pellion Pro</td><td>The event log"),
              std::string::npos);
    EXPECT_NE(all.find("no event log named &quot;DNS Server&quot;"), std::string::npos);
    std::string audits =
        Query(consolidator, "SELECT TOP 50 * FROM Event_Log WHERE event_type_id=8 ORDER BY sdate DESC");
    EXPECT_EQ(CountOf(audits, "<tr>"), 1) << audits;
    EXPECT_NE(audits.find("sshd"), std::string::npos);

    evlog::EventLogConsolidator::Pair pair;
    ASSERT_TRUE(consolidator.GetPair(0, pair));
    EXPECT_EQ(pair.lastTime, (kT0 + 4000004) / 1000000);
    EXPECT_EQ(pair.lastId, 4u);
    ASSERT_TRUE(consolidator.GetPair(2, pair));
    EXPECT_EQ(pair.lastTime, 0u) << "a pair that cannot be read keeps its position";

    // Nothing new: nothing written, problems not reported again.
    EXPECT_FALSE(consolidator.Poll());
    EXPECT_EQ(CountOf(Query(consolidator, "SELECT TOP 50 * FROM Event_Log ORDER BY sdate DESC"), "<tr>"), 6);

    // New entries are read by the running consolidation and by one started again from the positions.
    WriteJournal(
        m_journal + "/second.journal",
        {{kT0 + 9000000, {"PRIORITY=2", "SYSLOG_IDENTIFIER=smartd", "_UID=0", "MESSAGE=disk failing"}}});
    PollUntilDone(consolidator);
    evlog::EventLogConsolidator restarted(m_journal);
    restarted.SetConnectionString(m_dsn);
    restarted.SetEnabled(true);
    for (int i = 0; i < consolidator.GetPairCount(); ++i) {
        ASSERT_TRUE(consolidator.GetPair(i, pair));
        restarted.AddPair(pair.computer, pair.log, pair.lastTime, pair.lastId);
    }
    PollUntilDone(restarted);
    all = Query(consolidator, "SELECT TOP 50 * FROM Event_Log ORDER BY sdate DESC");
    EXPECT_EQ(CountOf(all, "disk failing"), 1) << all;
    // The restarted one reports its problems once more: a restart is a new run.
    EXPECT_EQ(CountOf(all, "<tr>"), 9) << all;
}

// Positions are saved now and then, and a server table without transactions can keep part of a
// batch: a run may read again entries the table already holds.
TEST_F(EventLogConsolidatorTest, EntriesReadAgainAfterARestartAreStoredOnce)
{
    auto runFromTheStart = [&] {
        evlog::EventLogConsolidator consolidator(m_journal);
        consolidator.SetConnectionString(m_dsn);
        consolidator.SetEnabled(true);
        consolidator.AddPair("localhost", "System", 0, 0);
        PollUntilDone(consolidator);
        return Query(consolidator, "SELECT TOP 50 * FROM Event_Log ORDER BY sdate DESC");
    };
    std::string all = runFromTheStart();
    ASSERT_EQ(CountOf(all, "job &lt;failed&gt;"), 1) << all;
    ASSERT_EQ(CountOf(all, "eth0: link up"), 1) << all;
    {
        // The second row of the batch did not reach the table.
        db::Connection connection;
        ASSERT_TRUE(connection.Open(m_dsn));
        ASSERT_TRUE(connection.Execute("DELETE FROM Event_Log WHERE description = 'eth0: link up'"));
    }
    all = runFromTheStart();
    EXPECT_EQ(CountOf(all, "job &lt;failed&gt;"), 1) << "stored once, read twice\n" << all;
    EXPECT_EQ(CountOf(all, "eth0: link up"), 1) << "the row missing is written\n" << all;

    // Another site's service reading a log of the same name keeps its own rows.
    const std::string site = platform::GetSiteName();
    platform::SetSiteName("other-site");
    all = runFromTheStart();
    platform::SetSiteName(site);
    EXPECT_EQ(CountOf(all, "job &lt;failed&gt;"), 2) << all;
    EXPECT_EQ(CountOf(all, "eth0: link up"), 2) << all;
}

TEST_F(EventLogConsolidatorTest, PositionsStayWhileTheDatabaseIsAway)
{
    std::string blocker = m_folder.Path() + "/blocked";
    std::ofstream(blocker) << "a file where the database folder should be";
    evlog::EventLogConsolidator consolidator(m_journal);
    consolidator.SetConnectionString(dbtest::FileDatabaseConnectionString(blocker + "/VxEventLog.mdb"));
    consolidator.SetEnabled(true);
    consolidator.AddPair("localhost", "System", 0, 0);
    EXPECT_FALSE(consolidator.Poll());
    evlog::EventLogConsolidator::Pair pair;
    ASSERT_TRUE(consolidator.GetPair(0, pair));
    EXPECT_EQ(pair.lastTime, 0u);

    consolidator.SetConnectionString(m_dsn);
    PollUntilDone(consolidator);
    ASSERT_TRUE(consolidator.GetPair(0, pair));
    EXPECT_EQ(pair.lastTime, (kT0 + 4000004) / 1000000);
    EXPECT_EQ(CountOf(Query(consolidator, "SELECT TOP 50 * FROM Event_Log ORDER BY sdate DESC"), "<tr>"), 3);
}

TEST_F(EventLogConsolidatorTest, DisabledOrWithoutDatabaseItReadsNothing)
{
    evlog::EventLogConsolidator consolidator(m_journal);
    consolidator.AddPair("localhost", "System", 0, 0);
    consolidator.SetConnectionString(m_dsn);
    EXPECT_FALSE(consolidator.IsEnabled());
    EXPECT_FALSE(consolidator.Poll());
    consolidator.SetEnabled(true);
    consolidator.SetConnectionString("");
    EXPECT_FALSE(consolidator.Poll());
    evlog::EventLogConsolidator::Pair pair;
    ASSERT_TRUE(consolidator.GetPair(0, pair));
    EXPECT_EQ(pair.lastTime, 0u);
}

TEST(EventLogPairs, ListOperations)
{
    evlog::EventLogConsolidator consolidator("");
    EXPECT_TRUE(consolidator.AddPair("pc1", "System", 5, 6));
    EXPECT_TRUE(consolidator.AddPair("pc1", "Application", 0, 0));
    EXPECT_FALSE(consolidator.AddPair("PC1", "system", 0, 0)) << "listed already";
    EXPECT_TRUE(consolidator.AddPair("pc2", "System", 0, 0));
    EXPECT_EQ(consolidator.GetPairCount(), 3);
    evlog::EventLogConsolidator::Pair pair;
    ASSERT_TRUE(consolidator.GetPair(0, pair));
    EXPECT_EQ(pair.computer, "pc1");
    EXPECT_EQ(pair.log, "System");
    EXPECT_EQ(pair.lastTime, 5u);
    EXPECT_EQ(pair.lastId, 6u);
    EXPECT_FALSE(consolidator.GetPair(3, pair));
    EXPECT_FALSE(consolidator.GetPair(-1, pair));
    EXPECT_TRUE(consolidator.DeletePair("pc1", "SYSTEM"));
    EXPECT_FALSE(consolidator.DeletePair("pc1", "System"));
    ASSERT_TRUE(consolidator.GetPair(0, pair));
    EXPECT_EQ(pair.log, "Application");
    consolidator.ClearPairs();
    EXPECT_EQ(consolidator.GetPairCount(), 0);
}

} // namespace
