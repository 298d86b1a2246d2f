// Console threads calling tree and account operations at once while every monitor checks each
// second; run under ThreadSanitizer too.

#include "fixtures/TreeFixture.h"
#include "platform/Crypto.h"
#include "service/AccountPassword.h"

#include <thread>

namespace {

// Each thread pauses between its steps so that its work spreads over a few monitor checks.
constexpr int kIterations = 200;
constexpr DWORD kPauseMs = 10;

class ConcurrencyTest : public TreeTest
{
protected:
    void SetUp() override
    {
        setenv("PELLION_ADMIN_PASSWORD", "admin", 1);
        m_tree.LoadAccounts();
        for (const char* group : {"G0", "G1"}) {
            ASSERT_TRUE(m_tree.SetLogicalGroup(group, GroupBag(group)));
            for (const char* computer : {"PC0", "PC1"}) {
                ASSERT_TRUE(m_tree.SetComputerProperties(group, computer, ComputerBag(computer)));
                for (const char* monitor : {"M0", "M1", "M2"}) {
                    ASSERT_TRUE(
                        m_tree.SetFilterGroup(group, computer, "", MonitorBag(monitor, TRUE), 1, FALSE));
                    ASSERT_TRUE(m_tree.SetFilterItem(group, computer, monitor, "", MakeItem("busy")));
                }
            }
        }
        TestInstallation::Get().TakeEvents();
    }
    void TearDown() override { unsetenv("PELLION_ADMIN_PASSWORD"); }
};

TEST_F(ConcurrencyTest, TreeAndAccountOperationsRaceNothingWhileMonitorsRun)
{
    std::vector<std::thread> threads;
    // A page editing monitors: each change restarts the monitor.
    threads.emplace_back([&] {
        for (int i = 0; i < kIterations; ++i, platform::Sleep(kPauseMs)) {
            CProperties bag;
            EXPECT_TRUE(m_tree.GetFilterGroup("G0", "PC0", "M0", bag));
            bag.SetStringProperty("Description", "pass " + std::to_string(i));
            EXPECT_TRUE(m_tree.SetFilterGroup("G0", "PC0", "M0", bag, 1 + i % 2, FALSE));
            EXPECT_TRUE(m_tree.GetMonitorTimer("G0", "PC0", "M0") >= 1);
            EXPECT_TRUE(m_tree.SetFilterGroup("G1", "PC0", "M2", MonitorBag("M2", i % 2), 1, FALSE));
        }
    });
    // A page adding and removing filter items on running monitors.
    threads.emplace_back([&] {
        for (int i = 0; i < kIterations; ++i, platform::Sleep(kPauseMs)) {
            const std::string name = "extra" + std::to_string(i);
            CPellionObjectInterface* item = MakeItem(name);
            if (!m_tree.SetFilterItem("G0", "PC1", "M1", "", item))
                DropItem(item); // a change was still queued
            CProperties bag;
            m_tree.GetFilterItem("G0", "PC1", "M1", LONG{0}, bag);
            m_tree.UnInitFilterItem("G0", "PC1", "M1", name);
            if (m_tree.DelFilterItem("G0", "PC1", "M1", name))
                g_DllManager.FreeDll("TestMonitor.dll");
            EXPECT_TRUE(m_tree.GetFilterGroupSize("G0", "PC1", "M1") >= 1);
        }
    });
    // A page renaming computers and groups and reading the tree.
    threads.emplace_back([&] {
        for (int i = 0; i < kIterations; ++i, platform::Sleep(kPauseMs)) {
            const char* from = i % 2 ? "Other" : "PC1";
            const char* to = i % 2 ? "PC1" : "Other";
            EXPECT_TRUE(m_tree.SetComputerProperties("G1", from, ComputerBag(to)));
            EXPECT_TRUE(m_tree.SetLogicalGroup("G1", GroupBag("G1")));
            CProperties bag;
            EXPECT_TRUE(m_tree.GetLogicalGroupProperties(LONG{1}, bag));
            EXPECT_TRUE(m_tree.GetLogicalGroupSize("G1") == 2);
            EXPECT_TRUE(m_tree.GetComputerSize("G0", "PC0") == 3);
            m_tree.GetTaskGroupSize("G1", "PC0", "M0", "OnTrue");
        }
    });
    // The console authorizing requests and a page editing accounts. Digests are slow to make and to
    // check wrong: one is made here, and wrong passwords are tried now and then.
    const std::string digest = service::MakePasswordDigest("pw");
    threads.emplace_back([&] {
        for (int i = 0; i < kIterations; ++i, platform::Sleep(kPauseMs)) {
            CAccountRecord user;
            user.GetProperties().SetStringProperty("Name", "user" + std::to_string(i % 5));
            user.GetProperties().SetStringProperty("Password", i % 50 == 0 ? platform::Md5Hex("pw") : digest);
            EXPECT_TRUE(m_tree.SetUser(user));
            LONG rights = -1;
            EXPECT_TRUE(m_tree.Authorize("PAdmin", "admin", rights) && rights == 2);
            EXPECT_TRUE(m_tree.Authorize("user" + std::to_string(i % 5), "pw", rights) && rights == 0);
            CAccountRecord copy;
            EXPECT_TRUE(m_tree.GetUser(LONG{0}, copy));
            if (i % 3 == 0)
                m_tree.DelUser("user" + std::to_string((i + 1) % 5));
        }
    });
    IAuthorizationObj* console = m_tree.GetAuthorizationObject();
    threads.emplace_back([&] {
        for (int i = 0; i < kIterations; ++i, platform::Sleep(kPauseMs)) {
            int32_t rights = 0;
            EXPECT_TRUE(console->AuthorizeUser("PAdmin", "admin", rights) == 1);
            if (i % 20 == 0) {
                EXPECT_TRUE(console->AuthorizeUser("PAdmin", "wrong", rights) == 0);
            }
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_GE(RunsOf("busy", 1), 1u); // the monitors kept checking
    EXPECT_EQ(m_tree.GetComputerIndex("G1", "PC1"), 1);
    EXPECT_EQ(m_tree.GetLogicalGroupCount(), 2);
    EXPECT_TRUE(m_tree.SaveSettings());
}

} // namespace
