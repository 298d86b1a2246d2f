// The installed service run by hand: start-up and shut-down lines, the console, a monitor's task and
// its history rows, a restart, and start-ups that cannot go on.

#include "Loopback.h"
#include "ServiceInstallation.h"
#include "ServiceProcess.h"
#include "db/Odbc.h"
#include "db/OdbcInst.h"
#include "platform/DataProtection.h"
#include "platform/Profile.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace servicetest;
using namespace std::chrono_literals;

namespace {

// Generous: the machine may be loaded.
constexpr auto kPatience = 60s;

// StopService and the other tests compare a run's lines against these two lists joined together,
// start-up line first, then the shut-down lines in this exact order.
const std::vector<std::string> kStartUpLines = {"Service started"};
const std::vector<std::string> kShutDownLines = {
    "Shutting down Configuration Pages",
    "Saving settings.",
    "Shutting down Syslog",
    "Shutting down SyslogConsolidation",
    "Shutting down Event Log Consolidation",
    "Shutting down Timers and History",
};

// Takes a by value, so the copy is extended and returned with b appended after it. For example,
// {"Service started"} plus the six shut-down lines gives seven lines in that order.
std::vector<std::string> Concatenated(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each test gets a fresh installation; SetUp stops the test at once if the installation is not
// ready.
class ServiceLifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_installation.IsReady(error)) << error;
        // This process reads the installation's protected settings with the same machine key.
        m_installation.ApplyEnvironmentHere();
    }

    // Starts the service and waits until its console answers.
    void StartService(ServiceProcess& process)
    {
        ASSERT_TRUE(process.Start(m_installation.Program(), {}, m_installation.Environment()));
        ASSERT_TRUE(process.WaitForLine("Service started", kPatience)) << process.Output();
        // The line alone is not enough: the console must also accept connections before a test
        // sends requests.
        ASSERT_TRUE(WaitForConnections(m_installation.ConsolePort(), kPatience)) << process.Output();
    }

    // SIGTERM, then every shut-down line in order and a clean exit.
    void StopService(ServiceProcess& process)
    {
        ASSERT_TRUE(process.Signal(SIGTERM));
        ASSERT_EQ(process.WaitForExit(kPatience), 0) << process.Output();
        // The exact joined list must come back, so a missing or reordered expected line fails the
        // test.
        EXPECT_EQ(LinesAmong(process.Lines(), Concatenated(kStartUpLines, kShutDownLines)),
                  Concatenated(kStartUpLines, kShutDownLines))
            << process.Output();
        // Started by hand as root, it says so once; as any other user, never.
        const std::string output = process.Output();
        // Counts every occurrence by restarting the search one character after the last hit. For
        // example, output holding the phrase twice gives 2, which fails both for root and for any
        // other user.
        size_t warnings = 0;
        for (size_t at = output.find("runs as root"); at != std::string::npos;
             at = output.find("runs as root", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, ::geteuid() == 0 ? 1u : 0u) << output;
    }

    // Every helper and test reads the program, environment and ports from this member.
    ServiceInstallation m_installation;
};

// The history database of the installation: rows written by the Wake-on-LAN task.
long WakeOnLanHistoryRows(const ServiceInstallation& installation)
{
    // Static, so it runs only on the first call in the whole test program. That call points the
    // ODBC configuration at the first installation's folder; later calls, even with another
    // installation, do not repeat it.
    static const bool odbcReady = [&] {
        db::UseOdbcInstFolder(installation.Folder(), db::ExistingSetting::Replace);
        return true;
    }();
    (void)odbcReady;
    db::Connection connection;
    const std::string file = installation.Path("DataBase/VxHistory.mdb");
    // Returns -1 when the database cannot be opened. Callers comparing with "<= count" then simply
    // keep waiting.
    if (!connection.Open("ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + file + ";UID=;PWD=;"))
        return -1;
    db::Statement statement(connection);
    // Counts only the rows whose keywords mention the Wake-on-LAN task; a failed query or a
    // missing result row gives -1.
    if (!statement.ExecuteDirect("SELECT COUNT(*) FROM History WHERE keywords LIKE '%WOL Task%'") ||
        statement.Fetch() != db::FetchResult::Row)
        return -1;
    std::string text;
    bool isNull = false;
    // Column 1 holds the count as text, and isNull is not checked. std::atol gives 0 for empty or
    // non-numeric text.
    statement.GetText(1, text, isNull);
    return std::atol(text.c_str());
}

// Polls every 100 ms until the row count exceeds count. For example, count 0 needs at least one
// row; a -1 from an unreadable database keeps it waiting until the deadline.
bool WaitForHistoryRowsAbove(const ServiceInstallation& installation, long count)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (WakeOnLanHistoryRows(installation) <= count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST_F(ServiceLifecycleTest, FirstStartServesTheConsoleAndStopsInOrder)
{
    // A first start without a chosen password: one is made, shown once and kept for the owner only.
    m_installation.SetVariable("PELLION_ADMIN_PASSWORD", std::nullopt);
    // The database settings made at this start must work: the monitor's task writes history rows.
    m_installation.WriteConfiguration(
        "Group0Name=Office\nGroup0Computer0Name=Printer\n" +
        WakeOnLanMonitorKeys("Group0Computer0Monitor0", "Wake the printer", "0A1B2C3D4E5F", 1));
    // Services.Ini must be absent or empty before the start, so the [History] section found later
    // was made by this start.
    ASSERT_TRUE(m_installation.Read("Services.Ini").empty());
    ServiceProcess process;
    StartService(process);

    const std::string password = m_installation.Read("initial-admin-password");
    ASSERT_FALSE(password.empty());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(m_installation.Path("initial-admin-password").c_str(), &info), 0);
    // Only the permission bits are compared, masked with 0777: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Written at the first start, not only at the first stop.
    EXPECT_NE(m_installation.Read("Accounts.Ini").find("PAdmin"), std::string::npos);
    EXPECT_NE(m_installation.Read("Services.Ini").find("[History]"), std::string::npos);
    EXPECT_TRUE(WaitForHistoryRowsAbove(m_installation, 0)) << process.Output();

    const int port = m_installation.ConsolePort();
    // Without credentials the console answers 401. rfind at position 0 checks only that the reply
    // begins with that status line.
    const auto refused = HttpGet(port, "/");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->rfind("HTTP/1.0 401", 0), 0u) << *refused;

    // Strips trailing CR and LF characters, e.g. "abc\r\n" becomes "abc". On a file of only
    // newlines, find_last_not_of returns npos, npos + 1 wraps to 0, and the password becomes
    // empty.
    const std::string trimmed = password.substr(0, password.find_last_not_of("\r\n") + 1);
    const auto page = HttpGet(port, "/", "PAdmin", trimmed);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->rfind("HTTP/1.0 200", 0), 0u) << *page;
    EXPECT_NE(page->find("<h1>Pellion Pro</h1>"), std::string::npos) << *page;
    EXPECT_NE(page->find("Signed in as <b>PAdmin</b>"), std::string::npos) << *page;

    // The right password with one extra character must be refused.
    const auto wrong = HttpGet(port, "/", "PAdmin", trimmed + "x");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->rfind("HTTP/1.0 401", 0), 0u) << *wrong;

    // Static files need no credentials.
    const auto errorPage = HttpGet(port, "/errorpages/err-404.htm");
    ASSERT_TRUE(errorPage);
    EXPECT_EQ(errorPage->rfind("HTTP/1.0 200", 0), 0u) << *errorPage;

    StopService(process);
    const std::string output = process.Output();
    // A plain process has no service status to end with.
    EXPECT_EQ(output.find("Service stopped"), std::string::npos) << output;
    // The generated password is shown once, at the start that made it.
    size_t shown = 0;
    // Counts occurrences of the trimmed password in the whole output, stepping one character past
    // each hit.
    for (size_t at = output.find(trimmed); at != std::string::npos; at = output.find(trimmed, at + 1))
        ++shown;
    EXPECT_EQ(shown, 1u) << output;
}

// A magic packet must be at least 102 bytes: six 0xFF bytes, then the 6-byte address repeated
// sixteen times (6 + 16 × 6 = 102). Bytes beyond 102 are not checked.
bool IsMagicPacketFor(const std::string& datagram, const std::string& mac)
{
    if (datagram.size() < 102 || datagram.substr(0, 6) != std::string(6, '\xFF'))
        return false;
    std::string card;
    // Turns the 12 hex digits into 6 bytes, two digits at a time; e.g. "0A1B2C3D4E5F" gives 0x0A,
    // 0x1B, 0x2C and so on. std::stoi throws on a non-hex pair.
    for (size_t i = 0; i < 12; i += 2)
        card += static_cast<char>(std::stoi(mac.substr(i, 2), nullptr, 16));
    for (size_t repeat = 0; repeat < 16; ++repeat) {
        if (datagram.substr(6 + repeat * 6, 6) != card)
            return false;
    }
    return true;
}

TEST_F(ServiceLifecycleTest, WakeOnLanMonitorRunsWritesHistoryAndSurvivesARestart)
{
    const std::string mac = "0A1B2C3D4E5F";
    DatagramReceiver receiver;
    ASSERT_NE(receiver.Port(), 0);
    // Directs the task's packets to the local receiver's port, so the test can see them.
    m_installation.SetVariable("PELLION_WOL_TARGET", "127.0.0.1:" + std::to_string(receiver.Port()));
    m_installation.WriteConfiguration(
        "Group0Name=Office\nGroup0Computer0Name=Printer\n" +
        WakeOnLanMonitorKeys("Group0Computer0Monitor0", "Wake the printer", mac, 1));
    // The history's connection string in the older nibble-exchanged form, as an old installer wrote it.
    const std::string dsn =
        "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + m_installation.Path("DataBase/VxHistory.mdb") +
        ";UID=;PWD=;";
    // Written before the first start, so the service has to read the swapped form itself.
    m_installation.Write("Services.Ini", "[History]\nEnabled=1\nDSN=" + platform::SwapNibbles(dsn) + "\n");

    // Both runs share one installation and one receiver, so the second run checks what the first
    // run saved.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "after the restart");
        ServiceProcess process;
        StartService(process);
        std::optional<std::string> datagram = receiver.Receive(kPatience);
        ASSERT_TRUE(datagram) << process.Output();
        EXPECT_TRUE(IsMagicPacketFor(*datagram, mac));
        // The first run starts from an empty history. The second run must add rows beyond those
        // the first one left.
        const long before = run == 0 ? 0 : WakeOnLanHistoryRows(m_installation);
        EXPECT_TRUE(WaitForHistoryRowsAbove(m_installation, before)) << process.Output();
        StopService(process);

        // The tree saved what it runs, and the connection string is stored protected from now on.
        const std::string configuration = m_installation.Path("PellionProService.ini");
        EXPECT_EQ(platform::ReadProfileValue(configuration, "Monitors", "Group0Computer0Monitor0FiltersName"),
                  "Wake the printer");
        EXPECT_EQ(platform::ReadProfileValue(configuration, "Monitors",
                                             "Group0Computer0Monitor0TrueItem0MACAddress"),
                  mac);
        const std::string stored =
            platform::ReadProfileValue(m_installation.Path("Services.Ini"), "History", "DSN").value_or("");
        // After each stop the DSN must be stored in protected form, and unprotecting it must give
        // back the plain connection string.
        EXPECT_TRUE(platform::IsProtected(stored)) << stored;
        std::string unprotected;
        EXPECT_TRUE(platform::Unprotect(stored, unprotected));
        EXPECT_EQ(unprotected, dsn);
        // Nothing more after the stop.
        while (receiver.Receive(0ms)) {
        }
    }
}

TEST_F(ServiceLifecycleTest, GroupAddedByAPageSurvivesARestart)
{
    m_installation.WriteConfiguration("Group0Name=Office\n");
    // The page creates a second group through the scripting objects and prints the group count;
    // "groups=2" means Office plus the new one.
    m_installation.Write("PellionConfigSite/add-group.plp",
                         "<% Set group = LogicalGroups.NewGroup\n"
                         "group.Name = \"Added by a page\"\n"
                         "group.Commit %>groups=<%= LogicalGroups.count %>\n");
    m_installation.Write(
        "PellionConfigSite/find-group.plp",
        "<% On Error Resume Next\n"
        "Set group = LogicalGroups.GetItem(\"Added by a page\")\n"
        "If Err.Number = 0 Then Response.Write \"found=\" & group.Name Else Response.Write \"missing\" "
        "%>\n");
    const int port = m_installation.ConsolePort();
    {
        ServiceProcess process;
        StartService(process);
        const auto added = HttpGet(port, "/add-group.plp", "PAdmin", "Lifecycle-Test-1");
        ASSERT_TRUE(added);
        EXPECT_NE(added->find("groups=2"), std::string::npos) << *added;
        StopService(process);
    }
    // The added group is saved after the configured Group0, under the Group1 keys.
    EXPECT_EQ(
        platform::ReadProfileValue(m_installation.Path("PellionProService.ini"), "Monitors", "Group1Name"),
        "Added by a page");
    ServiceProcess process;
    StartService(process);
    const auto found = HttpGet(port, "/find-group.plp", "PAdmin", "Lifecycle-Test-1");
    ASSERT_TRUE(found);
    EXPECT_NE(found->find("found=Added by a page"), std::string::npos) << *found;
    StopService(process);
}

TEST_F(ServiceLifecycleTest, PageStopsTheServiceInOrder)
{
    m_installation.WriteConfiguration();
    m_installation.Write("PellionConfigSite/stop.plp", "<% Utilities.PellionStop %>stopping\n");
    ServiceProcess process;
    StartService(process);
    const auto answer = HttpGet(m_installation.ConsolePort(), "/stop.plp", "PAdmin", "Lifecycle-Test-1");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("stopping"), std::string::npos) << *answer;
    // The page's call makes the process exit on its own, with no signal sent, yet it must still
    // exit with 0 and print every shut-down line in order.
    ASSERT_EQ(process.WaitForExit(kPatience), 0) << process.Output();
    EXPECT_EQ(LinesAmong(process.Lines(), Concatenated(kStartUpLines, kShutDownLines)),
              Concatenated(kStartUpLines, kShutDownLines))
        << process.Output();
}

// Polls every 50 ms until something holds the UDP port, or gives up when the patience runs out.
bool WaitForDatagramPortInUse(int port)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!DatagramPortInUse(port)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST_F(ServiceLifecycleTest, SysLogReceiverIsStartedWhenInstalledAndMayBeMissing)
{
    struct Row
    {
        const char* name;
        bool installed;
        // Both signals must lead to the same orderly shut-down and exit code 0.
        int stopSignal;
    };
    const Row rows[] = {
        {"receiver installed, stopped with SIGTERM", true, SIGTERM},
        {"receiver missing, stopped with SIGINT", false, SIGINT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceInstallation installation;
        std::string error;
        ASSERT_TRUE(installation.IsReady(error)) << error;
        // Without the receiver's DLL the service must still start and serve the console; the
        // syslog port is then checked only once, right away, and must be free.
        if (!row.installed)
            installation.Remove("PellionSysLogDaemon.dll");
        installation.WriteConfiguration();
        ServiceProcess process;
        ASSERT_TRUE(process.Start(installation.Program(), {}, installation.Environment()));
        ASSERT_TRUE(process.WaitForLine("Service started", kPatience)) << process.Output();
        ASSERT_TRUE(WaitForConnections(installation.ConsolePort(), kPatience)) << process.Output();
        if (row.installed)
            EXPECT_TRUE(WaitForDatagramPortInUse(installation.SysLogPort())) << process.Output();
        else
            EXPECT_FALSE(DatagramPortInUse(installation.SysLogPort()));
        const auto page = HttpGet(installation.ConsolePort(), "/", "PAdmin", "Lifecycle-Test-1");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->rfind("HTTP/1.0 200", 0), 0u) << *page;
        ASSERT_TRUE(process.Signal(row.stopSignal));
        ASSERT_EQ(process.WaitForExit(kPatience), 0) << process.Output();
        EXPECT_EQ(LinesAmong(process.Lines(), Concatenated(kStartUpLines, kShutDownLines)),
                  Concatenated(kStartUpLines, kShutDownLines))
            << process.Output();
    }
}

TEST_F(ServiceLifecycleTest, ConsolePortInUseIsReportedAndTheServiceStillStops)
{
    m_installation.WriteConfiguration();
    const int port = m_installation.ConsolePort();
    // Holds the console port before the service starts, so the service's listener cannot bind it.
    StreamListener other(port);
    ASSERT_TRUE(other.IsListening());
    ServiceProcess process;
    ASSERT_TRUE(process.Start(m_installation.Program(), {}, m_installation.Environment()));
    EXPECT_TRUE(process.WaitForLine(
        "The console cannot listen on port " + std::to_string(port) + ": Address already in use", kPatience))
        << process.Output();
    // Without its console the service keeps running, and SIGTERM still brings every shut-down line
    // and exit code 0.
    StopService(process);
}

TEST_F(ServiceLifecycleTest, StopDuringStartUpIsHonouredWhenTheLoopRuns)
{
    // Enough monitors that loading them takes a while after "Service started".
    std::string monitors = "Group0Name=Many\nGroup0Computer0Name=Host\n";
    // 500 monitors, each with an interval of 3600, all under one computer.
    for (int i = 0; i < 500; ++i) {
        monitors += WakeOnLanMonitorKeys("Group0Computer0Monitor" + std::to_string(i),
                                         "Monitor " + std::to_string(i), "0A1B2C3D4E5F", 3600);
    }
    m_installation.WriteConfiguration(monitors);
    ServiceProcess process;
    ASSERT_TRUE(process.Start(m_installation.Program(), {}, m_installation.Environment()));
    // The configuration is still loading at this line; the quit waits in the main thread's queue.
    ASSERT_TRUE(process.WaitForLine("Service started", kPatience)) << process.Output();
    // SIGTERM arrives right after the start-up line, while loading is still going on.
    StopService(process);
    // The last monitor is in the saved file, so loading finished before the settings were saved.
    EXPECT_EQ(platform::ReadProfileValue(m_installation.Path("PellionProService.ini"), "Monitors",
                                         "Group0Computer0Monitor499FiltersName"),
              "Monitor 499");
}

TEST_F(ServiceLifecycleTest, ComponentThatCannotStartEndsTheRunEarly)
{
    struct Row
    {
        const char* missing;
        const char* line;
    };
    // Each row removes one component file and names the message the run must print as its last
    // line.
    const Row rows[] = {
        {"PellionTimers.DLL", "Unable to initialize iTimerControl!"},
        {"History/PellionHistory.dll", "Unable to initialize iHistory!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.missing);
        ServiceInstallation installation;
        // The file is removed before WriteConfiguration, and IsReady is not checked in this test.
        installation.Remove(row.missing);
        installation.WriteConfiguration();
        ServiceProcess process;
        ASSERT_TRUE(process.Start(installation.Program(), {}, installation.Environment()));
        // A run that ends early still exits with code 0.
        ASSERT_EQ(process.WaitForExit(kPatience), 0) << process.Output();
        EXPECT_EQ(process.Lines().back(), row.line) << process.Output();
        // None of the expected lines appear, not even "Service started".
        EXPECT_EQ(LinesAmong(process.Lines(), Concatenated(kStartUpLines, kShutDownLines)),
                  std::vector<std::string>{})
            << process.Output();
        EXPECT_FALSE(AcceptsConnections(installation.ConsolePort()));
    }
}

} // namespace
