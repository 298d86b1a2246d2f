// The ping monitor as the service runs it. Only 127.0.0.1 is pinged: on the machine's loopback,
// and inside network namespaces of a test thread's own, where the test can make loopback ignore
// echo requests and choose which groups may open ping sockets.
#include "IcmpEcho.h"
#include "support/PluginTestSupport.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using plugintest::InstalledPlugin;
using plugintest::TakeEvents;

namespace {

// Runs body on a thread of its own in a new network namespace with loopback up; the reason when
// that cannot be made (it needs root).
std::string InOwnNetworkNamespace(const std::function<void()>& body)
{
    // Written on the new thread and read only after join, which orders the two accesses.
    std::string skipped;
    std::thread inside([&] {
        // unshare moves only this thread into the new namespace; the test process and its other
        // threads stay on the host's network.
        if (unshare(CLONE_NEWNET) != 0) {
            skipped = "cannot make a network namespace (needs root)";
            return;
        }
        // A new namespace's loopback starts down; any socket serves for the interface ioctls.
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
            skipped = "cannot read the loopback flags";
        } else {
            // The current flags were read first and only IFF_UP is added, so the other flags stay
            // as they were.
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
            if (ioctl(fd, SIOCSIFFLAGS, &request) != 0)
                skipped = "cannot bring loopback up";
        }
        if (fd >= 0)
            close(fd);
        // body runs only when the namespace is usable, and on this thread, so its sockets and
        // /proc/sys writes act on the new namespace.
        if (skipped.empty())
            body();
    });
    inside.join();
    return skipped;
}

// Settings under /proc/sys/net belong to the namespace of the thread that opens them.
bool SetNetworkSetting(const std::string& name, const std::string& value)
{
    // False when the file cannot be opened or written; the tests check this before they rely on
    // the setting.
    std::ofstream file("/proc/sys/net/" + name);
    file << value;
    return static_cast<bool>(file.flush());
}

// Takes the right to open raw sockets from the calling thread only (capabilities belong to a
// thread), as for a service that does not run as root.
bool DropRawSocketRight()
{
    // Version 3 uses two 32-bit words per set; pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_NET_RAW is 13, so this clears bit 13 of word 0; only the effective set changes, and the
    // permitted set keeps the right.
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// Resolves the literal address the same way the monitor does; at(0) throws if resolving produced
// no address.
plugin::Address Loopback()
{
    std::vector<plugin::Address> addresses;
    std::string error;
    plugin::ResolveHost("127.0.0.1", addresses, error);
    return addresses.at(0);
}

class Ping : public ::testing::Test
{
protected:
    // One loaded plugin serves the whole suite, and each test gets a fresh item from it in SetUp.
    static void SetUpTestSuite()
    {
        s_plugin = new InstalledPlugin(PLUGIN_PATH, "Monitors", "PellionPing.dll");
    }
    static void TearDownTestSuite() { delete s_plugin; }
    void SetUp() override
    {
        m_item = s_plugin->Make();
        ASSERT_TRUE(m_item);
        // Discards events left by earlier tests, so each test counts only its own.
        TakeEvents();
    }
    void Configure(const std::string& host, LONG timeout)
    {
        m_item->GetProperties()->SetStringProperty("HostName", host);
        m_item->GetProperties()->SetLongProperty("TimeOut", timeout);
    }
    std::string Status() { return m_item->GetProperties()->GetStringValue("StatusMsg"); }

    static InstalledPlugin* s_plugin;
    plugintest::PluginObjectPtr m_item{nullptr, {}};
};

InstalledPlugin* Ping::s_plugin = nullptr;

TEST_F(Ping, LoopbackAnswers)
{
    // 30 s leaves room on a busy machine; loopback answers far sooner.
    Configure("127.0.0.1", 30000);
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_TRUE) << Status();
    EXPECT_TRUE(Status().starts_with("127.0.0.1 answered in ")) << Status();
    std::vector<RecordedHistoryEvent> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].computer, "127.0.0.1");
    EXPECT_EQ(events[0].keywords, "Ping monitor,127.0.0.1,Ping Monitor");
}

TEST_F(Ping, AnAnswerRecordsItsTimeUnderTheItemsName)
{
    plugintest::SampleRecorder samples;
    Configure("127.0.0.1", 30000);
    m_item->GetProperties()->SetStringProperty("Name", "Gateway");
    ASSERT_EQ(m_item->PerformJob(), JOB_STATUS_TRUE) << Status();
    const std::vector<core::ResponseSample> taken = samples.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].computer, "pc");
    EXPECT_EQ(taken[0].monitor, "Web");
    EXPECT_EQ(taken[0].item, "Gateway");
    EXPECT_GE(taken[0].milliseconds, 0.0);
    EXPECT_LT(taken[0].milliseconds, 30000.0);

    // An empty host is an error before any echo is sent, so no response time may be recorded.
    Configure("", 1000);
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_ERROR);
    EXPECT_TRUE(samples.Take().empty()) << "no answer, no time";
}

TEST_F(Ping, SilentHostIsFalseNotAnError)
{
    ENUM_JOB_STATUS result = JOB_STATUS_ERROR;
    bool ignoring = false;
    // The item is configured and run inside the namespace, so its sockets use the loopback that
    // ignores echo requests.
    const std::string skipped = InOwnNetworkNamespace([&] {
        ignoring = SetNetworkSetting("ipv4/icmp_echo_ignore_all", "1");
        // The short 300 ms timeout keeps the test fast; the status must name that timeout and the
        // default reason, no reply.
        Configure("127.0.0.1", 300);
        result = m_item->PerformJob();
    });
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    ASSERT_TRUE(ignoring);
    EXPECT_EQ(result, JOB_STATUS_FALSE) << Status();
    EXPECT_EQ(Status(), "127.0.0.1 did not answer within 300 ms (no reply).");
}

TEST_F(Ping, PingSocketWhereAllowedRawSocketOtherwise)
{
    plugin::Address loopback = Loopback();
    ping::EchoOutcome allowed, refused, raw, chosen;
    const std::string skipped = InOwnNetworkNamespace([&] {
        const auto timeout = std::chrono::seconds(30);
        // 0 2147483647 lets every group open ping sockets. 1 0, a minimum above the maximum, lets
        // none, so the datagram attempt fails and SendEcho must fall back to the raw socket that
        // root may open.
        if (SetNetworkSetting("ipv4/ping_group_range", "0 2147483647"))
            allowed = ping::SendEchoWith(ping::SocketKind::Datagram, loopback, timeout);
        if (SetNetworkSetting("ipv4/ping_group_range", "1 0")) {
            refused = ping::SendEchoWith(ping::SocketKind::Datagram, loopback, timeout);
            raw = ping::SendEchoWith(ping::SocketKind::Raw, loopback, timeout);
            chosen = ping::SendEcho(loopback, timeout);
        }
    });
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    EXPECT_EQ(allowed.result, ping::EchoResult::Reply) << allowed.detail;
    EXPECT_EQ(refused.result, ping::EchoResult::Failed);
    // The refusal's reason must name the setting that grants ping sockets.
    EXPECT_NE(refused.detail.find("ping_group_range"), std::string::npos) << refused.detail;
    EXPECT_EQ(raw.result, ping::EchoResult::Reply) << raw.detail;
    EXPECT_EQ(chosen.result, ping::EchoResult::Reply) << chosen.detail;
}

TEST_F(Ping, NoPingAndNoRawSocketIsAnErrorThatSaysWhy)
{
    ENUM_JOB_STATUS result = JOB_STATUS_TRUE;
    bool restricted = false;
    const std::string skipped = InOwnNetworkNamespace([&] {
        // With ping sockets refused and raw sockets denied to this thread, both attempts fail, and
        // the status must carry both reasons in that order.
        restricted = SetNetworkSetting("ipv4/ping_group_range", "1 0") && DropRawSocketRight();
        Configure("127.0.0.1", 1000);
        result = m_item->PerformJob();
    });
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    ASSERT_TRUE(restricted);
    EXPECT_EQ(result, JOB_STATUS_ERROR) << Status();
    EXPECT_TRUE(Status().starts_with("127.0.0.1 could not be pinged: no ping socket (")) << Status();
    EXPECT_NE(Status().find("see net.ipv4.ping_group_range"), std::string::npos) << Status();
    EXPECT_NE(Status().find("no raw ICMP socket ("), std::string::npos) << Status();
    // An error still records exactly one history event.
    std::vector<RecordedHistoryEvent> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 0);
}

// The first three rows stop at Run's own checks; the last one is refused by ResolveHost, whose
// message Run passes on unchanged.
TEST_F(Ping, BadSettingsAreErrorsAndReachNoResolver)
{
    struct Row
    {
        const char* host;
        LONG timeout;
        const char* text;
    } rows[] = {
        {"", 1000, "HostName is empty: give the computer to ping."},
        {"127.0.0.1", 0, "TimeOut 0 is out of range: give milliseconds from 1 to 60000."},
        {"127.0.0.1", 60001, "TimeOut 60001 is out of range: give milliseconds from 1 to 60000."},
        {"bad host!", 1000, "'bad host!' is not a valid computer name or address."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // All rows use one item, so each run overwrites the previous status.
        Configure(row.host, row.timeout);
        EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_ERROR);
        EXPECT_EQ(Status(), row.text);
    }
}

} // namespace
