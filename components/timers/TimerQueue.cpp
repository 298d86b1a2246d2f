#include "TimerQueue.h"

#include "platform/Thread.h"

namespace timers {

TimerQueue::TimerQueue(std::function<void(Key)> fire, Clock::duration slack) : m_fire(std::move(fire)), m_slack(slack) {}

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
    std::lock_guard lock(m_lock);
    return m_live.erase(key) > 0;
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
        if (Clock::now() < top.deadline) {
            m_wake.wait_until(lock, top.deadline + m_slack);
            continue;
        }
        m_heap.pop();
        m_live.erase(it);
        m_fire(top.key);
    }
}

} // namespace timers
