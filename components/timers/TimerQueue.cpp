#include "TimerQueue.h"

#include "platform/Thread.h"

namespace timers {

TimerQueue::TimerQueue(std::function<void(Key)> fire, Clock::duration slack)
    : m_fire(std::move(fire)), m_slack(slack)
{}

TimerQueue::~TimerQueue()
{
    Stop();
}

void TimerQueue::Start()
{
    std::lock_guard lock(m_lock);
    m_stopping = false;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

void TimerQueue::Add(Key key, Clock::duration delay)
{
    std::lock_guard lock(m_lock);
    if (!m_stopping && !m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    // A re-armed timer that is due but not yet fired fires at its new deadline only.
    if (Firing* firing = InBatchLocked(key)) {
        FireState pending = FireState::Pending;
        firing->state.compare_exchange_strong(pending, FireState::Cancelled);
    }
    Entry entry{Clock::now() + delay, key, m_nextSerial++};
    // A re-armed key leaves its old entry behind; the serial tells it is stale.
    m_live[key] = entry.serial;
    bool earliest = m_heap.empty() || entry.deadline < m_heap.top().deadline;
    m_heap.push(entry);
    if (m_heap.size() > 64 && m_heap.size() > 2 * m_live.size())
        CompactLocked();
    if (earliest)
        m_wake.notify_one();
}

bool TimerQueue::Remove(Key key)
{
    std::unique_lock lock(m_lock);
    bool removed = m_live.erase(key) > 0;
    Firing* firing = InBatchLocked(key);
    if (!firing)
        return removed;
    FireState state = FireState::Pending;
    if (firing->state.compare_exchange_strong(state, FireState::Cancelled))
        return true; // due, but not fired: it never will be
    // A fire under way ends first; on the queue's own thread (a fire removing its timer) it is
    // this very call.
    if (state == FireState::Firing && std::this_thread::get_id() != m_thread.get_id()) {
        const std::uint64_t batch = m_batchNumber;
        ++m_removersWaiting;
        m_fired.wait(lock, [&] { return m_batchNumber != batch || firing->state == FireState::Done; });
        --m_removersWaiting;
    }
    return removed;
}

TimerQueue::Firing* TimerQueue::InBatchLocked(Key key)
{
    // A key is live once at most, so it is in a batch once at most.
    for (std::size_t i = 0; i < m_batchSize; ++i) {
        if (m_batch[i].key == key)
            return &m_batch[i];
    }
    return nullptr;
}

bool TimerQueue::Contains(Key key) const
{
    std::lock_guard lock(m_lock);
    return m_live.count(key) > 0;
}

std::size_t TimerQueue::Size() const
{
    std::lock_guard lock(m_lock);
    return m_live.size();
}

void TimerQueue::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_wake.notify_one();
    }
    std::thread thread;
    {
        std::lock_guard lock(m_lock);
        thread.swap(m_thread);
    }
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
    else if (thread.joinable())
        thread.detach();
}

// Removed and re-armed timers leave stale entries; rebuild the heap when they outnumber the live
// ones so long delays that are deleted early do not pile up.
void TimerQueue::CompactLocked()
{
    std::vector<Entry> keep;
    keep.reserve(m_live.size());
    while (!m_heap.empty()) {
        const Entry& top = m_heap.top();
        auto it = m_live.find(top.key);
        if (it != m_live.end() && it->second == top.serial)
            keep.push_back(top);
        m_heap.pop();
    }
    m_heap = decltype(m_heap)(std::greater<Entry>(), std::move(keep));
}

void TimerQueue::Run()
{
    platform::SetCurrentThreadName("Timer queue");
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        if (m_heap.empty()) {
            m_wake.wait(lock);
            continue;
        }
        Entry top = m_heap.top();
        auto it = m_live.find(top.key);
        if (it == m_live.end() || it->second != top.serial) {
            m_heap.pop();
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now < top.deadline) {
            m_wake.wait_until(lock, top.deadline + m_slack);
            continue;
        }
        // Every timer due by now goes into one batch.
        std::vector<Key> due;
        while (!m_heap.empty()) {
            const Entry entry = m_heap.top();
            auto live = m_live.find(entry.key);
            if (live != m_live.end() && live->second == entry.serial) {
                if (entry.deadline > now)
                    break;
                m_live.erase(live);
                due.push_back(entry.key);
            }
            m_heap.pop();
        }
        m_batch = std::make_unique<Firing[]>(due.size());
        for (std::size_t i = 0; i < due.size(); ++i)
            m_batch[i].key = due[i];
        m_batchSize = due.size();
        lock.unlock();
        FireBatch();
        lock.lock();
        m_batch.reset();
        m_batchSize = 0;
        ++m_batchNumber;
    }
}

// Runs without m_lock; the batch stays in place until the thread takes the lock again.
void TimerQueue::FireBatch()
{
    for (std::size_t i = 0; i < m_batchSize; ++i) {
        Firing& firing = m_batch[i];
        FireState state = FireState::Pending;
        if (!firing.state.compare_exchange_strong(state, FireState::Firing))
            continue; // cancelled by Remove
        m_fire(firing.key);
        firing.state = FireState::Done;
        // Seen by a remover that began waiting before the store, or it sees Done itself.
        if (m_removersWaiting > 0) {
            std::lock_guard lock(m_lock);
            m_fired.notify_all();
        }
    }
}

} // namespace timers
