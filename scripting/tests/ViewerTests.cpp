// The database viewers and the product object: the queries per dialect and filter word, the table
// fragment and its error texts, the connection properties handed to the components, the event-log
// pairs, the syslog receiver's switch, and a syslog viewer reading a real file database.
#include "DbTestSupport.h"
#include "EVConsolidation.h"
#include "ScriptingTree.h"
#include "SysLogConsolidation.h"
#include "core/HistoryThread.h"
#include "platform/CallerContext.h"
#include "platform/ProgramPath.h"
#include "platform/Thread.h"
#include "scripting/ComEventLogConsolidation.h"
#include "scripting/ComHistory.h"
#include "scripting/ComSysLog.h"
#include "service/MonitorEntry.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace {

// The description the component objects give when the caller's rights forbid a change; tests see
// it after "ERR: " from Eval or in Err.Description under On Error Resume Next.
const std::string kDenied = "Access denied: this account may not change the configuration.";
// A successful history viewer result is "<plptable>", then this header, then the rows, then
// "</plptable>", as ErrorTextsAndFragment checks.
const std::string kHistoryHeader = "<tr><plptdtitle>&nbsp;Date</plptdtitle><plptdtitle>&nbsp;Event "
                                   "type</plptdtitle><plptdtitle>&nbsp;Computer"
                                   "</plptdtitle><plptdtitle>&nbsp;Source</"
                                   "plptdtitle><plptdtitle>&nbsp;Keywords</plptdtitle><plptdtitle>&nbsp;"
                                   "Description</plptdtitle><tr>";

// The constructor resets the process-wide components, with DSNs empty, consolidation off and the
// event-log pairs cleared, so no test inherits another test's settings.
class ViewerTest : public ScriptingTreeTest
{
protected:
    ViewerTest()
    {
        // The components are the process's: every test starts from the same state.
        iHistory.SetHistoryDSN("");
        iHistory.SetEnableHistory(0);
        SysLogConsolidation.SetSysLogConsolidationDSN("");
        SysLogConsolidation.SetEnableSysLogConsolidation(0);
        EVConsolidation.SetEVConsolidationDSN("");
        EVConsolidation.SetEnableEVConsolidation(0);
        // Leftover event-log pairs would raise the product's count of active objects.
        EVConsolidation.ClearArrays();
    }
    // The viewer objects read the components' settings when they are made.
    void Reload() { m_host.~ScriptHost(), new (&m_host) ScriptHost(); }
};

// The flag picks the dialect: true gives the trailing LIMIT 50 form and false the TOP 50 form. A
// filter of -1 adds no type condition. Word lookups ignore case: "warning" gives severity 4,
// "EMERGENCY" gives 0, "Informations" gives 4 and "auditerrors" gives 16.
TEST(ViewerQueries, PerDialectAndFilterWord)
{
    using scripting::EventLogQuery;
    using scripting::HistoryQuery;
    using scripting::SysLogQuery;
    const struct
    {
        std::string query;
        const char* expected;
    } cases[] = {
        {HistoryQuery(false, -1), "SELECT TOP 50 * FROM History ORDER BY history_event_id DESC"},
        {HistoryQuery(true, -1), "SELECT * FROM History ORDER BY history_event_id DESC LIMIT 50"},
        {HistoryQuery(false, 0),
         "SELECT TOP 50 * FROM History WHERE event_type=0 ORDER by history_event_id DESC"},
        {HistoryQuery(true, 0),
         "SELECT * FROM History WHERE event_type=0 ORDER by history_event_id DESC LIMIT 50"},
        {HistoryQuery(true, 2),
         "SELECT * FROM History WHERE event_type=2 ORDER by history_event_id DESC LIMIT 50"},
        {SysLogQuery(false, -1), "SELECT TOP 50 * FROM SysLog ORDER BY sdate DESC"},
        {SysLogQuery(true, -1), "SELECT * FROM SysLog ORDER BY sdate DESC LIMIT 50"},
        {SysLogQuery(false, scripting::SysLogSeverity("warning")),
         "SELECT TOP 50 * FROM SysLog WHERE severity=4 ORDER BY sdate DESC"},
        {SysLogQuery(true, scripting::SysLogSeverity("EMERGENCY")),
         "SELECT * FROM SysLog WHERE severity=0 ORDER BY sdate DESC LIMIT 50"},
        {EventLogQuery(false, -1), "SELECT TOP 50 * FROM Event_Log ORDER BY sdate DESC"},
        {EventLogQuery(true, -1), "SELECT * FROM Event_Log ORDER BY sdate DESC LIMIT 50"},
        {EventLogQuery(false, scripting::EventLogType("Informations")),
         "SELECT TOP 50 * FROM Event_Log WHERE event_type_id=4 ORDER BY sdate DESC"},
        {EventLogQuery(true, scripting::EventLogType("auditerrors")),
         "SELECT * FROM Event_Log WHERE event_type_id=16 ORDER BY sdate DESC LIMIT 50"},
        // One site's rows: the site is bound to the mark, never written into the text.
        {SysLogQuery(true, 4, scripting::SiteMark::Yes),
         "SELECT * FROM SysLog WHERE site = ? AND severity=4 ORDER BY sdate DESC LIMIT 50"},
        {EventLogQuery(false, -1, scripting::SiteMark::Yes),
         "SELECT TOP 50 * FROM Event_Log WHERE site = ? ORDER BY sdate DESC"},
        {EventLogQuery(true, 1, scripting::SiteMark::Yes),
         "SELECT * FROM Event_Log WHERE site = ? AND event_type_id=1 ORDER BY sdate DESC LIMIT 50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.query, c.expected);
    // Only whole known severity words map. "Warn", the empty word and "Debug " with its trailing
    // space all give -1, while "Information" is accepted.
    for (const char* word : {"Warn", "Information", "", "Debug "})
        EXPECT_EQ(scripting::SysLogSeverity(word) == -1, std::string(word) != "Information") << word;
    // The event-log words are the joined plural forms, so these natural forms are rejected.
    for (const char* word : {"Information", "Error", "Audit Success"})
        EXPECT_EQ(scripting::EventLogType(word), -1) << word;
}

// RunViewerQuery calls the connect function, then the query function. It returns S_FALSE with an
// error text if either returns 0, and otherwise S_OK with the rows wrapped in the table.
TEST(ViewerQueries, ErrorTextsAndFragment)
{
    std::string result;
    auto ok = [] { return 1; };
    auto fails = [] { return 0; };
    // Echoes the query into one row, so each result shows which query text was run.
    auto rows = [](const std::string& query, std::string& out) {
        out = "<tr><td>" + query + "</td></tr>";
        return 1;
    };
    auto broken = [](const std::string&, std::string&) { return 0; };

    // A failed connect stops before any query, and its message names no table.
    EXPECT_EQ(scripting::RunViewerQuery(scripting::kHistoryTable, fails, rows, "q", result),
              automation::S_FALSE);
    EXPECT_EQ(result,
              "ERROR: Unable to connect to database! Please verify the path and the credentials supplied!");
    // A failed query names its table in the "Origin: TABLE <name>!" suffix.
    EXPECT_EQ(scripting::RunViewerQuery(scripting::kEventLogTable, ok, broken, "q", result),
              automation::S_FALSE);
    EXPECT_EQ(
        result,
        "ERROR: Couldn't run the query on the database! Database may be corrupt! Origin: TABLE Event_Log!");
    EXPECT_EQ(scripting::RunViewerQuery(scripting::kSysLogTable, ok, broken, "q", result),
              automation::S_FALSE);
    EXPECT_EQ(
        result,
        "ERROR: Couldn't run the query on the database! Database may be corrupt! Origin: TABLE SysLog!");
    EXPECT_EQ(scripting::RunViewerQuery(scripting::kHistoryTable, ok, rows, "q", result), automation::S_OK);
    EXPECT_EQ(result, "<plptable>" + kHistoryHeader + "<tr><td>q</td></tr></plptable>");
}

TEST_F(ViewerTest, History_QueriesFollowTheDriverChosen)
{
    // The fixture answers each query with one row holding the query text, as this fragment
    // expects.
    auto fragment = [](const std::string& query) {
        return "<plptable>" + kHistoryHeader + "<tr><td>" + query + "</td></tr></plptable>";
    };
    EXPECT_EQ(Eval("History.GetHistoryEvents()"),
              fragment("SELECT TOP 50 * FROM History ORDER BY history_event_id DESC"));
    // The lowercase "sql server" leaves the driver on MySQL, as the first output line shows. That
    // driver gives the LIMIT form, and Errors, Warnings and Information select event types 0, 1
    // and 2. GetEvents only writes DEPRECATED!!! and GetHistoryInformation returns its result
    // through its argument.
    EXPECT_EQ(
        Run(R"(
        History.ODBC = "MySQL ODBC 3.51 Driver"
        History.ODBC = "sql server"
        Out.Line History.ODBC
        Out.Line History.GetHistoryErrors()
        Out.Line History.GetHistoryWarnings()
        Out.Line History.GetEvents()
        History.GetHistoryInformation result
        Out.Line result
    )"),
        "MySQL ODBC 3.51 Driver\n" +
            fragment("SELECT * FROM History WHERE event_type=0 ORDER by history_event_id DESC LIMIT 50") +
            "\n" +
            fragment("SELECT * FROM History WHERE event_type=1 ORDER by history_event_id DESC LIMIT 50") +
            "\nDEPRECATED!!!\n" +
            fragment("SELECT * FROM History WHERE event_type=2 ORDER by history_event_id DESC LIMIT 50") +
            "\n");
    // GetLastEvents puts the stored event text after the header unescaped, so "<event>" comes back
    // as written.
    iHistory.AddHistoryEvent(2, "PC1", "test", "k", "latest <event>");
    EXPECT_EQ(Eval("History.GetLastEvents()"), "<plptable>" + kHistoryHeader + "latest <event></plptable>");
    TestInstallation::Get().TakeEvents();
}

TEST_F(ViewerTest, History_ConnectionPropertiesReachTheComponentOnCommit)
{
    // Settings stay on the object until Commit builds the DSN. Before any setting, the properties
    // read empty; after it, the password reads as ten asterisks and Enabled reads back 5.
    EXPECT_EQ(Run(R"(
        Out.Line "[" & History.Path & History.Server & History.Password & "]"
        History.ODBC = "SQL Server"
        History.Server = "db1"
        History.Login = "sa"
        History.Password = "p;w"
        History.Path = "Hist"
        History.Enabled = 5
        History.Commit
        Out.Line History.Server & "|" & History.Login & "|" & History.Password & "|" & History.Path & "|" & History.Enabled
    )"),
              "[]\ndb1|sa|**********|Hist|5\n");
    std::string dsn;
    iHistory.GetHistoryDSN(dsn);
    EXPECT_NE(dsn.find("DRIVER={SQL Server}"), std::string::npos) << dsn;
    EXPECT_NE(dsn.find("SERVER=db1;"), std::string::npos) << dsn;
    EXPECT_NE(dsn.find("UID=sa;"), std::string::npos) << dsn;
    // The braces keep the semicolon in the password from ending the PWD keyword.
    EXPECT_NE(dsn.find("PWD={p;w}"), std::string::npos) << dsn;
    EXPECT_NE(dsn.find("DATABASE=Hist"), std::string::npos) << dsn;
    EXPECT_TRUE(iHistory.IsEnabledHistory());

    // A page that shows the form again and posts the mask back keeps the password.
    Reload();
    // After reload, the object starts from the component's settings. Posting the masked password
    // back and committing keeps the stored password, so the DSN below is unchanged.
    EXPECT_EQ(Run("History.Password = History.Password\nHistory.Commit\nOut.Write History.Password"),
              "**********");
    std::string again;
    iHistory.GetHistoryDSN(again);
    EXPECT_EQ(again, dsn);

    // Another driver resets the keywords; the file kind has no server and no login.
    EXPECT_EQ(Run(R"vbs(
        History.ODBC = "Microsoft Access Driver (*.mdb)"
        History.Server = "ignored"
        History.Login = "ignored"
        History.Path = "/data/history.mdb"
        Out.Write "[" & History.Server & History.Login & History.Password & "]" & History.Path
    )vbs"),
              "[]/data/history.mdb");
    // A read-only caller gets kDenied from Commit.
    EXPECT_EQ(Eval("History.Commit()", platform::kRightsReadOnly), "ERR: " + kDenied);
}

// Switching to a server and back to a local file takes the component's own file in the
// installation, not the server's database name as a file in the current folder.
TEST_F(ViewerTest, BackToALocalFileTakesTheComponentsOwnFile)
{
    // Each row pairs an object's script name with its default file and a getter for the DSN its
    // component stores.
    const struct
    {
        const char* object;
        const char* file;
        std::function<std::string()> stored;
    } rows[] = {
        {"History", "VxHistory.mdb",
         [] {
             std::string dsn;
             iHistory.GetHistoryDSN(dsn);
             return dsn;
         }},
        {"SysLog", "VxSysLog.mdb", [] { return SysLogConsolidation.GetDSN(); }},
        {"EventLogConsolidation", "VxEventLog.mdb", [] { return EVConsolidation.GetDSN(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.object);
        const std::string object = row.object;
        const std::string expected = platform::GetProgramFolder() + "/DataBase/" + row.file;
        EXPECT_EQ(Run(object + ".ODBC = \"MySQL ODBC 3.51 Driver\"\n" + object + ".Path = \"pellion\"\n" +
                      object + ".Commit\n" + object + ".ODBC = \"Microsoft Access Driver (*.mdb)\"\n" +
                      object + ".Commit\nOut.Write " + object + ".Path"),
                  expected);
        EXPECT_NE(row.stored().find("DBQ=" + expected + ";"), std::string::npos) << row.stored();
        EXPECT_EQ(row.stored().find("pellion"), std::string::npos) << row.stored();
    }
}

// A fake receiver for the tree's syslog binding: startup and terminate set or clear this flag, and
// the running check reads it.
int g_receiverRunning = 0;
int ReceiverStartup()
{
    g_receiverRunning = 1;
    return 1;
}
int ReceiverTerminate()
{
    g_receiverRunning = 0;
    return 1;
}
int ReceiverIsRunning()
{
    return g_receiverRunning;
}

TEST_F(ViewerTest, SysLog_EnabledStartsAndStopsTheReceiver)
{
    // With no receiver bound, setting Enabled does nothing and it reads 0.
    EXPECT_EQ(Run("SysLog.Enabled = 1\nOut.Write SysLog.Enabled"), "0") << "no receiver bound";

    m_tree.GetSysLogReceiver() = {ReceiverStartup, ReceiverTerminate, ReceiverIsRunning};
    // The flag is process-wide, so it is reset before the receiver's state is read.
    g_receiverRunning = 0;
    // Any non-zero value starts the receiver. Enabled reads back 1 and not 2 because it reports
    // whether the receiver is running.
    EXPECT_EQ(Run("Out.Line SysLog.Enabled\nSysLog.Enabled = 2\nOut.Line SysLog.Enabled"), "0\n1\n");
    // A read-only caller is denied and the receiver keeps running, hence "1" after the message.
    EXPECT_EQ(Run("On Error Resume Next\nSysLog.Enabled = 0\nOut.Write Err.Description & SysLog.Enabled",
                  platform::kRightsReadOnly),
              kDenied + "1");
    EXPECT_EQ(Run("SysLog.Enabled = 0\nOut.Write SysLog.Enabled"), "0");
    // A non-zero ConsolidationEnabled is stored and read back as 1.
    EXPECT_EQ(Run("SysLog.ConsolidationEnabled = 7\nOut.Write SysLog.ConsolidationEnabled"), "1");
    // Unbinding leaves later tests with no receiver bound.
    m_tree.GetSysLogReceiver() = {};
}

TEST_F(ViewerTest, SysLog_ViewerReadsAFileDatabase)
{
    dbtest::UseTestOdbcDrivers();
    dbtest::TempFolder folder;
    // The fresh temporary folder is still not the configured path, so the viewer cannot connect.
    // The unknown word "Warn" gets the filter message, not the connection error, so the word is
    // checked before the database is opened.
    EXPECT_EQ(Eval("SysLog.GetSysLogEvents()"),
              "ERROR: Unable to connect to database! Please verify the path and the credentials supplied!");
    EXPECT_EQ(Eval("SysLog.GetFilteredEvents(\"Warn\")"),
              "Invalid filter specified for displaying SysLog Consolidation data.");

    // Empty output means the script raised no error and wrote nothing.
    ASSERT_EQ(Run("SysLog.ODBC = \"Microsoft Access Driver (*.mdb)\"\nSysLog.Path = \"" + folder.Path() +
                  "/SysLog.mdb\"\nSysLog.ConsolidationEnabled = 1\nSysLog.Commit\n"),
              "");
    ASSERT_TRUE(SysLogConsolidation.IsEnableSysLogConsolidation());
    ASSERT_TRUE(SysLogConsolidation.Start());
    // The first argument is the severity the "warning" filter (4) selects, as the checks at the
    // end show.
    SysLogConsolidation.AddSysLogMessage(4, 1, "router", "link <down>");
    SysLogConsolidation.AddSysLogMessage(3, 1, "router", "fan failed");

    std::string all;
    // Messages reach the database asynchronously, so the test polls every 20 ms until the second
    // message appears or 60 seconds have passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        platform::Sleep(20);
        all = Eval("SysLog.GetSysLogEvents()");
    } while (all.find("fan failed") == std::string::npos && std::chrono::steady_clock::now() < deadline);
    // Stopped before the checks, so a failed check does not leave consolidation running.
    SysLogConsolidation.Stop();

    // rfind at position 0 tests that the result starts with the table and its header.
    EXPECT_EQ(all.rfind("<plptable><tr><plptdtitle>&nbsp;Date</plptdtitle>", 0), 0u) << all;
    // The syslog viewer HTML-escapes message text.
    EXPECT_NE(all.find("link &lt;down&gt;"), std::string::npos) << all;
    EXPECT_NE(all.find("fan failed"), std::string::npos) << all;
    const std::string warnings = Eval("SysLog.GetFilteredEvents(\"warning\")");
    EXPECT_NE(warnings.find("link &lt;down&gt;"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("fan failed"), std::string::npos) << warnings;
}

TEST_F(ViewerTest, EventLog_PairsAndFilters)
{
    // An index equal to the count fails with "Unspecified error". Deleting (PC1, System) moves
    // Application to index 0. "Information" is not a valid event-log filter word, and ClearObjects
    // empties the list.
    EXPECT_EQ(Run(R"(
        Set e = EventLogConsolidation
        e.AddEventLog "PC1", "System"
        e.AddEventLog "PC1", "Application"
        e.GetElement 0, c, t
        Out.Line e.GetElementCount() & "|" & c & "|" & t
        On Error Resume Next
        e.GetElement e.GetElementCount(), c, t
        Out.Line Err.Description
        Err.Clear
        e.DelEventLog "PC1", "System"
        e.GetElement 0, c, t
        Out.Line e.GetElementCount() & "|" & t
        Out.Line e.GetFilteredEvents("Information")
        e.ClearObjects
        Out.Line e.GetElementCount()
    )"),
              "2|PC1|System\n"
              "Unspecified error\n"
              "1|Application\n"
              "Invalid filter specified for displaying EventLog Consolidation data.\n"
              "0\n");
    // A read-only caller is denied and no pair is added.
    EXPECT_EQ(Run("On Error Resume Next\nEventLogConsolidation.AddEventLog \"PC1\", \"System\"\n"
                  "Out.Write Err.Description & EventLogConsolidation.GetElementCount()",
                  platform::kRightsReadOnly),
              kDenied + "0");
    // Any non-zero Enabled reads back as 1.
    EXPECT_EQ(Run("EventLogConsolidation.Enabled = 9\nOut.Write EventLogConsolidation.Enabled"), "1");
}

TEST_F(ViewerTest, Product_CountsWhatIsAtWork)
{
    // MakeTree adds monitors M1 and 7 switched off, so the count starts at 0.
    MakeTree();
    EXPECT_EQ(Eval("Product.ProductName & \" \" & Product.ProductVersion"), "Pellion Pro v2.7");
    EXPECT_EQ(Eval("Product.ActiveMonitoringObjects"), "0");

    // One monitor switched on (checking once an hour), two consolidated logs, syslog consolidation.
    CProperties filter;
    ASSERT_TRUE(m_tree.GetFilterGroup("G1", "PC1", "7", filter));
    filter.SetBoolProperty("Enabled", TRUE);
    // The 3600 is the checking interval of once an hour.
    ASSERT_TRUE(m_tree.SetFilterGroup("G1", "PC1", "7", filter, 3600, FALSE));
    EXPECT_EQ(Eval("Product.ActiveMonitoringObjects"), "1");
    EVConsolidation.AddElement("PC1", "System", 0, 0);
    EVConsolidation.AddElement("PC1", "Security", 0, 0);
    EXPECT_EQ(Eval("Product.ActiveMonitoringObjects"), "1") << "consolidation is off";
    EVConsolidation.SetEnableEVConsolidation(1);
    SysLogConsolidation.SetEnableSysLogConsolidation(1);
    // The count is 4: one enabled monitor, plus the two event-log pairs counted only while
    // event-log consolidation is on, plus one for syslog consolidation.
    EXPECT_EQ(Eval("Product.ActiveMonitoringObjects"), "4");
    // Restores the process-wide state that later tests expect.
    SysLogConsolidation.SetEnableSysLogConsolidation(0);
    EVConsolidation.SetEnableEVConsolidation(0);
    EVConsolidation.ClearArrays();
}

} // namespace
