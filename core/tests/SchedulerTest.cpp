#include "core/MonitorInterface.h"
#include "core/MonitorScheduler.h"
#include "platform/Thread.h"
#include "support/ScriptedObject.h"
#include "support/TestInstallation.h"
#include "tests/support/Eventually.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::Eventually;

// Notes whether two checks of its monitor ever ran at once, and whether one ran while the
// monitor was stopped (a check under way when Stop returned FALSE may still finish).
class OverlapProbe : public CPellionObjectInterface
{
public:
    explicit OverlapProbe(const std::string& name) : CPellionObjectInterface(name, OBJECT_TYPE_MONITOR) {}
    ENUM_JOB_STATUS PerformJob() override
    {
        if (m_inside.fetch_add(1) != 0)
            m_overlapped = true;
        if (m_mustNotRun)
            m_ranWhileStopped = true;
        std::this_thread::yield();
        ++m_calls;
        m_inside.fetch_sub(1);
        return JOB_STATUS_TRUE;
    }

    std::atomic<int> m_inside{0};
    std::atomic<int> m_calls{0};
    std::atomic<bool> m_overlapped{false};
    std::atomic<bool> m_mustNotRun{false};
    std::atomic<bool> m_ranWhileStopped{false};
};

class Scheduler : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestInstallation::Get().BindComponents(); }
    void TearDown() override { core::MonitorScheduler::Get().SetThreadLimit(0); }
};

// Timer events back to back, checks asked for from another thread, and the monitors stopped and
// started again all the while: one monitor's checks never overlap, and none runs after a Stop
// that said no check runs any more.
TEST_F(Scheduler, StartStopAndCheckNowRacesNeverOverlapChecks)
{
    constexpr int kMonitors = 6;
    std::vector<std::unique_ptr<CMonitorInterface>> monitors;
    std::vector<OverlapProbe*> probes;
    std::vector<ScriptedObject*> tasks;
    for (int i = 0; i < kMonitors; ++i) {
        auto monitor = std::make_unique<CMonitorInterface>("race" + std::to_string(i));
        probes.push_back(new OverlapProbe("probe"));
        tasks.push_back(new ScriptedObject("task", "T", OBJECT_TYPE_TASK));
        ASSERT_TRUE(monitor->SetObject(CMonitorInterface::kFilterGroup, "probe", probes.back()));
        ASSERT_TRUE(monitor->SetObject(CMonitorInterface::kTrueGroup, "task", tasks.back()));
        monitor->GetProperties()->SetLongProperty("TimerValue", 0);
        monitors.push_back(std::move(monitor));
    }
    std::atomic<bool> done{false};
    std::thread asker([&] {
        while (!done) {
            for (auto& monitor : monitors)
                monitor->CheckNow();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < kMonitors; ++i) {
            SCOPED_TRACE("monitor " + std::to_string(i) + ", round " + std::to_string(round));
            CMonitorInterface& monitor = *monitors[static_cast<std::size_t>(i)];
            OverlapProbe& probe = *probes[static_cast<std::size_t>(i)];
            probe.m_mustNotRun = false;
            ASSERT_TRUE(monitor.Start());
            EXPECT_FALSE(monitor.Start()) << "started twice";
            const int calls = probe.m_calls;
            ASSERT_TRUE(Eventually([&] { return probe.m_calls > calls; }));
            if (round % 2 == 0)
                monitor.SignalStop();
            if (!monitor.Stop()) {
                ASSERT_EQ(platform::WaitForSingleObject(monitor.GetThreadHandle(), 30000),
                          platform::kWaitObject0);
            }
            probe.m_mustNotRun = true;
            const int tasksRun = tasks[static_cast<std::size_t>(i)]->Calls();
            EXPECT_FALSE(monitor.CheckNow()) << "a stopped monitor takes no check";
            std::this_thread::yield();
            EXPECT_EQ(tasks[static_cast<std::size_t>(i)]->Calls(), tasksRun)
                << "a task group ran after the stop";
        }
    }
    done = true;
    asker.join();
    platform::Sleep(20);
    for (int i = 0; i < kMonitors; ++i) {
        SCOPED_TRACE("monitor " + std::to_string(i));
        EXPECT_FALSE(probes[static_cast<std::size_t>(i)]->m_overlapped);
        EXPECT_FALSE(probes[static_cast<std::size_t>(i)]->m_ranWhileStopped);
    }
}

// Checks blocked on slow hosts take workers; the pool grows so other monitors keep their pace,
// but never beyond its limit.
TEST_F(Scheduler, BlockedChecksGrowThePoolUpToItsLimit)
{
    constexpr unsigned kLimit = core::MonitorScheduler::kMinThreads + 3;
    core::MonitorScheduler::Get().SetThreadLimit(kLimit);
    std::vector<std::unique_ptr<CMonitorInterface>> slow;
    std::vector<ScriptedObject*> blockers;
    // One blocked check more than the pool has threads at first.
    for (unsigned i = 0; i <= core::MonitorScheduler::kMinThreads; ++i) {
        auto monitor = std::make_unique<CMonitorInterface>("slow" + std::to_string(i));
        blockers.push_back(new ScriptedObject("blocker", "B"));
        monitor->SetObject(CMonitorInterface::kFilterGroup, "blocker", blockers.back());
        monitor->GetProperties()->SetLongProperty("TimerValue", 0);
        ASSERT_TRUE(monitor->Start());
        slow.push_back(std::move(monitor));
    }
    for (ScriptedObject* blocker : blockers)
        ASSERT_TRUE(blocker->WaitUntilBlocked());

    CMonitorInterface quick("quick");
    auto* steady = new ScriptedObject("steady", "T");
    quick.SetObject(CMonitorInterface::kFilterGroup, "steady", steady);
    quick.GetProperties()->SetLongProperty("TimerValue", 0);
    ASSERT_TRUE(quick.Start());
    EXPECT_TRUE(Eventually([&] { return steady->Calls() >= 50; }))
        << "the quick monitor waited for the blocked ones";

    // More blocked checks than the limit allows: the pool stops at the limit.
    for (unsigned i = 0; i < kLimit; ++i) {
        auto monitor = std::make_unique<CMonitorInterface>("slower" + std::to_string(i));
        blockers.push_back(new ScriptedObject("blocker", "B"));
        monitor->SetObject(CMonitorInterface::kFilterGroup, "blocker", blockers.back());
        monitor->GetProperties()->SetLongProperty("TimerValue", 0);
        ASSERT_TRUE(monitor->Start());
        slow.push_back(std::move(monitor));
    }
    // Growth is paced, and slower on a busy machine: wait for the limit, then give it room to overshoot.
    EXPECT_TRUE(Eventually([] { return core::MonitorScheduler::Get().GetStats().threads >= kLimit; }));
    platform::Sleep(100);
    const core::SchedulerStats stats = core::MonitorScheduler::Get().GetStats();
    EXPECT_EQ(stats.threads, kLimit);
    EXPECT_EQ(stats.busyThreads, kLimit);
    EXPECT_GT(stats.ready, 0u);

    quick.Stop();
    for (auto& monitor : slow)
        monitor->SignalStop();
    for (ScriptedObject* blocker : blockers)
        blocker->Release();
    for (auto& monitor : slow) {
        if (!monitor->Stop()) {
            EXPECT_EQ(platform::WaitForSingleObject(monitor->GetThreadHandle(), 30000),
                      platform::kWaitObject0);
        }
    }
    EXPECT_GT(core::MonitorScheduler::Get().GetStats().timerEvents, 50u);
}

} // namespace
