/*
 * Implements the pool. Arm puts a slot into an indexed min-heap by deadline. The timer thread
 * moves due slots to the ready deque with kWorkTimer set. A worker pops a slot, takes all its work
 * bits and runs RunWork outside the lock, then re-queues the slot or signals its idle event. Every
 * slot field is read and written only under m_lock, and a slot must be started before Arm or timer
 * and check-now Post take effect.
 */
#include "core/MonitorScheduler.h"

#include "core/MonitorMetrics.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cassert>
#include <system_error>
#include <thread>
#include <utility>

namespace core {

namespace {

// Timers falling due within this of the earliest are taken in one wake-up of the timer thread:
// thousands of monitors would otherwise cost a thread switch each.
constexpr auto kBatchSlack = std::chrono::milliseconds(1);

} // namespace

ScheduleSlot::ScheduleSlot(ScheduledTarget& target, platform::Handle idleEvent, platform::Handle stopEvent)
    : m_target(target), m_idleEvent(idleEvent), m_stopEvent(stopEvent)
{}

ScheduleSlot::~ScheduleSlot()
{
    // A slot still in the heap or queue would leave a dangling pointer in m_heap or m_ready.
    assert(!m_running && !m_queued && m_heapIndex == kNotInHeap &&
           "a slot is destroyed only when stopped and idle");
}

MonitorScheduler& MonitorScheduler::Get()
{
    // Never destroyed: see the header.
    static MonitorScheduler* scheduler = new MonitorScheduler();
    return *scheduler;
}

void MonitorScheduler::SetThreadLimit(unsigned limit)
{
    std::lock_guard lock(m_lock);
    // For example 2 becomes 4, 10000 becomes 4096 and 0 becomes 256; busy workers above a lowered
    // limit leave at their next pass through WorkerLoop.
    m_threadLimit = limit == 0 ? kDefaultThreadLimit : std::clamp(limit, kMinThreads, kMaxThreadLimit);
    // Idle workers above a lowered limit end now.
    m_workCv.notify_all();
}

unsigned MonitorScheduler::GetThreadLimit()
{
    std::lock_guard lock(m_lock);
    return m_threadLimit;
}

bool MonitorScheduler::Start(ScheduleSlot& slot)
{
    std::lock_guard lock(m_lock);
    // After a stop, m_running stays set until the worker returns from RunWork, so a restart is
    // refused until then.
    if (slot.m_started || slot.m_running)
        return false;
    EnsureThreadsLocked();
    slot.m_started = true;
    platform::ResetEvent(slot.m_stopEvent);
    platform::ResetEvent(slot.m_idleEvent);
    // A pending change kept across a stop is queued at once.
    if (slot.m_work)
        EnqueueLocked(slot, Clock::now());
    return true;
}

bool MonitorScheduler::Stop(ScheduleSlot& slot, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_lock);
    // Clearing m_started first makes a running worker take the idle branch when its work returns,
    // and the mask drops every bit except kWorkPending.
    slot.m_started = false;
    HeapRemoveLocked(slot);
    RemoveFromQueueLocked(slot);
    slot.m_work &= kWorkPending;
    if (!slot.m_running) {
        platform::SetEvent(slot.m_idleEvent);
        return true;
    }
    // Running work polls this to end early; the worker resets it once the work has returned.
    platform::SetEvent(slot.m_stopEvent);
    // With a zero wait the call returns false at once while work still runs.
    if (wait.count() > 0)
        m_idleCv.wait_for(lock, wait, [&] { return !slot.m_running; });
    return !slot.m_running;
}

void MonitorScheduler::WaitIdle(ScheduleSlot& slot)
{
    std::unique_lock lock(m_lock);
    // Does not stop the slot: a started slot may run again afterwards.
    m_idleCv.wait(lock, [&] { return !slot.m_running; });
}

bool MonitorScheduler::IsStarted(const ScheduleSlot& slot)
{
    std::lock_guard lock(m_lock);
    return slot.m_started;
}

bool MonitorScheduler::Arm(ScheduleSlot& slot, Clock::duration delay)
{
    std::lock_guard lock(m_lock);
    if (!slot.m_started)
        return false;
    HeapRemoveLocked(slot);
    slot.m_deadline = Clock::now() + delay;
    HeapPushLocked(slot);
    // Only a new earliest deadline changes when the timer thread must wake.
    if (slot.m_heapIndex == 0)
        m_timerCv.notify_one();
    return true;
}

void MonitorScheduler::Disarm(ScheduleSlot& slot)
{
    std::lock_guard lock(m_lock);
    HeapRemoveLocked(slot);
    // A timer event that came due but has not begun is disarmed too.
    slot.m_work &= ~static_cast<unsigned>(kWorkTimer);
}

bool MonitorScheduler::Post(ScheduleSlot& slot, WorkKind work)
{
    std::lock_guard lock(m_lock);
    // A pending change posted to a stopped slot is only stored; Start queues it.
    if (!slot.m_started && work != kWorkPending)
        return false;
    slot.m_work |= work;
    if (slot.m_started)
        EnqueueLocked(slot, Clock::now());
    return true;
}

SchedulerStats MonitorScheduler::GetStats()
{
    std::lock_guard lock(m_lock);
    // The copied counters plus the live pool figures, all read under one lock.
    SchedulerStats stats = m_stats;
    stats.threads = m_threads;
    stats.busyThreads = m_threads - m_idle;
    stats.threadLimit = m_threadLimit;
    stats.armed = m_heap.size();
    stats.ready = m_ready.size();
    return stats;
}

void MonitorScheduler::EnsureThreadsLocked()
{
    // On failure m_timerStarted stays false, so the next Start tries again.
    if (!m_timerStarted) {
        try {
            std::thread([this] { TimerLoop(); }).detach();
            m_timerStarted = true;
        } catch (const std::system_error&) {
            platform::Trace("Monitor timer thread could not be started");
        }
    }
    while (m_threads < kMinThreads && m_threads < m_threadLimit) {
        const unsigned before = m_threads;
        SpawnWorkerLocked();
        // Stops the loop when a thread cannot be created, which would otherwise spin forever.
        if (m_threads == before)
            break;
    }
}

void MonitorScheduler::SpawnWorkerLocked()
{
    // Set even when creation fails, so the timer thread's 1 ms spacing also paces retries.
    m_lastSpawn = Clock::now();
    try {
        std::thread([this] { WorkerLoop(); }).detach();
        ++m_threads;
        // Counted idle until it runs, so that it is not spawned twice for one waiting monitor.
        ++m_idle;
    } catch (const std::system_error&) {
        platform::Trace("Monitor check thread could not be started");
    }
}

void MonitorScheduler::EnqueueLocked(ScheduleSlot& slot, Clock::time_point now)
{
    // Keeps a slot in the queue at most once and never queued while running; a running slot is
    // re-queued by its worker afterwards.
    if (slot.m_running || slot.m_queued || !slot.m_started || !slot.m_work)
        return;
    slot.m_queued = true;
    slot.m_queuedAt = now;
    m_ready.push_back(&slot);
    if (m_idle > 0)
        m_workCv.notify_one();
    else
        m_timerCv.notify_one(); // every worker is busy: the timer thread decides whether to grow
}

void MonitorScheduler::RemoveFromQueueLocked(ScheduleSlot& slot)
{
    if (!slot.m_queued)
        return;
    // Linear search over the ready queue.
    auto found = std::find(m_ready.begin(), m_ready.end(), &slot);
    if (found != m_ready.end())
        m_ready.erase(found);
    slot.m_queued = false;
}

void MonitorScheduler::RecordLatenessLocked(double ms)
{
    // Finds the first bound at or above ms: 3 ms passes 1 and 2 and lands in bucket 2 (bound 5);
    // 1500 ms passes all nine bounds and lands in bucket 9.
    std::size_t bucket = 0;
    while (bucket < SchedulerStats::kLatenessBoundsMs.size() &&
           ms > SchedulerStats::kLatenessBoundsMs[bucket])
        ++bucket;
    ++m_stats.latenessBuckets[bucket];
    m_stats.latenessSumMs += ms;
    ObserveTimerLateness(ms / 1000);
}

void MonitorScheduler::WorkerLoop()
{
    platform::SetCurrentThreadName("Monitor checks");
    std::unique_lock lock(m_lock);
    for (;;) {
        // The leaving worker was counted idle, so both counts drop.
        if (m_threads > m_threadLimit) {
            --m_threads;
            --m_idle;
            return;
        }
        if (m_ready.empty()) {
            const bool woken = m_workCv.wait_for(lock, kIdleExit, [&] { return !m_ready.empty(); });
            // Only a timeout with the queue still empty ends a worker, and only above kMinThreads.
            if (!woken && m_threads > kMinThreads) {
                --m_threads;
                --m_idle;
                return;
            }
            continue;
        }
        ScheduleSlot& slot = *m_ready.front();
        m_ready.pop_front();
        slot.m_queued = false;
        slot.m_running = true;
        // Work posted while RunWork runs collects in m_work again and re-queues the slot
        // afterwards.
        const unsigned work = std::exchange(slot.m_work, 0u);
        --m_idle;
        // The last idle worker is taken while monitors still wait: the timer thread may have to grow.
        if (m_idle == 0 && !m_ready.empty())
            m_timerCv.notify_one();
        const Clock::time_point now = Clock::now();
        // A run woken for both timer and check-now counts only as a timer event.
        if (work & kWorkTimer) {
            ++m_stats.timerEvents;
            RecordLatenessLocked(std::chrono::duration<double, std::milli>(now - slot.m_deadline).count());
        } else if (work & kWorkCheckNow) {
            ++m_stats.checksAsked;
        }
        // Released so that RunWork can call Arm, Disarm or Post, which take m_lock themselves.
        lock.unlock();
        try {
            slot.m_target.RunWork(work);
        } catch (...) {
            platform::Trace("Exception in a monitor's work");
        }
        lock.lock();
        ++m_idle;
        slot.m_running = false;
        if (slot.m_started) {
            EnqueueLocked(slot, Clock::now());
        } else {
            // Stopped: the stop is over, so the idle event is signalled and waiting stops are
            // woken.
            platform::ResetEvent(slot.m_stopEvent);
            platform::SetEvent(slot.m_idleEvent);
            m_idleCv.notify_all();
        }
    }
}

void MonitorScheduler::TimerLoop()
{
    platform::SetCurrentThreadName("Monitor timer");
    std::unique_lock lock(m_lock);
    for (;;) {
        Clock::time_point now = Clock::now();
        while (!m_heap.empty() && m_heap.front()->m_deadline <= now) {
            ScheduleSlot& slot = *m_heap.front();
            HeapRemoveLocked(slot);
            slot.m_work |= kWorkTimer;
            // A due slot that is running is skipped by EnqueueLocked; its worker queues it with
            // the timer bit after the run.
            EnqueueLocked(slot, now);
        }
        // Every worker blocked (slow hosts) while monitors wait: one more, up to the limit.
        const bool starved = !m_ready.empty() && m_idle == 0 && m_threads < m_threadLimit;
        // Grows only when the oldest ready slot has waited kGrowAfter and the last spawn is at
        // least 1 ms old; the new worker counts idle, so the next pass is no longer starved.
        if (starved && now - m_ready.front()->m_queuedAt >= kGrowAfter &&
            now - m_lastSpawn >= std::chrono::milliseconds(1)) {
            SpawnWorkerLocked();
            continue;
        }
        Clock::time_point wake = Clock::time_point::max();
        if (!m_heap.empty())
            wake = m_heap.front()->m_deadline + kBatchSlack;
        if (starved)
            wake = std::min(wake, std::max(m_ready.front()->m_queuedAt + kGrowAfter,
                                           m_lastSpawn + std::chrono::milliseconds(1)));
        if (wake == Clock::time_point::max())
            m_timerCv.wait(lock);
        else
            m_timerCv.wait_until(lock, wake);
    }
}

void MonitorScheduler::HeapPushLocked(ScheduleSlot& slot)
{
    slot.m_heapIndex = m_heap.size();
    m_heap.push_back(&slot);
    HeapSiftUp(slot.m_heapIndex);
}

void MonitorScheduler::HeapRemoveLocked(ScheduleSlot& slot)
{
    const std::size_t index = slot.m_heapIndex;
    if (index == ScheduleSlot::kNotInHeap)
        return;
    const std::size_t last = m_heap.size() - 1;
    if (index != last) {
        HeapSwap(index, last);
        m_heap.pop_back();
        HeapSiftDown(index);
        // The element moved from the end may be smaller or larger than its new neighbours; only
        // one of the two sifts moves it.
        HeapSiftUp(index);
    } else {
        m_heap.pop_back();
    }
    slot.m_heapIndex = ScheduleSlot::kNotInHeap;
}

void MonitorScheduler::HeapSiftUp(std::size_t index)
{
    while (index > 0) {
        const std::size_t parent = (index - 1) / 2;
        // Strict comparison leaves equal deadlines where they are.
        if (!(m_heap[index]->m_deadline < m_heap[parent]->m_deadline))
            return;
        HeapSwap(index, parent);
        index = parent;
    }
}

void MonitorScheduler::HeapSiftDown(std::size_t index)
{
    const std::size_t size = m_heap.size();
    for (;;) {
        std::size_t smallest = index;
        for (std::size_t child : {2 * index + 1, 2 * index + 2}) {
            if (child < size && m_heap[child]->m_deadline < m_heap[smallest]->m_deadline)
                smallest = child;
        }
        if (smallest == index)
            return;
        HeapSwap(index, smallest);
        index = smallest;
    }
}

void MonitorScheduler::HeapSwap(std::size_t a, std::size_t b)
{
    std::swap(m_heap[a], m_heap[b]);
    // Keeping m_heapIndex current lets HeapRemoveLocked find a slot without a search.
    m_heap[a]->m_heapIndex = a;
    m_heap[b]->m_heapIndex = b;
}

} // namespace core
