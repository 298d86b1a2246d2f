/*
 * Tests for CWorkerThread, which runs a loop on its own thread that waits on its stop event and on
 * the registered handles, then calls the handler of whichever handle is signalled. TestWorker
 * registers its trigger inside Run before entering the base loop, so every Start registers the
 * trigger again. It records each call and exit in atomics, because the worker thread writes them
 * while the test thread reads them. The tests cover Start, Stop and SignalStop, a handler removing
 * itself, restarting, Stop giving up while a handler blocks, the destructor waiting for a busy
 * handler, closed handles and handlers that throw.
 */
#include "foundation/WorkerThread.h"
#include "platform/Event.h"
#include "platform/Thread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace platform;

namespace {

// A bound in milliseconds for waits that should succeed quickly, so that a hung thread fails the
// test instead of blocking the test run.
constexpr DWORD kGenerous = 20000;

// Registers its trigger in Run, as the system's threads do, and counts what happens.
class TestWorker : public CWorkerThread
{
public:
    TestWorker() : CWorkerThread("TestWorker")
    {
        // Auto-reset events, so each SetEvent releases exactly one wait and one handler call.
        m_trigger = CreateEvent(ResetMode::Auto);
        m_handled = CreateEvent(ResetMode::Auto);
    }
    ~TestWorker() override
    {
        // The destructor waits for the thread to end before closing the events, so the handler
        // never signals a closed handle.
        Stop();
        WaitForSingleObject(GetThreadHandle(), kGenerous);
        CloseHandle(m_trigger);
        CloseHandle(m_handled);
    }

    void Run() override
    {
        // Registration happens on each run before the base loop starts waiting. m_runReturned is
        // set only after that loop returns.
        AddWaitHandle(m_trigger, &TestWorker::OnTrigger);
        CWorkerThread::Run();
        m_runReturned = true;
    }
    void OnExit() override { ++m_exits; }

    void OnTrigger()
    {
        m_threadId = GetCurrentThreadId();
        m_threadName = GetCurrentThreadName();
        ++m_calls;
        // The handler removes its own handle while running; the tests show that the next wait no
        // longer includes it.
        if (m_removeSelf)
            RemoveWaitHandle(m_trigger);
        // Set last, so when Trigger's wait returns, the counters and thread details are already
        // written.
        SetEvent(m_handled);
    }

    // Signals the trigger and waits until the handler has run.
    bool Trigger()
    {
        SetEvent(m_trigger);
        return WaitForSingleObject(m_handled, kGenerous) == kWaitObject0;
    }

    Handle m_trigger;
    Handle m_handled;
    std::atomic<int> m_calls{0};
    std::atomic<int> m_exits{0};
    std::atomic<bool> m_runReturned{false};
    std::atomic<bool> m_removeSelf{false};
    std::atomic<DWORD> m_threadId{0};
    std::string m_threadName;
};

} // namespace

TEST(WorkerThread_, SleepsUntilStopAndEndsCleanly)
{
    TestWorker worker;
    EXPECT_FALSE(worker.IsRunning());
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_EQ(worker.GetName(), "TestWorker");
    // Stop waits for the thread, so by the time it returns, Run has returned and OnExit has run
    // exactly once.
    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(worker.m_runReturned);
    EXPECT_EQ(worker.m_exits.load(), 1);
    EXPECT_TRUE(worker.Stop()) << "no thread left: nothing to wait for";
}

TEST(WorkerThread_, SignalStopEndsTheThreadWithoutWaitingForIt)
{
    TestWorker worker;
    worker.SignalStop(); // no thread yet: nothing happens
    ASSERT_TRUE(worker.Start());
    // SignalStop only signals the stop event, so the test waits on the thread handle itself.
    worker.SignalStop();
    ASSERT_EQ(WaitForSingleObject(worker.GetThreadHandle(), kGenerous), kWaitObject0);
    EXPECT_TRUE(worker.m_runReturned);
    worker.SignalStop(); // the thread has gone and closed its event
    EXPECT_TRUE(worker.Stop());
}

TEST(WorkerThread_, RunsTheHandlerOnItsOwnThreadEachTimeTheHandleIsSignalled)
{
    TestWorker worker;
    ASSERT_TRUE(worker.Start());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(worker.Trigger()) << i;
    EXPECT_EQ(worker.m_calls.load(), 3);
    // A different thread id and the worker's own name show that the handler ran on the worker
    // thread.
    EXPECT_NE(worker.m_threadId.load(), GetCurrentThreadId());
    EXPECT_EQ(worker.m_threadName, "TestWorker");

    // A handler may unregister itself; the next wait no longer includes its handle.
    worker.m_removeSelf = true;
    ASSERT_TRUE(worker.Trigger());
    // The handle is no longer watched, so this signal goes unhandled for 100 ms and the call count
    // stays at 4.
    SetEvent(worker.m_trigger);
    EXPECT_EQ(WaitForSingleObject(worker.m_handled, 100), kWaitTimeout);
    EXPECT_EQ(worker.m_calls.load(), 4);
    EXPECT_TRUE(worker.Stop());
}

TEST(WorkerThread_, CanBeStartedAgainAfterItEnded_ButNotTwiceAtOnce)
{
    TestWorker worker;
    ASSERT_TRUE(worker.Start());
    // A second Start while the thread is running fails. After Stop it succeeds again, and OnExit
    // counts one exit per run.
    EXPECT_FALSE(worker.Start());
    ASSERT_TRUE(worker.Stop());
    ASSERT_TRUE(worker.Start()) << "handlers are registered again by Run";
    EXPECT_TRUE(worker.Trigger());
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(worker.m_exits.load(), 2);
}

TEST(WorkerThread_, StopGivesUpAfter500msWhileAHandlerRuns_AndTheThreadEndsAfterIt)
{
    CWorkerThread worker("Busy");
    Handle trigger = CreateEvent(ResetMode::Auto);
    Handle entered = CreateEvent(ResetMode::Manual);
    Handle release = CreateEvent(ResetMode::Manual);
    std::atomic<bool> finished{false};
    worker.AddWaitHandle(trigger, [&] {
        SetEvent(entered);
        WaitForSingleObject(release, kInfinite);
        finished = true;
    });
    ASSERT_TRUE(worker.Start());
    SetEvent(trigger);
    ASSERT_EQ(WaitForSingleObject(entered, kGenerous), kWaitObject0);

    // The handler is blocked on release, so Stop gives up and returns false, but the thread is
    // still running.
    EXPECT_FALSE(worker.Stop());
    EXPECT_FALSE(worker.IsRunning()) << "the running flag drops when Stop gives up";
    Handle thread = worker.GetThreadHandle();
    EXPECT_EQ(WaitForSingleObject(thread, 0), kWaitTimeout) << "the thread still runs";

    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(thread, kGenerous), kWaitObject0) << "it ends when the handler returns";
    EXPECT_TRUE(finished);
    // Once the thread has ended, Stop has nothing left to wait for and returns true.
    EXPECT_TRUE(worker.Stop());
    for (Handle h : {trigger, entered, release})
        CloseHandle(h);
}

TEST(WorkerThread_, DestroyingTheObjectWaitsForABusyHandler)
{
    Handle trigger = CreateEvent(ResetMode::Auto);
    Handle entered = CreateEvent(ResetMode::Manual);
    Handle release = CreateEvent(ResetMode::Manual);
    std::atomic<bool> finished{false};
    auto worker = std::make_unique<CWorkerThread>("Busy");
    worker->AddWaitHandle(trigger, [&] {
        SetEvent(entered);
        WaitForSingleObject(release, kInfinite);
        finished = true;
    });
    ASSERT_TRUE(worker->Start());
    SetEvent(trigger);
    ASSERT_EQ(WaitForSingleObject(entered, kGenerous), kWaitObject0);
    ASSERT_FALSE(worker->Stop());

    Handle releaser = CreateThread("releaser", [&] {
        Sleep(50); // lets the destructor start waiting; correctness does not depend on it
        SetEvent(release);
    });
    // Destroying the worker blocks until the releaser lets the handler finish, so finished is
    // already true when reset returns.
    worker.reset();
    EXPECT_TRUE(finished) << "the destructor returned only after the handler";
    WaitForSingleObject(releaser, kGenerous);
    for (Handle h : {trigger, entered, release, releaser})
        CloseHandle(h);
}

TEST(WorkerThread_, AHandleClosedWhileRegisteredDoesNotJamTheLoop)
{
    CWorkerThread worker("Closed");
    Handle doomed = CreateEvent(ResetMode::Manual);
    // The handle is closed before Start. The loop must still react to its stop event.
    worker.AddWaitHandle(doomed, [] {});
    CloseHandle(doomed);
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Stop()) << "the loop still sees its stop event";
}

TEST(WorkerThread_, AnExceptionFromAHandlerEndsTheLoopThroughOnExit)
{
    TestWorker worker;
    worker.m_removeSelf = false;
    Handle thrower = CreateEvent(ResetMode::Manual);
    // Registered before Start: the thread is not running yet.
    worker.AddWaitHandle(thrower, [] { throw std::runtime_error("handler failed"); });
    ASSERT_TRUE(worker.Start());
    SetEvent(thrower);
    ASSERT_EQ(WaitForSingleObject(worker.GetThreadHandle(), kGenerous), kWaitObject0);
    EXPECT_EQ(worker.m_exits.load(), 1);
    EXPECT_FALSE(worker.IsRunning());
    CloseHandle(thrower);
}
