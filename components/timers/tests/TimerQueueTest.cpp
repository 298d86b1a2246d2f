#include "TimerQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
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
    queue.Add(3, 50ms); // re-armed earlier: the one-hour entry is stale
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
    std::this_thread::sleep_for(50ms); // room for a wrong firing
    {
        std::lock_guard guard(recorder.lock);
        EXPECT_TRUE(recorder.fired.empty());
    }
    queue.Start();
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.fired.front(), 7);
}

} // namespace

TEST(TimerQueue, FiresOutsideItsLockAndRemovedOrRearmedTimersNeverFireAfterwards)
{
    // The first fire of a burst holds the burst until another thread has removed (or re-armed for
    // later) the other timers: that thread must get through (fires do not hold the queue's lock),
    // and no timer may fire after Remove returned (its owner closes the handle next) or at the
    // deadline it had before it was re-armed.
    constexpr int kTimers = 500;
    std::mutex lock;
    std::condition_variable changed;
    std::optional<TimerQueue::Key> first;
    bool removalsDone = false;
    bool firstDone = false;
    bool heldUntilRemoved = false;
    std::vector<TimerQueue::Key> removed;
    int fired = 0;
    int firedAfterRemove = 0;
    TimerQueue queue([&](TimerQueue::Key key) {
        std::unique_lock guard(lock);
        ++fired;
        if (std::find(removed.begin(), removed.end(), key) != removed.end())
            ++firedAfterRemove;
        if (first)
            return;
        first = key;
        changed.notify_all();
        heldUntilRemoved = changed.wait_for(guard, 30s, [&] { return removalsDone; });
        firstDone = true;
        changed.notify_all();
    });
    for (TimerQueue::Key key = 0; key < kTimers; ++key)
        queue.Add(key, 20ms);
    TimerQueue::Key firstKey;
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 30s, [&] { return first.has_value(); }));
        firstKey = *first;
    }
    const TimerQueue::Key rearmed = (firstKey + 1) % kTimers;
    int stillArmed = 0;
    for (TimerQueue::Key key = 0; key < kTimers; ++key) {
        if (key == firstKey)
            continue;
        if (key == rearmed) {
            queue.Add(key, 1h);
            continue;
        }
        if (queue.Remove(key))
            ++stillArmed;
        std::lock_guard guard(lock);
        removed.push_back(key);
    }
    {
        std::unique_lock guard(lock);
        removalsDone = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(guard, 30s, [&] { return firstDone; }));
    }
    queue.Stop(); // the rest of the burst has been fired when the thread has ended
    EXPECT_TRUE(heldUntilRemoved) << "Remove was held up by a fire of another timer";
    EXPECT_EQ(stillArmed, kTimers - 2) << "the burst waited for its first fire, so no other timer had fired";
    EXPECT_EQ(firedAfterRemove, 0);
    EXPECT_EQ(fired, 1) << "the re-armed timer waits for its new deadline";
    EXPECT_TRUE(queue.Contains(rearmed));
}
