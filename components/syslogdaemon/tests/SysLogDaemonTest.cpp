/*
 * Integration tests that copy the syslog daemon library into a temporary install folder, next to
 * an ini file that names a free loopback port. They bind the library's exports and send it real
 * UDP datagrams. Messages pass through the receiver into SysLogConsolidation. Its database is read
 * back as HTML table rows, which are counted by "<tr>". TearDown terminates and unloads the
 * library, then stops consolidation. Reception is asynchronous, so the tests poll every 20 ms for
 * up to 60 s.
 */
#include "DbTestSupport.h"
#include "SysLogConsolidation.h"
#include "SysLogDaemonAbi.h"
#include "ViewerQueries.h"
#include "platform/Library.h"
#include "platform/LocalTime.h"
#include "platform/Thread.h"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds loopback port 0 so the kernel picks a free port, reads the port back with getsockname and
// closes the socket, which leaves the port free for the daemon to bind.
int FreeUdpPort()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Sends one datagram from a fresh unbound socket, so the daemon sees the sender as 127.0.0.1.
void SendTo(int port, const std::string& datagram)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
}

// Counts the occurrences of "<tr>". Searching on from at + 1 moves past each match, and empty text
// gives 0.
int CountRows(const std::string& text)
{
    int n = 0;
    for (size_t at = text.find("<tr>"); at != std::string::npos; at = text.find("<tr>", at + 1))
        ++n;
    return n;
}

// The receiver as the service binds it: a copy of the library in an installation folder of its own,
// with its settings file beside it.
class SysLogDaemonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dbtest::UseTestOdbcDrivers();
        std::filesystem::copy_file(PELLION_SYSLOG_DAEMON_DLL, m_folder.Path() + "/PellionSysLogDaemon.dll");
        m_port = FreeUdpPort();
        // The daemon reads its port and address from this file beside the copied library, so each
        // test gets a port of its own.
        std::ofstream(m_folder.Path() + "/PellionSysLogDaemon.ini")
            << "[Settings]\nPort=" << m_port << "\nAddress=127.0.0.1\n";
        m_library = platform::LoadLibrary(m_folder.Path() + "/PellionSysLogDaemon.dll");
        ASSERT_NE(m_library, nullptr) << platform::GetLibraryError();
        m_startup = platform::GetProcAddressAs<PfnSysLogDaemonStartup>(m_library, "Startup");
        m_terminate = platform::GetProcAddressAs<PfnSysLogDaemonTerminate>(m_library, "Terminate");
        m_isRunning = platform::GetProcAddressAs<PfnSysLogDaemonIsRunning>(m_library, "IsRunning");
        m_received =
            platform::GetProcAddressAs<PfnSysLogDaemonGetReceivedCount>(m_library, "GetReceivedCount");
        m_malformed =
            platform::GetProcAddressAs<PfnSysLogDaemonGetMalformedCount>(m_library, "GetMalformedCount");
        ASSERT_TRUE(m_startup && m_terminate && m_isRunning && m_received && m_malformed);
    }

    void TearDown() override
    {
        // m_library is null only when loading failed, and then there is nothing to terminate.
        if (m_library) {
            m_terminate();
            platform::FreeLibrary(m_library);
        }
        SysLogConsolidation.Stop();
    }

    dbtest::TempFolder m_folder;
    int m_port = 0;
    platform::LibraryHandle m_library = nullptr;
    PfnSysLogDaemonStartup m_startup = nullptr;
    PfnSysLogDaemonTerminate m_terminate = nullptr;
    PfnSysLogDaemonIsRunning m_isRunning = nullptr;
    PfnSysLogDaemonGetReceivedCount m_received = nullptr;
    PfnSysLogDaemonGetMalformedCount m_malformed = nullptr;
};

TEST_F(SysLogDaemonTest, DatagramsBecomeRowsWithSeverityFacilityAndSource)
{
    SysLogConsolidation.SetSysLogConsolidationDSN(
        dbtest::FileDatabaseConnectionString(m_folder.Path() + "/DataBase/VxSysLog.mdb"));
    SysLogConsolidation.SetEnableSysLogConsolidation(1);
    ASSERT_TRUE(SysLogConsolidation.Start());
    EXPECT_FALSE(m_isRunning());
    ASSERT_TRUE(m_startup());
    EXPECT_TRUE(m_isRunning());

    // PRI 34 gives facility 34 / 8 = 4 and severity 34 % 8 = 2. The quotes and tags in the text
    // come back HTML-escaped.
    SendTo(m_port, "<34>Oct 11 22:14:15 router1 su: 'su root' failed for <b>lonvick</b>");
    // PRI 165 is 20 * 8 + 5. The RFC 5424 header puts APP and PROCID ahead of the message as
    // "linkd[77]:".
    SendTo(m_port, "<165>1 2003-10-11T22:14:15.003Z switch2 linkd 77 - - port 3 down");
    // PRI 12 gives facility 1 and severity 4. With no header there is no hostname, so the row's
    // source is the sender's address.
    SendTo(m_port, "<12>no header & no host");
    // The parser refuses this one, so it is counted as received and as malformed but never stored.
    SendTo(m_port, "garbage without a priority");
    auto deadline = platform::GetTickCount64() + 60000;
    std::string rows;
    const std::string all = "SELECT TOP 50 * FROM SysLog ORDER BY sdate DESC";
    // Reception and storage are asynchronous, so the query is retried every 20 ms until it
    // succeeds with three rows or 60 s have passed.
    while (!(SysLogConsolidation.DoExecuteSysLogQuery(all, rows) && CountRows(rows) == 3) &&
           platform::GetTickCount64() < deadline)
        platform::Sleep(20);
    EXPECT_EQ(CountRows(rows), 3) << rows;
    EXPECT_EQ(m_received(), 4u);
    EXPECT_EQ(m_malformed(), 1u);
    // Severity, facility, source and message follow the date.
    EXPECT_NE(rows.find("</td><td>2</td><td>4</td><td>router1</td><td>su: &#39;su root&#39; failed for "
                        "&lt;b&gt;lonvick&lt;/b&gt;</td></tr>"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("</td><td>5</td><td>20</td><td>switch2</td><td>linkd[77]: port 3 down</td></tr>"),
              std::string::npos);
    EXPECT_NE(rows.find("</td><td>4</td><td>1</td><td>127.0.0.1</td><td>no header &amp; no host</td></tr>"),
              std::string::npos);

    // Each filtered viewer query on SysLog must select just the headerless row, and the test
    // reconnects before each query.
    for (const auto& query : dbtest::ViewerQueries()) {
        if (query.table != "SysLog" || query.filter.empty())
            continue;
        ASSERT_TRUE(SysLogConsolidation.DoDataBaseConnection());
        ASSERT_TRUE(SysLogConsolidation.DoExecuteSysLogQuery(query.top, rows));
        EXPECT_EQ(CountRows(rows), 1) << rows;
        EXPECT_NE(rows.find("<td>no header &amp; no host</td>"), std::string::npos) << rows;
    }

    EXPECT_TRUE(m_terminate());
    EXPECT_FALSE(m_isRunning());
}

TEST_F(SysLogDaemonTest, APortInUseIsLoggedAndTheReceiverStaysStopped)
{
    // Holding the daemon's port on loopback makes the daemon's bind fail.
    int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // The failure is written to standard output, and the message there must name the port.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m_startup());
    std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(m_isRunning());
    EXPECT_NE(logged.find("UDP port " + std::to_string(m_port)), std::string::npos) << logged;
    close(blocker);
}

TEST_F(SysLogDaemonTest, MessagesAreKeptOnlyWhileConsolidationIsEnabled)
{
    SysLogConsolidation.SetSysLogConsolidationDSN(
        dbtest::FileDatabaseConnectionString(m_folder.Path() + "/DataBase/VxSysLog.mdb"));
    SysLogConsolidation.SetEnableSysLogConsolidation(0);
    EXPECT_EQ(SysLogConsolidation.IsEnableSysLogConsolidation(), 0);
    ASSERT_TRUE(SysLogConsolidation.Start());
    ASSERT_TRUE(m_startup());
    SendTo(m_port, "<14>Oct 11 22:14:15 h ignored");
    auto deadline = platform::GetTickCount64() + 60000;
    // The receiver counts a datagram only after its sink returns. Once the count is 1, the first
    // message has been handled while storage was off.
    while (m_received() < 1 && platform::GetTickCount64() < deadline)
        platform::Sleep(20);
    SysLogConsolidation.SetEnableSysLogConsolidation(1);
    SendTo(m_port, "<14>Oct 11 22:14:15 h kept");
    std::string rows;
    while (
        !(SysLogConsolidation.DoExecuteSysLogQuery("SELECT TOP 50 * FROM SysLog ORDER BY sdate DESC", rows) &&
          CountRows(rows) >= 1) &&
        platform::GetTickCount64() < deadline)
        platform::Sleep(20);
    // Exactly one row is expected, because the message sent while consolidation was disabled was
    // not stored.
    EXPECT_EQ(CountRows(rows), 1) << rows;
    EXPECT_NE(rows.find("kept"), std::string::npos);
}

} // namespace
