#include "TimerQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using timers::TimerQueue;

// Records fired keys; waits with a generous limit so a loaded machine does not fail the test.
struct Recorder
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<TimerQueue::Key> fired;

    void Fire(TimerQueue::Key key)
    {
        std::lock_guard guard(lock);
        fired.push_back(key);
        changed.notify_all();
    }
    bool WaitFor(std::size_t count)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 30s, [&] { return fired.size() >= count; });
    }
};

TEST(TimerQueue, FiresInDeadlineOrderNotAddOrder)
{
    Recorder recorder;
    TimerQueue queue([&](TimerQueue::Key key) { recorder.Fire(key); });
    queue.Add(3, 300ms);
    queue.Add(1, 0ms);
    queue.Add(2, 150ms);
    ASSERT_TRUE(recorder.WaitFor(3));
    EXPECT_EQ(recorder.fired, (std::vector<TimerQueue::Key>{1, 2, 3}));
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(TimerQueue, RemovedOrRearmedTimersDoNotFireTheirOldDeadline)
{
    Recorder recorder;
    TimerQueue queue([&](TimerQueue::Key key) { recorder.Fire(key); });
    queue.Add(1, 100ms);
    queue.Add(2, 100ms);
    queue.Add(3, 1h);
    EXPECT_TRUE(queue.Remove(1));
    EXPECT_FALSE(queue.Remove(1));
    queue.Add(3, 50ms);  // re-armed earlier: the one-hour entry is stale
    queue.Add(4, 200ms);
    ASSERT_TRUE(recorder.WaitFor(3));
    std::lock_guard guard(recorder.lock);
    EXPECT_EQ(recorder.fired, (std::vector<TimerQueue::Key>{3, 2, 4}));
}

TEST(TimerQueue, ManyChurningTimersKeepOnlyLiveEntries)
{
    Recorder recorder;
    TimerQueue queue([&](TimerQueue::Key key) { recorder.Fire(key); });
    for (int round = 0; round < 50; ++round) {
        for (TimerQueue::Key key = 0; key < 1000; ++key)
            queue.Add(key, 1h);
    }
    EXPECT_EQ(queue.Size(), 1000u);
    for (TimerQueue::Key key = 0; key < 1000; ++key)
        queue.Add(key, 0ms);
    ASSERT_TRUE(recorder.WaitFor(1000));
    EXPECT_EQ(queue.Size(), 0u);
}

} // namespace

namespace {

TEST(TimerQueue, TimersWaitWhileStoppedAndFireAfterStart)
{
    Recorder recorder;
    TimerQueue queue([&](TimerQueue::Key key) { recorder.Fire(key); });
    queue.Start();
    queue.Stop();
    queue.Add(7, 0ms);
    std::this_thread::sleep_for(50ms);  // room for a wrong firing
    {
        std::lock_guard guard(recorder.lock);
        EXPECT_TRUE(recorder.fired.empty());
    }
    queue.Start();
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.fired.front(), 7);
}

} // namespace
