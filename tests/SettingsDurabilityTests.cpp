// The installed service loses no configuration: a console change survives a kill -9 two seconds
// later, and a save that fails for a full disk is shown on the console and in the event log until a
// later save succeeds. The full disk is a small tmpfs mounted in a mount namespace of this test
// program's own, which the service started from it shares.

#include "Loopback.h"
#include "ServiceInstallation.h"
#include "ServiceProcess.h"
#include "tests/support/Eventually.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <thread>

using namespace servicetest;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 60s;
const std::string kUser = "PAdmin";
const std::string kPassword = "Lifecycle-Test-1";

// A page of the test's own: commits a new logical group through the scripting objects, as the
// console's group page does, or lists the groups and what the last save said.
const std::string kTestPage = R"(<%
Dim group, i
If Response.ReqParam("create") <> "" Then
    Set group = LogicalGroups.NewGroup()
    group.Name = Response.ReqParam("create")
    group.Commit
End If
For i = 1 To LogicalGroups.count
    Response.Write "group:" & LogicalGroups.GetItem(i).Name & vbLf
Next
Response.Write "save-error:" & Product.ConfigurationSaveError & vbLf
%>)";

class SettingsDurabilityTest : public ::testing::Test
{
protected:
    // Before any thread exists: a process with threads cannot leave its mount namespace.
    static void SetUpTestSuite()
    {
        s_privateMounts =
            unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_installation.IsReady(error)) << error;
        m_installation.WriteConfiguration();
        m_installation.Write("PellionConfigSite/durability.plp", kTestPage);
    }

    void Start(ServiceProcess& process)
    {
        ASSERT_TRUE(process.Start(m_installation.Program(), {}, m_installation.Environment()));
        ASSERT_TRUE(process.WaitForLine("Service started", kPatience)) << process.Output();
        ASSERT_TRUE(WaitForConnections(m_installation.ConsolePort(), kPatience)) << process.Output();
    }

    std::string Page(const std::string& query = "")
    {
        const auto answer =
            HttpGet(m_installation.ConsolePort(), "/durability.plp" + query, kUser, kPassword);
        return answer ? *answer : std::string();
    }
    std::string Dashboard()
    {
        const auto answer = HttpGet(m_installation.ConsolePort(), "/index.plp", kUser, kPassword);
        return answer ? *answer : std::string();
    }

    static bool s_privateMounts;
    ServiceInstallation m_installation;
};

bool SettingsDurabilityTest::s_privateMounts = false;

TEST_F(SettingsDurabilityTest, FullDiskSaveIsShownAndLoggedUntilASaveSucceeds)
{
    if (!s_privateMounts)
        GTEST_SKIP() << "needs a private mount namespace (root)";
    // The configuration file lives on a small tmpfs, reached through a symbolic link.
    const std::string disk = m_installation.Path("small-disk");
    std::filesystem::create_directory(disk);
    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    struct Unmount
    {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    std::filesystem::copy_file(m_installation.Path("PellionProService.ini"), disk + "/PellionProService.ini");
    m_installation.Remove("PellionProService.ini");
    std::filesystem::create_symlink(disk + "/PellionProService.ini",
                                    m_installation.Path("PellionProService.ini"));

    ServiceProcess process;
    Start(process);
    ASSERT_NE(Page().find("save-error:\n"), std::string::npos);

    {
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    const std::string changed = Page("?create=Made+while+full");
    ASSERT_NE(changed.find("group:Made while full"), std::string::npos) << changed;
    ASSERT_TRUE(
        testsupport::Eventually([&] { return Page().find("save-error:\n") == std::string::npos; }, 10s, 50ms))
        << process.Output();
    EXPECT_NE(Page().find("save-error:PellionProService.ini: No space left on device"), std::string::npos)
        << Page();
    EXPECT_NE(Dashboard().find("Configuration not saved: PellionProService.ini: No space left on device"),
              std::string::npos)
        << Dashboard();
    EXPECT_TRUE(
        process.WaitForLine("Configuration not saved: PellionProService.ini: No space left on device", 5s))
        << process.Output();

    // Space returns: a retry succeeds without another change, and the banner goes.
    std::filesystem::remove(disk + "/filler");
    EXPECT_TRUE(
        testsupport::Eventually([&] { return Page().find("save-error:\n") != std::string::npos; }, 45s, 50ms))
        << process.Output();
    EXPECT_EQ(Dashboard().find("Configuration not saved"), std::string::npos);
    EXPECT_TRUE(process.WaitForLine("Configuration saved.", 5s)) << process.Output();
    std::ifstream stored(disk + "/PellionProService.ini");
    const std::string text(std::istreambuf_iterator<char>(stored), {});
    EXPECT_NE(text.find("Name=Made while full"), std::string::npos) << text;

    ASSERT_TRUE(process.Signal(SIGTERM));
    EXPECT_EQ(process.WaitForExit(kPatience), 0) << process.Output();
}

TEST_F(SettingsDurabilityTest, AConsoleChangeSurvivesAKillTwoSecondsLater)
{
    {
        ServiceProcess process;
        Start(process);
        const std::string changed = Page("?create=Kept+after+a+crash");
        ASSERT_NE(changed.find("group:Kept after a crash"), std::string::npos) << changed;
        std::this_thread::sleep_for(2s);
        ASSERT_TRUE(process.Signal(SIGKILL));
        process.WaitForExit(kPatience);
    }
    EXPECT_NE(m_installation.Read("PellionProService.ini").find("Name=Kept after a crash"),
              std::string::npos);

    ServiceProcess again;
    Start(again);
    EXPECT_NE(Page().find("group:Kept after a crash"), std::string::npos) << Page();
    ASSERT_TRUE(again.Signal(SIGTERM));
    EXPECT_EQ(again.WaitForExit(kPatience), 0) << again.Output();
}

} // namespace
