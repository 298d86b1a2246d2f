#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

namespace timers {

// One thread and a deadline heap for any number of timers. A timer is named by a key (the event
// handle it signals); when its deadline passes the queue calls `fire` with that key once.
//
// Threads: the caller's threads add and remove timers; the "Timer queue" thread sleeps until the
// earliest deadline and fires. m_lock guards the heap, the table of live timers and the batch of
// due timers. The thread takes every due timer into the batch and fires them outside the lock:
// with thousands of timers, threads re-arming theirs would otherwise queue behind each burst.
// Remove cancels its timer's fire if it has not begun and waits it out if it has, so a timer
// removed by Remove never fires afterwards (its owner may close the handle at once). Stop wakes
// the thread and joins it; the destructor stops.
class TimerQueue
{
public:
    using Key = std::int64_t;
    using Clock = std::chrono::steady_clock;

    // The thread sleeps up to `slack` past the earliest deadline so that timers falling due close
    // together fire in one wake-up: with thousands of timers that saves a thread switch per timer.
    explicit TimerQueue(std::function<void(Key)> fire, Clock::duration slack = std::chrono::milliseconds(1));
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Arms (or re-arms) the timer of `key`. Starts the thread on first use.
    void Add(Key key, Clock::duration delay);
    // Disarms the timer; false when the key has no timer (fired, removed or never added).
    bool Remove(Key key);
    bool Contains(Key key) const;
    std::size_t Size() const;

    // Starts the thread (again, after Stop); Add also starts it on first use.
    void Start();
    // Stops and joins the thread; timers added afterwards wait for the next Start.
    void Stop();

private:
    struct Entry
    {
        Clock::time_point deadline;
        Key key;
        std::uint64_t serial;
        bool operator>(const Entry& other) const { return deadline > other.deadline; }
    };

    // A due timer in the batch being fired: pending until the thread begins its fire (or Remove
    // cancels it), firing during the call, done after it.
    enum class FireState : int
    {
        Pending,
        Cancelled,
        Firing,
        Done
    };
    struct Firing
    {
        Key key = 0;
        std::atomic<FireState> state{FireState::Pending};
    };

    void Run();
    void CompactLocked();
    void FireBatch();
    Firing* InBatchLocked(Key key);

    std::function<void(Key)> m_fire;
    Clock::duration m_slack;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_fired; // a fire that Remove waits for has ended
    std::atomic<int> m_removersWaiting{0};
    std::unique_ptr<Firing[]> m_batch; // replaced only under m_lock, between batches
    std::size_t m_batchSize = 0;
    std::uint64_t m_batchNumber = 0; // counts batches done, so a waiting remover knows its batch is gone
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> m_heap;
    std::unordered_map<Key, std::uint64_t> m_live; // key -> serial of its heap entry
    std::uint64_t m_nextSerial = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace timers
