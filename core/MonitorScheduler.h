#pragma once

// Runs the checks of every monitor of the process on one bounded pool of threads, driven by one
// deadline heap, so that the number of monitors is not bound by the number of threads a process
// may have.
//
// Threads: the "Monitor timer" thread sleeps until the earliest deadline, moves every monitor
// that is due to the ready queue and wakes a worker. The "Monitor checks" workers take monitors
// from the ready queue and run their work. A monitor is in the heap or not, and either waits in
// the ready queue or runs on one worker, never both, so its work never overlaps. When the oldest
// ready monitor has waited kGrowAfter and no worker is idle (checks blocked on slow hosts), the
// timer thread adds a worker, up to the thread limit; workers beyond the minimum end after
// kIdleExit without work. m_lock guards the scheduling fields of every slot, the heap, the queue
// and the counters. The pool is never destroyed, so monitors destroyed at process exit can still
// reach it; its threads end with the process.

#include "core/CoreApi.h"
#include "platform/Handle.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace core {

// What a monitor is woken for; several may be due at once.
enum WorkKind : unsigned
{
    kWorkTimer = 1,    // its timer event came due
    kWorkCheckNow = 2, // a check was asked for
    kWorkPending = 4,  // a change a busy group refused waits to be applied
};

class ScheduledTarget
{
public:
    // Runs on a worker thread, never on two at once for one target. work: WorkKind bits.
    virtual void RunWork(unsigned work) = 0;

protected:
    ~ScheduledTarget() = default;
};

// One monitor's place in the scheduler. Every field is the scheduler's, under its lock.
class PELLION_CORE_API ScheduleSlot
{
public:
    // Both manual reset. idleEvent is signalled whenever the slot is stopped and none of its work
    // runs; stopEvent while a stop waits for work under way (the work polls it to end early).
    ScheduleSlot(ScheduledTarget& target, platform::Handle idleEvent, platform::Handle stopEvent);
    ~ScheduleSlot();
    ScheduleSlot(const ScheduleSlot&) = delete;
    ScheduleSlot& operator=(const ScheduleSlot&) = delete;

private:
    friend class MonitorScheduler;
    static constexpr std::size_t kNotInHeap = static_cast<std::size_t>(-1);

    ScheduledTarget& m_target;
    platform::Handle m_idleEvent;
    platform::Handle m_stopEvent;
    std::chrono::steady_clock::time_point m_deadline{};
    std::chrono::steady_clock::time_point m_queuedAt{};
    std::size_t m_heapIndex = kNotInHeap;
    unsigned m_work = 0;
    bool m_started = false;
    bool m_queued = false;
    bool m_running = false;
};

// Counters for the service's metrics; all since the process started.
struct SchedulerStats
{
    // Upper bounds (ms) of the lateness buckets; the last bucket counts everything later.
    static constexpr std::array<double, 9> kLatenessBoundsMs{1, 2, 5, 10, 20, 50, 100, 500, 1000};
    std::array<std::uint64_t, kLatenessBoundsMs.size() + 1> latenessBuckets{};
    double latenessSumMs = 0;      // over the timer events counted in the buckets
    std::uint64_t timerEvents = 0; // timer events run (each one a check unless the monitor is off)
    std::uint64_t checksAsked = 0; // checks run on request
    unsigned threads = 0;          // workers now
    unsigned busyThreads = 0;      // workers running a monitor's work now
    unsigned threadLimit = 0;
    std::size_t armed = 0; // monitors waiting for their timer
    std::size_t ready = 0; // monitors due and waiting for a worker
};

class PELLION_CORE_API MonitorScheduler
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr unsigned kMinThreads = 4;
    static constexpr unsigned kDefaultThreadLimit = 256;
    static constexpr unsigned kMaxThreadLimit = 4096;
    static constexpr auto kGrowAfter = std::chrono::milliseconds(5);
    static constexpr auto kIdleExit = std::chrono::seconds(60);

    static MonitorScheduler& Get();

    // The most workers the pool may have (kMinThreads .. kMaxThreadLimit); 0 gives the default.
    void SetThreadLimit(unsigned limit);
    unsigned GetThreadLimit();

    // False when the slot is started already or its last work still runs after a stop.
    bool Start(ScheduleSlot& slot);
    // Takes the slot out of the heap and the queue (a change waiting to be applied stays for the
    // next start) and waits up to `wait` for work under way. True when none runs any more.
    bool Stop(ScheduleSlot& slot, std::chrono::milliseconds wait);
    // Waits, without limit, until none of the slot's work runs.
    void WaitIdle(ScheduleSlot& slot);
    bool IsStarted(const ScheduleSlot& slot);

    // Arms (or re-arms) the slot's timer; false, and nothing armed, when the slot is not started.
    bool Arm(ScheduleSlot& slot, Clock::duration delay);
    void Disarm(ScheduleSlot& slot);
    // Timer and check-now work is for a started slot only (false otherwise); a pending change is
    // kept for the next start.
    bool Post(ScheduleSlot& slot, WorkKind work);

    SchedulerStats GetStats();

private:
    MonitorScheduler() = default;

    void EnsureThreadsLocked();
    void SpawnWorkerLocked();
    void WorkerLoop();
    void TimerLoop();
    void EnqueueLocked(ScheduleSlot& slot, Clock::time_point now);
    void RemoveFromQueueLocked(ScheduleSlot& slot);
    void RecordLatenessLocked(double ms);

    // An indexed binary min-heap on the deadline, so a slot is re-armed or disarmed in place.
    void HeapPushLocked(ScheduleSlot& slot);
    void HeapRemoveLocked(ScheduleSlot& slot);
    void HeapSiftUp(std::size_t index);
    void HeapSiftDown(std::size_t index);
    void HeapSwap(std::size_t a, std::size_t b);

    std::mutex m_lock;
    std::condition_variable m_workCv;  // workers wait for the ready queue
    std::condition_variable m_timerCv; // the timer thread waits for the earliest deadline
    std::condition_variable m_idleCv;  // stops wait for a slot's work to end
    std::vector<ScheduleSlot*> m_heap;
    std::deque<ScheduleSlot*> m_ready;
    unsigned m_threadLimit = kDefaultThreadLimit;
    unsigned m_threads = 0;
    unsigned m_idle = 0;
    bool m_timerStarted = false;
    Clock::time_point m_lastSpawn{};
    SchedulerStats m_stats;
};

} // namespace core
