#include "EVConsolidation.h"

#include "DbTestSupport.h"
#include "JournalFiles.h"
#include "platform/LocalTime.h"
#include "platform/Thread.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

int CountRows(const std::string& text)
{
    int n = 0;
    for (size_t at = text.find("<tr>"); at != std::string::npos; at = text.find("<tr>", at + 1))
        ++n;
    return n;
}

TEST(EVConsolidation, ItsThreadCopiesTheLogsAndKeepsThePositionsForTheSave)
{
    dbtest::UseTestOdbcDrivers();
    dbtest::TempFolder folder;
    std::string journal = folder.Path() + "/journal";
    std::filesystem::create_directories(journal);
    WriteJournal(journal + "/system.journal",
                 {{kT0 + 1000000, {"PRIORITY=3", "SYSLOG_IDENTIFIER=cron", "_UID=0", "MESSAGE=one"}},
                  {kT0 + 2500000, {"PRIORITY=4", "SYSLOG_IDENTIFIER=cron", "_UID=0", "MESSAGE=two"}}});

    CEVConsolidationThread consolidation(journal);
    consolidation.SetEVConsolidationDSN(
        dbtest::FileDatabaseConnectionString(folder.Path() + "/VxEventLog.mdb"));
    consolidation.SetEnableEVConsolidation(1);
    EXPECT_EQ(consolidation.IsEnableEVConsolidation(), 1);
    consolidation.AddElement("localhost", "System", 0, 0);
    ASSERT_TRUE(consolidation.Start());

    std::string rows;
    const std::string query = "SELECT TOP 50 * FROM Event_Log WHERE source='cron' ORDER BY sdate DESC";
    auto deadline = platform::GetTickCount64() + 60000;
    while (!(consolidation.DoExecuteEVQuery(query, rows) && CountRows(rows) == 2) &&
           platform::GetTickCount64() < deadline)
        platform::Sleep(20);
    EXPECT_NE(rows.find("<td>cron</td><td>two</td>"), std::string::npos) << rows;
    consolidation.Stop();

    std::string computer, log;
    DWORD lastTime = 0, lastId = 0;
    ASSERT_EQ(consolidation.GetElementCount(), 1);
    ASSERT_TRUE(consolidation.GetElement(0, computer, log, lastTime, lastId));
    EXPECT_EQ(computer, "localhost");
    EXPECT_EQ(log, "System");
    EXPECT_EQ(lastTime, (kT0 + 2500000) / 1000000);
    EXPECT_EQ(lastId, 500000u);
    EXPECT_FALSE(consolidation.GetElement(1, computer, log, lastTime, lastId));
}

} // namespace
