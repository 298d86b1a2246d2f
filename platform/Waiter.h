#pragma once

// One blocked wait on one or more kernel objects, and the futex it sleeps on.
//
// The waiter's state word says whether the wait is still open. Whoever ends the wait claims it
// with one compare-and-swap: a signalling object (with its own lock held) claims it with the
// waiter's index of that object, the waiting thread claims it itself for an object it found
// signalled or for its time-out. Exactly one claim succeeds, so an auto-reset object that wins
// the claim knows its signal went to this waiter, and a time-out that loses knows a signal came.
// A poke wakes the waiter without ending the wait, so it looks again at when its timers are due.

#include "platform/Types.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::detail {

using SteadyTime = std::chrono::steady_clock::time_point;

class Waiter
{
public:
    static constexpr DWORD kTimedOut = 0x7FFFFFFF;

    Waiter() = default;
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // From a signalling object: ends the wait with `index` and wakes the thread; false when the
    // wait had already ended. The caller holds the lock of the object the waiter is registered
    // with, which keeps the waiter alive through the wake.
    bool Claim(DWORD index);
    // From the waiting thread itself: ends the wait with `index` (or kTimedOut) unless a
    // signaller got there first.
    bool ClaimSelf(DWORD index);
    void Poke();

    // The index the wait ended with, or nullopt while it is open.
    std::optional<DWORD> Result() const;

    // An opaque snapshot of the state word for Sleep.
    std::uint32_t Snapshot() const { return m_state.load(std::memory_order_acquire); }
    // Blocks until the state word differs from `seen` (a claim or a poke), `until` passes
    // (never when nullopt), or a spurious wake-up. The caller looks again at everything.
    void Sleep(std::uint32_t seen, std::optional<SteadyTime> until);

private:
    // Bit 31 set: open, the low bits count pokes. Clear: the index the wait ended with.
    static constexpr std::uint32_t kOpen = 0x80000000u;

    bool TryClaim(DWORD index);

    std::atomic<std::uint32_t> m_state{kOpen};
};

// Linux gives a multi-threaded process its own futex hash table sized by the number of CPUs, and
// a wake walks the whole bucket of its address: with thousands of threads blocked in one process
// every wake scans hundreds of other threads' entries. Called as the process's thread count grows;
// grows the table so buckets stay short. Does nothing on kernels without per-process tables.
void FitFutexTableToThreads(std::size_t threads);

} // namespace platform::detail
