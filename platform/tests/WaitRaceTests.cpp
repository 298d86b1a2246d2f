// Waits racing signals, time-outs, closes and re-armed timers. Each test states what must hold
// however the threads interleave, and repeats the race so that a wrong interleaving shows.
#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/Thread.h"
#include "platform/WaitableTimer.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

constexpr DWORD kGenerous = 20000; // waits that must succeed; only reached if the code is broken

struct Handles
{
    std::vector<Handle> m_list;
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

bool IsSignalled(Handle h)
{
    return WaitForSingleObject(h, 0) == kWaitObject0;
}

pid_t CurrentTid()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

bool IsAsleep(pid_t tid)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto paren = stat.rfind(')'); // the name may hold spaces and parentheses
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S';
}

// A thread that runs one wait and reports its result and its kernel thread id.
struct WaitingThread
{
    std::atomic<pid_t> m_tid{0};
    std::atomic<DWORD> m_result{12345};
    Handle m_thread = kNullHandle;

    WaitingThread(std::vector<Handle> waitFor, DWORD milliseconds)
    {
        m_thread = CreateThread("waiter", [this, waitFor, milliseconds] {
            m_tid = CurrentTid();
            m_result = WaitForMultipleObjects(waitFor, milliseconds);
        });
    }
    ~WaitingThread()
    {
        WaitForSingleObject(m_thread, kGenerous);
        CloseHandle(m_thread);
    }
    // True once the thread sleeps in the kernel (it has nothing to block on but its wait, so it
    // sleeps inside the wait) or has finished.
    bool WaitUntilBlocked()
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerous);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (IsSignalled(m_thread) || (m_tid != 0 && IsAsleep(m_tid)))
                return true;
            Sleep(1);
        }
        return false;
    }
    DWORD Finish()
    {
        EXPECT_EQ(WaitForSingleObject(m_thread, kGenerous), kWaitObject0);
        return m_result;
    }
};

} // namespace

TEST(WaitRace_, AutoResetEventReleasesExactlyOneOfSeveralWaitersPerSet)
{
    constexpr int kWaiters = 4;
    constexpr int kRounds = 2000;
    Handles handles;
    Handle stop = handles.Add(CreateEvent(ResetMode::Manual));
    Handle event = handles.Add(CreateEvent(ResetMode::Auto));
    Handle released = handles.Add(CreateEvent(ResetMode::Auto));
    std::atomic<int> count{0};
    std::atomic<int> failures{0};
    std::vector<Handle> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.push_back(handles.Add(CreateThread("waiter", [&] {
            const Handle list[] = {stop, event};
            for (;;) {
                const DWORD result = WaitForMultipleObjects(2, list, kGenerous);
                if (result == kWaitObject0)
                    return;
                if (result != kWaitObject0 + 1) {
                    ++failures;
                    return;
                }
                ++count;
                SetEvent(released);
            }
        })));
    }
    for (int round = 0; round < kRounds; ++round) {
        SetEvent(event);
        ASSERT_EQ(WaitForSingleObject(released, kGenerous), kWaitObject0) << "round " << round;
    }
    SetEvent(stop);
    for (Handle t : threads)
        ASSERT_EQ(WaitForSingleObject(t, kGenerous), kWaitObject0);
    EXPECT_EQ(count.load(), kRounds) << "each set released exactly one waiter";
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(IsSignalled(event)) << "every signal was consumed";
}

TEST(WaitRace_, TwoObjectsSignalledAtOnceSatisfyOneWaitWithOneOfThem)
{
    struct Row
    {
        ResetMode first;
        ResetMode second;
    } rows[] = {
        {ResetMode::Auto, ResetMode::Auto},
        {ResetMode::Manual, ResetMode::Auto},
        {ResetMode::Auto, ResetMode::Manual},
    };
    constexpr int kRounds = 300;
    // Unsignalled objects between the two stretch the time the wait spends registering, so the
    // signals also land while it is half registered.
    constexpr std::size_t kBetween = 1000;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "first " << (row.first == ResetMode::Auto ? "auto" : "manual") << ", second "
                     << (row.second == ResetMode::Auto ? "auto" : "manual"));
        Handles handles;
        std::vector<Handle> list{handles.Add(CreateEvent(row.first))};
        for (std::size_t i = 0; i < kBetween; ++i)
            list.push_back(handles.Add(CreateEvent(ResetMode::Manual)));
        list.push_back(handles.Add(CreateEvent(row.second)));
        const Handle first = list.front();
        const Handle second = list.back();
        Handle startWaiter = handles.Add(CreateEvent(ResetMode::Auto));
        Handle startSetter = handles.Add(CreateEvent(ResetMode::Auto));
        Handle waiterDone = handles.Add(CreateEvent(ResetMode::Auto));
        Handle setterDone = handles.Add(CreateEvent(ResetMode::Auto));
        std::vector<DWORD> results(kRounds, 12345);
        std::atomic<int> waitingInRound{-1};
        // The longest wait that found the last object already signalled: about the time a wait
        // takes to look up and register everything.
        std::atomic<long> longestWaitNs{0};
        Handle waiter = handles.Add(CreateThread("waiter", [&] {
            for (int round = 0; round < kRounds; ++round) {
                WaitForSingleObject(startWaiter, kInfinite);
                waitingInRound = round;
                const auto start = std::chrono::steady_clock::now();
                results[round] = WaitForMultipleObjects(list, kGenerous);
                const long took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
                if (round % 2 == 0 && took > longestWaitNs)
                    longestWaitNs = took;
                SetEvent(waiterDone);
            }
        }));
        Handle setter = handles.Add(CreateThread("setter", [&] {
            for (int round = 0; round < kRounds; ++round) {
                WaitForSingleObject(startSetter, kInfinite);
                while (waitingInRound != round)
                    std::this_thread::yield();
                // A varying share of a whole wait's length after it started, so the signal lands
                // before, during and after its registration.
                const auto until = std::chrono::steady_clock::now() +
                                   std::chrono::nanoseconds(longestWaitNs * (round % 20) / 16);
                while (std::chrono::steady_clock::now() < until) {
                }
                SetEvent(first);
                if (round % 2 == 1)
                    SetEvent(second);
                SetEvent(setterDone);
            }
        }));
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            if (round % 2 == 0)
                SetEvent(second);
            SetEvent(startSetter);
            SetEvent(startWaiter);
            ASSERT_EQ(WaitForSingleObject(waiterDone, kGenerous), kWaitObject0);
            ASSERT_EQ(WaitForSingleObject(setterDone, kGenerous), kWaitObject0);
            const DWORD index = results[round] - kWaitObject0;
            ASSERT_TRUE(index == 0 || index == list.size() - 1) << results[round];
            const bool firstEnded = index == 0;
            const ResetMode endedMode = firstEnded ? row.first : row.second;
            EXPECT_EQ(IsSignalled(firstEnded ? first : second), endedMode == ResetMode::Manual)
                << "the object that ended the wait gave up its signal only if auto-reset";
            EXPECT_TRUE(IsSignalled(firstEnded ? second : first)) << "the other object kept its signal";
            ResetEvent(first);
            ResetEvent(second);
        }
        EXPECT_EQ(WaitForSingleObject(waiter, kGenerous), kWaitObject0);
        EXPECT_EQ(WaitForSingleObject(setter, kGenerous), kWaitObject0);
    }
}

TEST(WaitRace_, TimeOutsRacingSignalsNeitherLoseNorDuplicateTheSignal)
{
    // An auto-reset event used as a lock: one token passes between threads whose short time-outs
    // keep running out just as the holder hands it on. A time-out that swallowed a signal would
    // lose the token; a signal taken by two waits would let two threads hold it.
    constexpr int kThreads = 4;
    constexpr int kAcquisitions = 300;
    Handles handles;
    Handle token = handles.Add(CreateEvent(ResetMode::Auto, InitialState::Signalled));
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> timeouts{0};
    std::atomic<int> failures{0};
    std::vector<Handle> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(handles.Add(CreateThread("token", [&, t] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerous);
            for (int acquired = 0; acquired < kAcquisitions;) {
                const DWORD result = WaitForSingleObject(token, static_cast<DWORD>(acquired + t) % 2);
                if (result == kWaitTimeout) {
                    ++timeouts;
                    if (std::chrono::steady_clock::now() > giveUp) {
                        ++failures; // the token is gone
                        return;
                    }
                    continue;
                }
                if (result != kWaitObject0) {
                    ++failures;
                    return;
                }
                if (holders.fetch_add(1) != 0)
                    ++overlaps;
                // Holding it over a time-out now and then makes the others give up just as it comes back.
                if ((acquired + t) % 4 == 0)
                    Sleep(1);
                holders.fetch_sub(1);
                ++acquired;
                SetEvent(token);
            }
        })));
    }
    for (Handle t : threads)
        ASSERT_EQ(WaitForSingleObject(t, 2 * kGenerous), kWaitObject0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(overlaps.load(), 0) << "one signal released two waits";
    EXPECT_TRUE(IsSignalled(token)) << "the token survived " << timeouts.load() << " time-outs";
}

TEST(WaitRace_, SignalReleasesEveryBlockedWaiterOfAManualResetEventOrAThread)
{
    struct Row
    {
        const char* kind;
        std::function<Handle(Handle release)> make;
        std::function<void(Handle object, Handle release)> signal;
    } rows[] = {
        {"manual-reset event", [](Handle) { return CreateEvent(ResetMode::Manual); },
         [](Handle object, Handle) { SetEvent(object); }},
        {"thread",
         [](Handle release) {
             return CreateThread("ending", [release] { WaitForSingleObject(release, kInfinite); });
         },
         [](Handle, Handle release) { SetEvent(release); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        Handles handles;
        Handle release = handles.Add(CreateEvent(ResetMode::Manual));
        Handle object = handles.Add(row.make(release));
        Handle other = handles.Add(CreateEvent(ResetMode::Auto));
        std::vector<std::unique_ptr<WaitingThread>> waiters;
        for (int i = 0; i < 6; ++i) {
            // Half of them wait for any of two objects, with the signalled one second.
            std::vector<Handle> list{object};
            if (i % 2 == 1)
                list.insert(list.begin(), other);
            waiters.push_back(std::make_unique<WaitingThread>(list, kGenerous));
        }
        for (auto& waiter : waiters)
            ASSERT_TRUE(waiter->WaitUntilBlocked());
        row.signal(object, release);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(waiters[i]->Finish(), kWaitObject0 + (i % 2)) << "waiter " << i;
        EXPECT_TRUE(IsSignalled(object)) << "stays signalled";
        EXPECT_FALSE(IsSignalled(other));
    }
}

TEST(WaitRace_, HandlesClosedWhileSetAndWaitedOnFailCleanly)
{
    // Events are replaced (closed and created again) while other threads set and wait on them.
    // A wait may fail for a handle closed before it started, never hang or end twice on one set.
    constexpr int kRounds = 2000;
    constexpr int kWaiters = 3;
    std::atomic<Handle> current{CreateEvent(ResetMode::Auto)};
    std::atomic<bool> stop{false};
    std::atomic<long> sets{0};
    std::atomic<long> successes{0};
    std::atomic<long> unexpected{0};
    Handles handles;
    std::vector<Handle> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.push_back(handles.Add(CreateThread("waiter", [&] {
            while (!stop) {
                const DWORD result = WaitForSingleObject(current.load(), 1);
                if (result == kWaitObject0)
                    ++successes;
                else if (result != kWaitTimeout && result != kWaitFailed)
                    ++unexpected;
            }
        })));
    }
    threads.push_back(handles.Add(CreateThread("setter", [&] {
        while (!stop) {
            // Counted before the set so that a wait it ends is never counted first.
            ++sets;
            if (!SetEvent(current.load()))
                --sets;
        }
    })));
    for (int round = 0; round < kRounds; ++round) {
        const Handle replaced = current.exchange(CreateEvent(ResetMode::Auto));
        ASSERT_TRUE(CloseHandle(replaced));
    }
    stop = true;
    for (Handle t : threads)
        ASSERT_EQ(WaitForSingleObject(t, kGenerous), kWaitObject0);
    CloseHandle(current.load());
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_LE(successes.load(), sets.load()) << "one set ended two waits";
}

TEST(WaitRace_, ObjectEndsAWaitAfterItsHandleWasClosedDuringIt)
{
    // A timer falls due and a thread ends by themselves, so nothing needs the closed handle.
    struct Row
    {
        const char* kind;
        std::function<Handle(Handle release)> make;
        bool setRelease;
    } rows[] = {
        {"timer",
         [](Handle) {
             Handle timer = CreateWaitableTimer(ResetMode::Auto);
             SetWaitableTimer(timer, 100);
             return timer;
         },
         false},
        {"thread",
         [](Handle release) {
             return CreateThread("ending", [release] { WaitForSingleObject(release, kInfinite); });
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        Handles handles;
        Handle release = handles.Add(CreateEvent(ResetMode::Manual));
        Handle other = handles.Add(CreateEvent(ResetMode::Manual));
        Handle object = row.make(release);
        WaitingThread waiter({other, object}, kGenerous);
        ASSERT_TRUE(waiter.WaitUntilBlocked());
        ASSERT_TRUE(CloseHandle(object));
        EXPECT_FALSE(IsValidHandle(object));
        if (row.setRelease)
            SetEvent(release);
        EXPECT_EQ(waiter.Finish(), kWaitObject0 + 1);
    }
}

TEST(WaitRace_, ClosedHandleLeavesTheWaitToItsOtherObjects)
{
    Handles handles;
    Handle closed = CreateEvent(ResetMode::Auto);
    Handle other = handles.Add(CreateEvent(ResetMode::Auto));
    WaitingThread waiter({closed, other}, kGenerous);
    ASSERT_TRUE(waiter.WaitUntilBlocked());
    ASSERT_TRUE(CloseHandle(closed));
    EXPECT_FALSE(SetEvent(closed));
    SetEvent(other);
    EXPECT_EQ(waiter.Finish(), kWaitObject0 + 1);
    EXPECT_FALSE(IsSignalled(other)) << "consumed by the wait";
}

TEST(WaitRace_, TimerArmedSoonerWakesAWaitAlreadyBlockedOnIt)
{
    Handles handles;
    Handle timer = handles.Add(CreateWaitableTimer(ResetMode::Manual));
    ASSERT_TRUE(SetWaitableTimer(timer, 10 * kGenerous));
    // Times out long before the first due time: only the re-arming can end this wait.
    WaitingThread waiter({timer}, kGenerous);
    ASSERT_TRUE(waiter.WaitUntilBlocked());
    ASSERT_TRUE(SetWaitableTimer(timer, 10));
    EXPECT_EQ(waiter.Finish(), kWaitObject0);
}
