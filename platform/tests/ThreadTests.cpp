/*
 * Checks that a thread's handle is signalled only after its function has returned and been
 * destroyed. It also checks that threads carry their given name and their own id, that an escaping
 * exception ends just that thread, and that many threads enlarge a per-process futex table where
 * the kernel has one. The critical section is checked for re-entry by its owner and for keeping
 * other threads out.
 */
#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <vector>

using namespace platform;

namespace {
// Upper bound in milliseconds for waits that should end promptly, so a broken wait fails the test
// instead of hanging it.
constexpr DWORD kGenerous = 20000;
}

TEST(Thread_, HandleIsSignalledOnlyWhenTheFunctionHasReturned)
{
    Handle release = CreateEvent(ResetMode::Manual);
    std::atomic<bool> done{false};
    Handle thread = CreateThread("worker", [&] {
        WaitForSingleObject(release, kInfinite);
        done = true;
    });
    ASSERT_NE(thread, kNullHandle);
    // The worker is still blocked on release, so a 20 ms wait must time out.
    EXPECT_EQ(WaitForSingleObject(thread, 20), kWaitTimeout);
    SetEvent(release);
    ASSERT_EQ(WaitForSingleObject(thread, kGenerous), kWaitObject0);
    EXPECT_TRUE(done);
    EXPECT_EQ(WaitForSingleObject(thread, 0), kWaitObject0) << "stays signalled";
    CloseHandle(thread);
    CloseHandle(release);
}

TEST(Thread_, FunctionIsDestroyedBeforeTheHandleIsSignalled)
{
    // A module may be unloaded as soon as its thread's handle is signalled: nothing of the
    // function (its captures' destructors are the module's code) may run after that.
    struct Guard
    {
        std::shared_ptr<std::atomic<bool>> destroyed;
        ~Guard()
        {
            // The delay widens the window: if the handle were signalled before this destructor
            // finished, the main thread would read destroyed as false.
            Sleep(100);
            *destroyed = true;
        }
    };
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    auto guard = std::make_shared<Guard>();
    guard->destroyed = destroyed;
    // The lambda holds the only remaining reference to the Guard, so destroying the function runs
    // ~Guard on the worker.
    Handle thread = CreateThread("worker", [guard = std::move(guard)] {});
    ASSERT_EQ(WaitForSingleObject(thread, kGenerous), kWaitObject0);
    EXPECT_TRUE(*destroyed);
    CloseHandle(thread);
}

TEST(Thread_, RunsNamedWithItsOwnId)
{
    DWORD announcedId = 0;
    DWORD seenId = 0;
    std::string seenName;
    char osName[16] = {};
    Handle thread = CreateThread(
        "Monitor Interface",
        [&] {
            seenId = GetCurrentThreadId();
            seenName = GetCurrentThreadName();
            pthread_getname_np(pthread_self(), osName, sizeof osName);
        },
        &announcedId);
    ASSERT_EQ(WaitForSingleObject(thread, kGenerous), kWaitObject0);
    CloseHandle(thread);
    EXPECT_EQ(seenId, announcedId);
    EXPECT_NE(seenId, GetCurrentThreadId());
    EXPECT_NE(seenId, 0u);
    EXPECT_EQ(seenName, "Monitor Interface");
    EXPECT_STREQ(osName, "Monitor Interfa") << "the kernel keeps 15 bytes";
}

TEST(Thread_, EscapingExceptionEndsOnlyThatThread)
{
    // Passing means the process survives the throw and the handle still becomes signalled.
    Handle thread = CreateThread("thrower", [] { throw std::runtime_error("boom"); });
    EXPECT_EQ(WaitForSingleObject(thread, kGenerous), kWaitObject0);
    CloseHandle(thread);
}

TEST(Thread_, ManyThreadsGrowTheProcessFutexTable)
{
    // Where the kernel gives each process its own futex table it sizes it by CPUs alone; with
    // thousands of blocked threads every wake would scan long buckets. CreateThread grows it.
    constexpr int kPrFutexHash = 78;
    constexpr int kPrFutexHashGetSlots = 2;
    if (prctl(kPrFutexHash, kPrFutexHashGetSlots, 0, 0, 0) < 0)
        GTEST_SKIP() << "this kernel has one futex table for all processes";
    constexpr int kThreads = 300;
    Handle release = CreateEvent(ResetMode::Manual);
    std::vector<Handle> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.push_back(CreateThread("blocked", [release] { WaitForSingleObject(release, kInfinite); }));
    // The kernel may switch tables a moment after the request.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerous);
    int slots = 0;
    // Polls until the table has at least two slots per thread (600 for 300 threads) or the
    // deadline passes.
    while ((slots = prctl(kPrFutexHash, kPrFutexHashGetSlots, 0, 0, 0)) < 2 * kThreads &&
           std::chrono::steady_clock::now() < giveUp)
        Sleep(10);
    EXPECT_GE(slots, 2 * kThreads);
    SetEvent(release);
    for (Handle t : threads) {
        EXPECT_EQ(WaitForSingleObject(t, kGenerous), kWaitObject0);
        CloseHandle(t);
    }
    CloseHandle(release);
}

TEST(CriticalSection_, IsRecursiveAndExcludesOtherThreads)
{
    CriticalSection section;
    CriticalSectionLock outer(section);
    {
        CriticalSectionLock inner(section); // the owner may enter again
    }
    // Starting at -1 tells a contender that never ran apart from one whose TryEnter returned
    // FALSE.
    std::atomic<int> otherGotIt{-1};
    Handle thread = CreateThread("contender", [&] {
        otherGotIt = section.TryEnter();
        // Leaving only after a successful entry keeps the section's entry count balanced.
        if (otherGotIt)
            section.Leave();
    });
    WaitForSingleObject(thread, kGenerous);
    CloseHandle(thread);
    EXPECT_EQ(otherGotIt.load(), FALSE) << "still held once after the inner guard";
}

TEST(CriticalSection_, SerialisesIncrementsFromSeveralThreads)
{
    CriticalSection section;
    // The counter is a plain long, so reaching 4 × 10000 = 40000 depends on the section keeping
    // the increments apart.
    long counter = 0;
    Handle threads[4];
    for (Handle& t : threads) {
        t = CreateThread("adder", [&] {
            for (int i = 0; i < 10000; ++i) {
                CriticalSectionLock lock(section);
                ++counter;
            }
        });
    }
    // The adders capture locals by reference, so all of them are waited for before the frame ends.
    for (Handle t : threads) {
        EXPECT_EQ(WaitForSingleObject(t, kGenerous), kWaitObject0);
        CloseHandle(t);
    }
    EXPECT_EQ(counter, 40000);
}
