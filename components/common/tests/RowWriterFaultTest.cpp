// The row writer on a database whose disk fills up while rows arrive, then frees again: no row is
// dropped or refused for the database's fault, and every row is stored exactly once. The disk is a
// small tmpfs mounted in a mount namespace of this test program's own.

#include "DbTestSupport.h"
#include "common/Database.h"
#include "common/RowWriter.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Key columns let the writer reconcile after an unknown outcome. The text widths are the ones its
// values are fitted to.
const components::TableLayout kHistory{"History",
                                       {{"sdate", 0},
                                        {"event_type", 0},
                                        {"computer", 50},
                                        {"source", 255},
                                        {"keywords", 255},
                                        {"description", 255}},
                                       "history_event_id"};
const components::TableLayout kSysLog{
    "SysLog", {{"sdate", 0}, {"severity", 0}, {"facility", 0}, {"source", 50}, {"message", 1024}}, "id"};

// The five values fill the columns after sdate. The dropped count lands in description, so any
// warning row would add a text that is never pushed.
components::Row Warning(uint64_t dropped)
{
    return {platform::Now(),
            {1, std::string("pc"), std::string("w"), std::string("w"), std::to_string(dropped)}};
}

class RowWriterFullDiskTest : public ::testing::Test
{
protected:
    // Before any thread exists: a process with threads cannot leave its mount namespace.
    static void SetUpTestSuite()
    {
        // Runs once before any thread exists. The mount namespace becomes private so the tmpfs
        // never appears outside this process. Without root this stays false and every test is
        // skipped.
        s_privateMounts =
            unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    void SetUp() override
    {
        if (!s_privateMounts)
            GTEST_SKIP() << "needs a private mount namespace (root)";
        dbtest::UseTestOdbcDrivers();
        m_disk = m_folder.Path() + "/disk";
        std::filesystem::create_directory(m_disk);
        // Only 8 MB, so FillDisk exhausts it within a moment.
        ASSERT_EQ(mount("tmpfs", m_disk.c_str(), "tmpfs", 0, "size=8m"), 0) << std::strerror(errno);
        m_mounted = true;
    }
    void TearDown() override
    {
        if (m_mounted)
            umount2(m_disk.c_str(), MNT_DETACH);
    }

    std::string Dsn(const std::string& name) const
    {
        return dbtest::FileDatabaseConnectionString(m_disk + "/" + name);
    }

    void FillDisk() const
    {
        std::ofstream filler(m_disk + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Writes until a write or flush fails, that is until the tmpfs has no space left; the
        // filler stays to keep it full.
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }

    // How often each text stands in the column.
    std::map<std::string, int> Stored(const std::string& dsn, const std::string& sql) const
    {
        std::map<std::string, int> counts;
        db::Connection connection;
        EXPECT_TRUE(components::OpenDatabase(connection, dsn)) << connection.GetLastError();
        db::Statement statement(connection);
        EXPECT_TRUE(statement.ExecuteDirect(sql)) << connection.GetLastError();
        std::string text;
        bool isNull = false;
        while (statement.Fetch() == db::FetchResult::Row) {
            statement.GetText(1, text, isNull);
            ++counts[text];
        }
        return counts;
    }

    static bool s_privateMounts;
    dbtest::TempFolder m_folder;
    std::string m_disk;
    bool m_mounted = false;
};

bool RowWriterFullDiskTest::s_privateMounts = false;

TEST_F(RowWriterFullDiskTest, RowsArrivingWhileTheDiskIsFullAreEachStoredOnceWhenSpaceReturns)
{
    components::RowWriterSettings settings;
    // Short back-off so writing resumes soon after space returns and the final waits do not time
    // out.
    settings.firstRetryMs = 20;
    settings.maxRetryMs = 500;
    components::RowWriter history("history writer", kHistory, settings, Warning);
    components::RowWriter sysLog("syslog writer", kSysLog, settings, nullptr);
    history.SetConnectionString(Dsn("history.mdb"));
    sysLog.SetConnectionString(Dsn("syslog.mdb"));
    ASSERT_TRUE(history.Start());
    ASSERT_TRUE(sysLog.Start());

    // Numbers every pushed row, so each text is distinct and the final count of distinct texts
    // must equal next.
    int next = 0;
    auto push = [&](int count) {
        for (int i = 0; i < count; ++i, ++next) {
            const std::string text = "row " + std::to_string(next) + " " + std::string(100, 'p');
            history.Push(std::make_shared<const components::Row>(components::Row{
                platform::Now(), {2, std::string("pc"), std::string("test"), std::string("k"), text}}));
            sysLog.Push(std::make_shared<const components::Row>(
                components::Row{platform::Now(), {6, 1, std::string("127.0.0.1"), text}}));
            // A pause every 50 rows lets the writers take batches while rows keep arriving.
            if (i % 50 == 49)
                std::this_thread::sleep_for(20ms);
        }
    };
    push(200);
    // Both tables hold the first 200 rows before the disk fills.
    ASSERT_TRUE(history.WaitUntilWritten(60000));
    ASSERT_TRUE(sysLog.WaitUntilWritten(60000));

    FillDisk();
    push(2000);
    std::this_thread::sleep_for(1s);
    // Something must still be queued after a second, otherwise the disk was never full and the
    // test proves nothing.
    EXPECT_FALSE(history.WaitUntilWritten(10)) << "the disk was not full";
    // A full disk must make a batch fail and be kept, not refused row by row.
    EXPECT_EQ(history.GetStatistics().rejected, 0u);
    EXPECT_EQ(sysLog.GetStatistics().rejected, 0u);

    // Freeing space lets the kept batches and the 100 rows pushed next go through.
    std::filesystem::remove(m_disk + "/filler");
    push(100);
    EXPECT_TRUE(history.WaitUntilWritten(60000));
    EXPECT_TRUE(sysLog.WaitUntilWritten(60000));
    history.Stop();
    sysLog.Stop();

    for (const auto& [dsn, sql] :
         {std::pair{Dsn("history.mdb"), std::string("SELECT description FROM History")},
          std::pair{Dsn("syslog.mdb"), std::string("SELECT message FROM SysLog")}}) {
        const std::map<std::string, int> stored = Stored(dsn, sql);
        // One distinct text per pushed row shows none was lost and no warning row was written. A
        // count of 1 for each shows none was stored twice.
        EXPECT_EQ(stored.size(), static_cast<size_t>(next)) << sql;
        for (const auto& [text, count] : stored)
            EXPECT_EQ(count, 1) << sql << ": " << text.substr(0, 12);
    }
    // 2300 rows stay far below the default capacity, so the queue must not drop any.
    EXPECT_EQ(history.GetStatistics().dropped, 0u);
    EXPECT_EQ(history.GetStatistics().rejected, 0u);
    EXPECT_EQ(sysLog.GetStatistics().rejected, 0u);
}

} // namespace
