// A monitor built only through the scripting objects: a filter item of the test monitor plug-in
// and a Wake-on-LAN task, committed, seen running (history rows, the magic packet on loopback), and
// found again with its item and task after the service saved and loaded its configuration.
#include "ScriptingTree.h"
#include "platform/Thread.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A UDP port on loopback where the Wake-on-LAN task sends its packet instead of broadcasting.
class LoopbackReceiver
{
public:
    LoopbackReceiver()
    {
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackReceiver() { close(m_socket); }

    int Port() const { return m_port; }

    // The next datagram, or empty after a generous wait.
    std::string Receive()
    {
        pollfd ready{m_socket, POLLIN, 0};
        if (poll(&ready, 1, 30000) != 1)
            return {};
        char buffer[512];
        const ssize_t size = recv(m_socket, buffer, sizeof buffer, 0);
        return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

class EndToEndTest : public ScriptingTreeTest
{
protected:
    EndToEndTest()
    {
        setenv("PELLION_WOL_TARGET", ("127.0.0.1:" + std::to_string(m_receiver.Port())).c_str(), 1);
    }
    ~EndToEndTest() override { unsetenv("PELLION_WOL_TARGET"); }

    // The description of the next history event from that source; empty after a generous wait.
    static std::string NextEventFrom(const std::string& source)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const RecordedHistoryEvent& event : TestInstallation::Get().TakeEvents())
                if (event.source == source)
                    return event.description;
            platform::Sleep(20);
        }
        return {};
    }

    // Six synchronisation bytes, then the address over and over (the task sends 24 copies).
    static bool IsMagicPacketFor(const std::string& packet, const std::string& mac)
    {
        if (packet.size() < 6 + 16 * mac.size() || packet.compare(0, 6, std::string(6, '\xFF')) != 0)
            return false;
        for (std::size_t at = 6; at < packet.size(); at += mac.size())
            if (packet.compare(at, mac.size(), mac) != 0)
                return false;
        return true;
    }

    LoopbackReceiver m_receiver;
};

TEST_F(EndToEndTest, MonitorBuiltByScriptRunsAndSurvivesARestart)
{
    ASSERT_EQ(Run(R"(
        Set g = LogicalGroups.NewGroup()
        g.Name = "Office"
        g.Commit
        Set c = LogicalGroups.GetItem("Office").New()
        c.Name = "WS1"
        c.Commit
        Set pc = LogicalGroups.GetItem("Office").GetItem("WS1")
        Set m = pc.NewGroup()
        m.Name = "Wake WS1"
        m.TimerValue = 1
        m.bEnabled = 0
        m.Commit
        Set m = pc.GetItem("Wake WS1")
        Set i = m.NewItem()
        i.FileName = "TestMonitor.dll"
        i.SetPropertyString "Name", "Always true"
        i.SetPropertyString "Results", "T"
        i.Commit
        Set k = m.GetTaskGroup("TRUE").New()
        k.FileName = "PellionWakeOnLAN.dll"
        k.SetPropertyString "Name", "Wake task"
        k.SetPropertyString "MACAddress", "001122334455"
        k.SetPropertyString "ComputerName", "WS1"
        k.Commit
        m.bEnabled = 1
        m.Commit
        Out.Write pc.count & "|" & m.count & "|" & m.GetTaskGroup("TRUE").count
    )"),
              "1|1|1");
    TestInstallation::Get().TakeEvents();
    EXPECT_EQ(NextEventFrom("Wake task"), "WOL Task performed successfully.");
    EXPECT_TRUE(IsMagicPacketFor(m_receiver.Receive(), std::string("\x00\x11\x22\x33\x44\x55", 6)));

    // The service stops: the configuration is saved and the tree goes away with its monitors.
    ASSERT_TRUE(m_tree.SaveSettings());
    ASSERT_TRUE(m_tree.DelLogicalGroup("Office"));
    {
        CMainThread restarted(m_installation.Files());
        g_pMainThread = &restarted;
        restarted.LoadSettings();
        EXPECT_EQ(Run(R"(
            Set m = LogicalGroups.GetItem("Office").GetItem("WS1").GetItem("Wake WS1")
            Set i = m.GetItem(1)
            Set k = m.GetTaskGroup("TRUE").GetItem(1)
            Out.Line m.bEnabled & "|" & m.TimerValue & "|" & i.GetProperty("Name") & "|" & i.GetProperty("DllName")
            Out.Line k.GetName() & "|" & k.GetProperty("MACAddress") & "|" & k.GetProperty("DllName")
        )"),
                  "1|1|Always true|TestMonitor.dll\n"
                  "Wake task|001122334455|PellionWakeOnLAN.dll\n");
        TestInstallation::Get().TakeEvents();
        EXPECT_EQ(NextEventFrom("Wake task"), "WOL Task performed successfully.")
            << "the reloaded monitor runs";
        EXPECT_TRUE(restarted.DelLogicalGroup("Office"));
        g_pMainThread = &m_tree;
    }
}

} // namespace
