#include "platform/Waiter.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::detail {
namespace {

// Per-process futex tables (Linux 6.16); older headers do not name them.
constexpr int kPrFutexHash = 78;
constexpr int kPrFutexHashSetSlots = 1;
constexpr int kPrFutexHashGetSlots = 2;

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* time)
{
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, time,
                   nullptr, FUTEX_BITSET_MATCH_ANY);
}

} // namespace

static_assert(std::atomic<std::uint32_t>::is_always_lock_free && sizeof(std::atomic<std::uint32_t>) == 4,
              "the futex word is the atomic itself");

bool Waiter::TryClaim(DWORD index)
{
    std::uint32_t state = m_state.load(std::memory_order_relaxed);
    while (state & kOpen) {
        if (m_state.compare_exchange_weak(state, index, std::memory_order_acq_rel, std::memory_order_relaxed))
            return true;
    }
    return false;
}

bool Waiter::Claim(DWORD index)
{
    if (!TryClaim(index))
        return false;
    Futex(&m_state, FUTEX_WAKE, 1, nullptr);
    return true;
}

bool Waiter::ClaimSelf(DWORD index)
{
    return TryClaim(index);
}

void Waiter::Poke()
{
    std::uint32_t state = m_state.load(std::memory_order_relaxed);
    while (state & kOpen) {
        const std::uint32_t poked = kOpen | ((state + 1) & ~kOpen);
        if (m_state.compare_exchange_weak(state, poked, std::memory_order_release,
                                          std::memory_order_relaxed)) {
            Futex(&m_state, FUTEX_WAKE, 1, nullptr);
            return;
        }
    }
}

std::optional<DWORD> Waiter::Result() const
{
    const std::uint32_t state = m_state.load(std::memory_order_acquire);
    if (state & kOpen)
        return std::nullopt;
    return state;
}

void Waiter::Sleep(std::uint32_t seen, std::optional<SteadyTime> until)
{
    if (!until) {
        Futex(&m_state, FUTEX_WAIT_BITSET, seen, nullptr);
        return;
    }
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time, which is the steady clock.
    const auto sinceEpoch = until->time_since_epoch();
    if (sinceEpoch.count() < 0)
        return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    timespec time{};
    time.tv_sec = static_cast<time_t>(seconds.count());
    time.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
    Futex(&m_state, FUTEX_WAIT_BITSET, seen, &time);
}

void FitFutexTableToThreads(std::size_t threads)
{
    // The table size last asked for: 0 before the first look, -1 when the kernel has none.
    static std::atomic<long> s_slots{0};
    static std::mutex s_lock;

    const long slots = s_slots.load(std::memory_order_relaxed);
    if (slots < 0 || (slots > 0 && threads * 2 <= static_cast<std::size_t>(slots)))
        return;
    std::lock_guard lock(s_lock);
    long current = s_slots.load(std::memory_order_relaxed);
    if (current == 0) {
        current = prctl(kPrFutexHash, kPrFutexHashGetSlots, 0, 0, 0);
        if (current < 0) {
            s_slots.store(-1, std::memory_order_relaxed); // older kernels: one global table
            return;
        }
        if (current == 0)
            return; // the global table for now (a single-threaded process): look again later
    }
    if (threads * 2 <= static_cast<std::size_t>(current)) {
        s_slots.store(current, std::memory_order_relaxed);
        return;
    }
    // About two buckets per thread; a bucket is one cache line.
    const long wanted = static_cast<long>(std::bit_ceil(threads * 2));
    if (prctl(kPrFutexHash, kPrFutexHashSetSlots, wanted, 0, 0) == 0)
        current = wanted;
    else
        current = -1; // refused (memory): keep what the kernel has and stop asking
    s_slots.store(current, std::memory_order_relaxed);
}

} // namespace platform::detail
