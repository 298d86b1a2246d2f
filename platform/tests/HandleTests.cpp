/*
 * Tests the handle-based wait layer: events, waitable timers and threads as handles,
 * WaitForSingleObject and WaitForMultipleObjects, and LocalEvent, which waits without a handle.
 * Handles collects every handle a test opens and closes them all when it leaves scope, so a failed
 * assertion does not leak them. Threads report back through auto-reset events. Every wait that
 * must succeed gets kGenerous milliseconds, so a broken build fails rather than hangs.
 */
#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/Thread.h"
#include "platform/WaitableTimer.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <vector>

using namespace platform;

namespace {

constexpr DWORD kGenerous = 20000; // waits that must succeed; only reached if the code is broken

// Closes the handles at the end of a test.
struct Handles
{
    std::vector<Handle> m_list;
    // Returns the handle it stored, so creating and registering fit in one expression.
    Handle Add(Handle h)
    {
        m_list.push_back(h);
        return h;
    }
    ~Handles()
    {
        for (Handle h : m_list)
            CloseHandle(h);
    }
};

} // namespace

TEST(Event_, ManualAndAutoResetDifferInWhetherAWaitConsumesTheSignal)
{
    struct Row
    {
        ResetMode mode;
        DWORD secondWait;
    } rows[] = {{ResetMode::Manual, kWaitObject0}, {ResetMode::Auto, kWaitTimeout}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode == ResetMode::Manual ? "manual" : "auto");
        Handles handles;
        Handle event = handles.Add(CreateEvent(row.mode));
        ASSERT_NE(event, kNullHandle);
        ASSERT_NE(event, kInvalidHandleValue);
        EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout);
        EXPECT_TRUE(SetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), kWaitObject0);
        // The second zero-time wait tells the modes apart: a manual-reset event is still
        // signalled, while the first wait already cleared an auto-reset one.
        EXPECT_EQ(WaitForSingleObject(event, 0), row.secondWait);
        // Set again before ResetEvent, so the reset is seen to clear a signalled event in both
        // modes.
        SetEvent(event);
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout);
    }
}

TEST(Event_, CreatedSignalledWhenAsked)
{
    Handles handles;
    Handle event = handles.Add(CreateEvent(ResetMode::Manual, InitialState::Signalled));
    EXPECT_EQ(WaitForSingleObject(event, 0), kWaitObject0);
}

TEST(LocalEvent_, ManualAndAutoResetAsHandleEventsDo)
{
    struct Row
    {
        ResetMode mode;
        bool secondWait;
    } rows[] = {{ResetMode::Manual, true}, {ResetMode::Auto, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode == ResetMode::Manual ? "manual" : "auto");
        LocalEvent event(row.mode, InitialState::NotSignalled);
        EXPECT_FALSE(event.Wait(0));
        event.Set();
        EXPECT_TRUE(event.Wait(0));
        EXPECT_EQ(event.Wait(0), row.secondWait);
        event.Set();
        event.Reset();
        auto start = std::chrono::steady_clock::now();
        // A 30 ms wait on a clear event must not return before that time has passed.
        EXPECT_FALSE(event.Wait(30));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    }
    LocalEvent signalled(ResetMode::Auto, InitialState::Signalled);
    EXPECT_TRUE(signalled.Wait(0));
    EXPECT_FALSE(signalled.Wait(0));
}

TEST(LocalEvent_, AutoResetReleasesOneBlockedWaiterPerSet)
{
    Handles handles;
    LocalEvent event(ResetMode::Auto, InitialState::NotSignalled);
    Handle released = handles.Add(CreateEvent(ResetMode::Auto));
    std::atomic<int> count{0};
    // Each waiter bumps the count and signals released once it gets through, so the main thread
    // can tell how many were let go.
    auto waiter = [&] {
        event.Wait(kInfinite);
        ++count;
        SetEvent(released);
    };
    Handle t1 = handles.Add(CreateThread("waiter1", waiter));
    Handle t2 = handles.Add(CreateThread("waiter2", waiter));

    event.Set();
    // After one Set, exactly one of the two threads has passed; the other stays blocked until the
    // second Set.
    ASSERT_EQ(WaitForSingleObject(released, kGenerous), kWaitObject0);
    EXPECT_EQ(count.load(), 1);
    EXPECT_FALSE(event.Wait(0)) << "the single signal was consumed";

    event.Set();
    const Handle threads[] = {t1, t2};
    for (Handle t : threads)
        EXPECT_EQ(WaitForSingleObject(t, kGenerous), kWaitObject0);
    EXPECT_EQ(count.load(), 2);
}

TEST(Wait_, ReturnsTheLowestSignalledIndex)
{
    Handles handles;
    Handle a = handles.Add(CreateEvent(ResetMode::Manual));
    Handle b = handles.Add(CreateEvent(ResetMode::Auto));
    Handle c = handles.Add(CreateEvent(ResetMode::Manual));
    const Handle list[] = {a, b, c};
    EXPECT_EQ(WaitForMultipleObjects(3, list, 0), kWaitTimeout);
    // c is set before b, yet the lowest signalled index, 1, is returned.
    SetEvent(c);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(3, list, 0), kWaitObject0 + 1);
    // b was auto-reset and is consumed; c stays.
    EXPECT_EQ(WaitForMultipleObjects(3, list, 0), kWaitObject0 + 2);
}

TEST(Wait_, FailsForInvalidHandlesOrAnEmptyList)
{
    Handles handles;
    Handle good = handles.Add(CreateEvent(ResetMode::Manual, InitialState::Signalled));
    // The closed handle keeps its value but no longer names an object, so a second close fails and
    // IsValidHandle is false.
    Handle closed = CreateEvent(ResetMode::Manual);
    ASSERT_TRUE(CloseHandle(closed));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_FALSE(IsValidHandle(closed));
    EXPECT_TRUE(IsValidHandle(good));

    for (Handle bad : {kNullHandle, kInvalidHandleValue, closed}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(WaitForSingleObject(bad, 0), kWaitFailed);
        const Handle list[] = {good, bad};
        EXPECT_EQ(WaitForMultipleObjects(2, list, 0), kWaitFailed) << "a bad handle anywhere fails the wait";
        EXPECT_EQ(WaitForMultipleObjects(2, list, kInfinite), kWaitFailed)
            << "at once, also without a time-out";
        EXPECT_FALSE(SetEvent(bad));
    }
    // An empty list fails instead of timing out.
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, 0), kWaitFailed);
}

TEST(Wait_, TimesOutNoEarlierThanAsked)
{
    Handles handles;
    Handle event = handles.Add(CreateEvent(ResetMode::Manual));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 50), kWaitTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(Wait_, SetFromAnotherThreadWakesABlockedWaiter)
{
    Handles handles;
    Handle event = handles.Add(CreateEvent(ResetMode::Auto));
    Handle ready = handles.Add(CreateEvent(ResetMode::Manual));
    // The setter sets the event only after ready, from a second thread; the main wait must end
    // with that signal whether it blocked before the set or not.
    Handle thread = handles.Add(CreateThread("setter", [&] {
        WaitForSingleObject(ready, kInfinite);
        SetEvent(event);
    }));
    SetEvent(ready);
    EXPECT_EQ(WaitForSingleObject(event, kGenerous), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(thread, kGenerous), kWaitObject0);
}

TEST(Wait_, AutoResetEventReleasesOneWaiterPerSet)
{
    Handles handles;
    Handle event = handles.Add(CreateEvent(ResetMode::Auto));
    Handle released = handles.Add(CreateEvent(ResetMode::Auto));
    std::atomic<int> count{0};
    auto waiter = [&] {
        WaitForSingleObject(event, kInfinite);
        ++count;
        SetEvent(released);
    };
    Handle t1 = handles.Add(CreateThread("waiter1", waiter));
    Handle t2 = handles.Add(CreateThread("waiter2", waiter));

    SetEvent(event);
    ASSERT_EQ(WaitForSingleObject(released, kGenerous), kWaitObject0);
    EXPECT_EQ(count.load(), 1);
    // Once one waiter took the single signal, a zero-time wait finds the event clear.
    EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout) << "the single signal was consumed";

    SetEvent(event);
    const Handle threads[] = {t1, t2};
    for (Handle t : threads)
        EXPECT_EQ(WaitForSingleObject(t, kGenerous), kWaitObject0);
    EXPECT_EQ(count.load(), 2);
}

TEST(Wait_, ClosingAHandleDoesNotBreakAWaitInProgress)
{
    Handles handles;
    // This event stays out of Handles because the test closes it itself while the thread may be
    // waiting on it.
    Handle event = CreateEvent(ResetMode::Manual);
    Handle started = handles.Add(CreateEvent(ResetMode::Manual));
    std::atomic<DWORD> result{12345};
    Handle thread = handles.Add(CreateThread("waiter", [&] {
        SetEvent(started);
        // The 200 ms time-out lets the wait end by itself, whether it started before or after the
        // close.
        result = WaitForSingleObject(event, 200);
    }));
    WaitForSingleObject(started, kGenerous);
    CloseHandle(event);
    ASSERT_EQ(WaitForSingleObject(thread, kGenerous), kWaitObject0);
    // Whether the wait began before or after the close, it ended cleanly.
    EXPECT_TRUE(result == kWaitTimeout || result == kWaitFailed) << result;
}

TEST(WaitableTimer_, SignalsWhenDueAndNotBefore)
{
    Handles handles;
    Handle timer = handles.Add(CreateWaitableTimer(ResetMode::Manual));
    EXPECT_EQ(WaitForSingleObject(timer, 0), kWaitTimeout) << "a new timer is inactive";
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SetWaitableTimer(timer, 30));
    EXPECT_EQ(WaitForSingleObject(timer, kGenerous), kWaitObject0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(WaitForSingleObject(timer, 0), kWaitObject0) << "manual-reset timer stays signalled";

    // Arming the timer again for a minute away drops the signal left from the last expiry.
    SetWaitableTimer(timer, 60000);
    EXPECT_EQ(WaitForSingleObject(timer, 0), kWaitTimeout) << "setting again clears the signal";
    EXPECT_TRUE(CancelWaitableTimer(timer));
    // A null handle is refused.
    EXPECT_FALSE(SetWaitableTimer(kNullHandle, 1));
}

TEST(WaitableTimer_, PeriodicAutoResetTimerFiresRepeatedly)
{
    Handles handles;
    Handle timer = handles.Add(CreateWaitableTimer(ResetMode::Auto));
    Handle other = handles.Add(CreateEvent(ResetMode::Manual));
    // The timer is due in 5 ms and then every 5 ms. Each expiry of the auto-reset timer releases
    // one wait, and the event at index 0 is never set, so index 1 wins each time.
    ASSERT_TRUE(SetWaitableTimer(timer, 5, 5));
    const Handle list[] = {other, timer};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForMultipleObjects(2, list, kGenerous), kWaitObject0 + 1) << "expiry " << i;
    // Cancelled so that it stops firing before Handles closes it.
    CancelWaitableTimer(timer);
}
