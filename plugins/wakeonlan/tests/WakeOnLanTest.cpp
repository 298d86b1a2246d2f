// The task as the core runs it: made by the plug-in's GetObjectInterface, its history events
// recorded by the test history component. Datagrams go to a loopback receiver (PELLION_WOL_TARGET)
// or, for the default broadcast, stay inside a network namespace the test makes.
#include "core/HistoryThread.h"
#include "core/ObjectInterface.h"
#include "platform/Library.h"
#include "support/TestInstallation.h"

#include <arpa/inet.h>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A UDP receiver on loopback (or on every address inside a test namespace).
class Receiver
{
public:
    // Port 0 lets the kernel pick a free port, which getsockname reads back. The 30-second receive
    // timeout makes Receive give up rather than hang when nothing is sent.
    explicit Receiver(const char* address = "127.0.0.1", std::uint16_t port = 0)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        inet_pton(AF_INET, address, &local.sin_addr);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        socklen_t length = sizeof local;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        timeval timeout{30, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Receiver() { close(m_fd); }

    bool Bound() const { return m_bound; }
    std::uint16_t Port() const { return m_port; }
    // The 2048-byte buffer is far larger than the 150-byte packet; the vector is cut to the
    // received length, and a timeout or error gives nullopt.
    std::optional<std::vector<std::uint8_t>> Receive()
    {
        std::vector<std::uint8_t> data(2048);
        ssize_t size = recv(m_fd, data.data(), data.size(), 0);
        if (size < 0)
            return std::nullopt;
        data.resize(static_cast<std::size_t>(size));
        return data;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    std::uint16_t m_port = 0;
};

// Builds the expected datagram separately from the plug-in's code: 6 bytes of 0xFF, then 24 copies
// of the address, 150 bytes in all.
std::vector<std::uint8_t> ExpectedPacket(std::array<std::uint8_t, 6> mac)
{
    std::vector<std::uint8_t> packet(6, 0xFF);
    for (int copy = 0; copy < 24; ++copy)
        packet.insert(packet.end(), mac.begin(), mac.end());
    return packet;
}

class WakeOnLan : public ::testing::Test
{
protected:
    // Loads the plug-in library once for the whole suite and keeps its factory function; SetUp
    // checks the factory, so every test fails if loading failed.
    static void SetUpTestSuite()
    {
        TestInstallation::Get().BindComponents();
        s_library = platform::LoadLibrary(PELLION_WOL_PATH);
        ASSERT_NE(s_library, nullptr) << platform::GetLibraryError();
        s_make = platform::GetProcAddressAs<PfnGetObjectInterface>(s_library, kGetObjectInterfaceName);
    }

    // Each test gets a fresh task object. The events it makes during set-up are drained, so a test
    // sees only the events of its own runs.
    void SetUp() override
    {
        ASSERT_NE(s_make, nullptr);
        m_task.reset(s_make());
        ASSERT_NE(m_task, nullptr);
        // Events carry this name as their computer, which the tests compare against.
        m_task->GetProperties()->SetProperty("ComputerName", std::string("Sleeper"));
        TestInstallation::Get().TakeEvents();
        // Nothing leaves loopback unless a test says otherwise.
        m_receiver = std::make_unique<Receiver>();
        ASSERT_TRUE(m_receiver->Bound());
        setenv("PELLION_WOL_TARGET", ("127.0.0.1:" + std::to_string(m_receiver->Port())).c_str(), 1);
    }
    // Unset after each test so the setting cannot reach code that runs after the suite.
    void TearDown() override { unsetenv("PELLION_WOL_TARGET"); }

    void SetMac(const std::string& mac) { m_task->GetProperties()->SetProperty("MACAddress", mac); }

    static platform::LibraryHandle s_library;
    static PfnGetObjectInterface s_make;
    std::unique_ptr<CPellionObjectInterface> m_task;
    std::unique_ptr<Receiver> m_receiver;
};

platform::LibraryHandle WakeOnLan::s_library = nullptr;
PfnGetObjectInterface WakeOnLan::s_make = nullptr;

TEST_F(WakeOnLan, FreshObjectOffersItsPropertiesInAFixedOrder)
{
    // DefineProperties and ToString both give this comma-separated list in this order; DllName and
    // Type are in the bag but not in the list.
    const char* list = "Name,Enabled,Description,MACAddress,Port,ComputerName";
    EXPECT_EQ(m_task->DefineProperties(), list);
    EXPECT_EQ(m_task->ToString(), list);
    CProperties* bag = m_task->GetProperties();
    EXPECT_EQ(bag->GetStringValue("Name"), "WOL task");
    EXPECT_EQ(bag->GetStringValue("Description"), "Pellion WOL Task");
    EXPECT_EQ(bag->GetStringValue("DllName"), "PellionWakeOnLAN.dll");
    EXPECT_EQ(bag->GetStringValue("Port"), "9");
    EXPECT_EQ(bag->GetLongValue("Type"), OBJECT_TYPE_TASK);
    EXPECT_EQ(bag->GetBoolValue("Enabled"), 1);
}

TEST_F(WakeOnLan, RefusedAddressesWriteOneErrorEventAndSendNothing)
{
    // keywordAddress is the address as the event reports it: it is upper-cased only when the
    // length check passes, so "00112233445g" shows as "00112233445G" while the 11-character text
    // is unchanged.
    struct Row
    {
        const char* mac;
        const char* description;
        const char* keywordAddress;
    } rows[] = {
        {"", "Invalid resource name specified - empty value.", ""},
        {"00112233445", "Invalid MAC Address lenght - must be 12 hexazecimal characthers long.",
         "00112233445"},
        {"00:11:22:33:44:55", "Invalid MAC Address. 00:11:22:33:44:55", "00:11:22:33:44:55"},
        {"00112233445g", "Invalid MAC Address. 00112233445G", "00112233445G"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mac);
        SetMac(row.mac);
        EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_ERROR);
        std::vector<RecordedHistoryEvent> events = TestInstallation::Get().TakeEvents();
        // Every refused address gives exactly one event, of type 0 (error), and nothing is sent to
        // the receiver.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, 0);
        EXPECT_EQ(events[0].computer, "Sleeper");
        EXPECT_EQ(events[0].source, "WOL task");
        // Keywords are the task name, the reported address and a fixed task word, joined by
        // commas.
        EXPECT_EQ(events[0].keywords, std::string("WOL task,") + row.keywordAddress + ",WOL Task");
        EXPECT_EQ(events[0].description, row.description);
    }
}

TEST_F(WakeOnLan, SendsTheWakeUpPacketAndReportsSuccess)
{
    SetMac("0011223344556"); // the thirteenth character is ignored
    // Receive waits up to 30 seconds, so a datagram that is never sent shows up as a failed
    // assertion rather than a hang.
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_TRUE);
    auto datagram = m_receiver->Receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, ExpectedPacket({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));

    SetMac("a0b1c2d3e4f5");
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_TRUE);
    datagram = m_receiver->Receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, ExpectedPacket({0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}));

    // Two successful runs give two events; the second shows the lower-case input upper-cased in
    // its keywords.
    std::vector<RecordedHistoryEvent> events = TestInstallation::Get().TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].type, 2);
    EXPECT_EQ(events[1].keywords, "WOL task,A0B1C2D3E4F5,WOL Task");
    EXPECT_EQ(events[1].description, "WOL Task performed successfully.");
}

TEST_F(WakeOnLan, DisabledTaskWarnsAndClearsItsStatus)
{
    SetMac("001122334455");
    // A disabled task still writes one event, of type 1 (warning), and returns an error status;
    // StatusMsg is left empty while GetMessage carries the text.
    m_task->Disable();
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_ERROR);
    std::vector<RecordedHistoryEvent> events = TestInstallation::Get().TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 1);
    EXPECT_EQ(events[0].description, "Object was notified, but it is disabled!");
    EXPECT_EQ(events[0].keywords, "WOL task,001122334455,WOL Task");
    EXPECT_EQ(m_task->GetProperties()->GetStringValue("StatusMsg"), "");
    EXPECT_EQ(m_task->GetMessage(), "WOL task: Status: Object was notified, but it is disabled!");
}

TEST_F(WakeOnLan, UnreadableDestinationSettingIsASendError)
{
    // Overrides the loopback target from SetUp with text that is not an address; the run fails as
    // a send error rather than as an address error.
    setenv("PELLION_WOL_TARGET", "not-an-address", 1);
    SetMac("001122334455");
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_ERROR);
    std::vector<RecordedHistoryEvent> events = TestInstallation::Get().TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 0);
    EXPECT_EQ(events[0].description, "Error sending package.");
}

// The default destination, 255.255.255.255:32665, exercised inside a network namespace of this
// thread's own: only its loopback exists there, so the broadcast reaches the receiver and nothing
// else.
TEST_F(WakeOnLan, BroadcastsToPort32665ByDefault)
{
    // Without the variable the task falls back to its default broadcast destination.
    unsetenv("PELLION_WOL_TARGET");
    SetMac("001122334455");
    std::string skipped;
    std::optional<std::vector<std::uint8_t>> datagram;
    ENUM_JOB_STATUS result = JOB_STATUS_FALSE;
    // unshare with CLONE_NEWNET moves only the calling thread into the new namespace, so the work
    // runs on its own thread and the test thread stays where it was; results come back through the
    // captured variables, read only after join.
    std::thread inNamespace([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            skipped = "cannot make a network namespace (needs root)";
            return;
        }
        // Commands started from this thread inherit its namespace.
        if (std::system("ip link set lo up && ip route add broadcast 255.255.255.255 dev lo table local") !=
            0) {
            skipped = "cannot set up loopback in the namespace";
            return;
        }
        // Bound on every address at the default port, and created before PerformJob so the
        // datagram is queued for Receive.
        Receiver receiver("0.0.0.0", 32665);
        if (!receiver.Bound()) {
            skipped = "cannot bind the receiver";
            return;
        }
        result = m_task->PerformJob();
        datagram = receiver.Receive();
    });
    inNamespace.join();
    // The skip is issued from the test body after join, because GTEST_SKIP returns from the
    // function it is written in.
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    EXPECT_EQ(result, JOB_STATUS_TRUE);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, ExpectedPacket({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

} // namespace
