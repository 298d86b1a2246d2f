/*
 * Tests the history component through the library loaded the way the core loads it, against a file
 * database reached through the test ODBC drivers. The library and its recorder are one per
 * process, so TearDown stops the writer and disables recording, and each test sets the DSN it
 * needs. Events are read back both with the viewer queries and from the in-memory latest list,
 * checking row counts, order and the HTML escaping of text full of markup characters.
 */
#include "DbTestSupport.h"
#include "HistoryLibrary.h"
#include "ViewerQueries.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// Every HTML-special character appears here so that a single expected string, kEscaped, checks
// that each one is escaped in the output.
const std::string kHostile = "<img src=x onerror=alert(1)>&\"'";
const std::string kEscaped = "&lt;img src=x onerror=alert(1)&gt;&amp;&quot;&#39;";

class HistoryComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dbtest::UseTestOdbcDrivers();
        std::string error;
        m_history = HistoryLibrary::Get(error);
        ASSERT_NE(m_history, nullptr) << error;
        // m_folder is a member, so each test gets its own folder and its own database path.
        m_dsn = dbtest::FileDatabaseConnectionString(m_folder.Path() + "\\DataBase\\VxHistory.mdb");
    }

    void TearDown() override
    {
        if (!m_history)
            return;
        m_history->Terminate();
        m_history->SetEnableHistory(FALSE);
    }

    HistoryLibrary* m_history = nullptr;
    dbtest::TempFolder m_folder;
    std::string m_dsn;
};

TEST_F(HistoryComponentTest, EventsReadBackThroughTheViewerQueries)
{
    m_history->SetEnableHistory(TRUE);
    ASSERT_TRUE(m_history->SetHistoryDSN(m_dsn));
    ASSERT_TRUE(m_history->Startup());
    for (short type = 0; type < 3; ++type)
        m_history->AddHistoryEvent(type, "pc" + std::to_string(type), kHostile, kHostile, kHostile);

    std::string rows;
    // Writing happens in the background, so the test polls until all three rows are in before it
    // runs the viewer queries.
    ASSERT_TRUE(
        m_history->WaitForRows("SELECT TOP 50 * FROM History ORDER BY history_event_id DESC", 3, rows))
        << rows;
    for (const auto& query : dbtest::ViewerQueries()) {
        if (query.table != "History")
            continue;
        SCOPED_TRACE(query.top);
        ASSERT_TRUE(m_history->DoDataBaseConnection());
        ASSERT_TRUE(m_history->DoExecuteHistoryQuery(query.top, rows));
        // An unfiltered query sees all three events; a filtered one sees one, and its filter value
        // doubles as the expected type and computer suffix, so filter "1" expects type 1 on "pc1".
        int expected = query.filter.empty() ? 3 : 1;
        EXPECT_EQ(CountRows(rows), expected) << rows;
        EXPECT_EQ(rows.find("<img"), std::string::npos) << rows;
        // Unfiltered, the first row expected is the last event added, type 2 from "pc2".
        std::string first = query.filter.empty() ? "2" : query.filter;
        // Date, type, computer, source, keywords, description: the key column is not shown.
        std::string cells = "</td><td>" + first + "</td><td>pc" + first + "</td><td>" + kEscaped +
                            "</td><td>" + kEscaped + "</td><td>" + kEscaped + "</td></tr>";
        // rows.find("</tr>") + 5 is the end of the first row, so the expected cells must end
        // exactly there: they belong to the first row and nothing follows the description.
        EXPECT_EQ(rows.find(cells), rows.find("</tr>") + 5 - cells.size()) << rows;
    }
}

TEST_F(HistoryComponentTest, LatestEventsComeFromMemoryNewestFirst)
{
    // Neither enabled nor connected: the list is kept all the same.
    for (int i = 0; i < 60; ++i)
        m_history->AddHistoryEvent(static_cast<short>(i % 3), "pc", "src", "kw",
                                   kHostile + std::to_string(i));
    // Sixty events in fifty slots leave suffixes 10 to 59; the newest, 59, has type 59 % 3 = 2,
    // and suffix 9 must be gone.
    std::string text;
    m_history->GetLatestEvents(text);
    EXPECT_EQ(CountRows(text), 50);
    EXPECT_EQ(text.find("<img"), std::string::npos);
    EXPECT_NE(text.find("<td>2</td><td>pc</td><td>src</td><td>kw</td><td>" + kEscaped + "59</td></tr>"),
              std::string::npos);
    EXPECT_LT(text.find(kEscaped + "59<"), text.find(kEscaped + "58<"));
    EXPECT_EQ(text.find(kEscaped + "9<"), std::string::npos) << "older than the latest fifty";
}

TEST_F(HistoryComponentTest, EventsFromManyThreadsAreAllWritten)
{
    m_history->SetEnableHistory(TRUE);
    ASSERT_TRUE(m_history->SetHistoryDSN(m_dsn));
    ASSERT_TRUE(m_history->Startup());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 500; ++i)
                m_history->AddHistoryEvent(2, "pc", "thread " + std::to_string(t), "kw", std::to_string(i));
        });
    }
    std::string latest;
    // These reads run while the four threads are still adding, so the list must never show more
    // than its fifty slots mid-update.
    for (int i = 0; i < 20; ++i) {
        m_history->GetLatestEvents(latest);
        EXPECT_LE(CountRows(latest), 50);
    }
    for (auto& thread : threads)
        thread.join();
    m_history->GetLatestEvents(latest);
    EXPECT_EQ(CountRows(latest), 50);
    std::string rows;
    ASSERT_TRUE(m_history->WaitForRows("SELECT TOP 2000 keywords FROM History", 2000, rows));
    // 4 threads × 500 events = 2000; equal total and distinct counts of source with description
    // mean each (thread, index) pair was written exactly once.
    ASSERT_TRUE(m_history->DoExecuteHistoryQuery(
        "SELECT COUNT(*), COUNT(DISTINCT source || description) FROM History", rows));
    EXPECT_EQ(rows, "<tr><td>2000</td><td>2000</td></tr>");
}

TEST_F(HistoryComponentTest, OnlyEventsAddedWhileEnabledAreWritten)
{
    ASSERT_TRUE(m_history->SetHistoryDSN(m_dsn));
    ASSERT_TRUE(m_history->Startup());
    // Recording starts disabled, so the first event below stays out of the table.
    EXPECT_FALSE(m_history->IsEnabledHistory());
    m_history->AddHistoryEvent(2, "pc", "src", "kw", "while disabled");
    m_history->SetEnableHistory(TRUE);
    EXPECT_TRUE(m_history->IsEnabledHistory());
    m_history->AddHistoryEvent(2, "pc", "src", "kw", "while enabled");
    std::string rows;
    ASSERT_TRUE(
        m_history->WaitForRows("SELECT TOP 50 * FROM History ORDER BY history_event_id DESC", 1, rows));
    // Stopping writes everything queued; a second event would show now.
    ASSERT_TRUE(m_history->Terminate());
    ASSERT_TRUE(m_history->DoExecuteHistoryQuery(
        "SELECT TOP 50 * FROM History ORDER BY history_event_id DESC", rows));
    EXPECT_EQ(CountRows(rows), 1) << rows;
    EXPECT_NE(rows.find("while enabled"), std::string::npos);
}

TEST_F(HistoryComponentTest, LifecycleSettingsAndFailures)
{
    EXPECT_FALSE(m_history->IsRunning());
    EXPECT_TRUE(m_history->Startup());
    EXPECT_TRUE(m_history->IsRunning());
    EXPECT_TRUE(m_history->Terminate());
    EXPECT_FALSE(m_history->IsRunning());

    // An unknown driver is still stored and given back unchanged; only connecting and querying
    // fail with it.
    ASSERT_TRUE(m_history->SetHistoryDSN("ODBC;DRIVER={No Such Driver};SERVER=x;"));
    std::string dsn;
    m_history->GetHistoryDSN(dsn);
    EXPECT_EQ(dsn, "ODBC;DRIVER={No Such Driver};SERVER=x;");
    EXPECT_FALSE(m_history->DoDataBaseConnection());
    std::string rows = "untouched";
    EXPECT_FALSE(m_history->DoExecuteHistoryQuery("SELECT * FROM History", rows));

    ASSERT_TRUE(m_history->SetHistoryDSN(m_dsn));
    EXPECT_TRUE(m_history->DoDataBaseConnection());
    // With a working connection a bad table still fails the query, while a good query on the empty
    // table succeeds with empty text.
    EXPECT_FALSE(m_history->DoExecuteHistoryQuery("SELECT * FROM NoSuchTable", rows));
    EXPECT_TRUE(m_history->DoExecuteHistoryQuery(
        "SELECT TOP 50 * FROM History ORDER BY history_event_id DESC", rows));
    EXPECT_EQ(rows, "");
}

} // namespace
