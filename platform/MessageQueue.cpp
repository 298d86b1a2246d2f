/*
 * Keeps one message queue per thread id in a process-wide table. Posting looks the queue up by id,
 * appends under the queue's lock and wakes one waiter. GetMessage and PeekMessage read the calling
 * thread's own queue. Queues are held by shared_ptr, so a queue found just before
 * DestroyThreadQueue erases it stays alive until the caller lets go.
 */
#include "platform/MessageQueue.h"

#include "platform/Thread.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Queue
{
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<Message> m_messages;
};

struct QueueTable
{
    std::mutex m_lock;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> m_queues;
};

// Leaked on purpose: thread-exit clean-up of the main thread runs during process exit.
QueueTable& Table()
{
    static QueueTable* table = new QueueTable;
    return *table;
}

std::shared_ptr<Queue> FindQueue(DWORD threadId)
{
    QueueTable& table = Table();
    std::lock_guard lock(table.m_lock);
    auto it = table.m_queues.find(threadId);
    // The shared_ptr is copied out under the table lock, which is released on return, before any
    // caller takes the queue's lock; no code here holds both.
    return it == table.m_queues.end() ? nullptr : it->second;
}

std::shared_ptr<Queue> OwnQueue()
{
    return FindQueue(GetCurrentThreadId());
}

} // namespace

namespace detail {

void CreateThreadQueue(DWORD threadId)
{
    QueueTable& table = Table();
    std::lock_guard lock(table.m_lock);
    // emplace leaves an existing queue for the id in place, so a second creation keeps its pending
    // messages.
    table.m_queues.emplace(threadId, std::make_shared<Queue>());
}

void DestroyThreadQueue(DWORD threadId)
{
    QueueTable& table = Table();
    std::lock_guard lock(table.m_lock);
    table.m_queues.erase(threadId);
}

} // namespace detail

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto queue = FindQueue(threadId);
    if (!queue)
        return FALSE;
    std::lock_guard lock(queue->m_lock);
    queue->m_messages.push_back(Message{message, wParam, lParam});
    // One notification suffices: only the thread owning the id waits on this queue, through
    // GetMessage.
    queue->m_arrived.notify_one();
    return TRUE;
}

BOOL GetMessage(Message& message)
{
    auto queue = OwnQueue();
    std::unique_lock lock(queue->m_lock);
    // The predicate covers spurious wake-ups and a message that arrived before the wait began.
    queue->m_arrived.wait(lock, [&] { return !queue->m_messages.empty(); });
    message = queue->m_messages.front();
    queue->m_messages.pop_front();
    // kWmQuit is removed like any other message, so a loop that stops on FALSE has consumed it.
    return message.message == kWmQuit ? FALSE : TRUE;
}

BOOL PeekMessage(Message& message, PeekRemove remove)
{
    auto queue = OwnQueue();
    std::lock_guard lock(queue->m_lock);
    if (queue->m_messages.empty())
        return FALSE;
    message = queue->m_messages.front();
    if (remove == PeekRemove::Yes)
        queue->m_messages.pop_front();
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    PostThreadMessage(GetCurrentThreadId(), kWmQuit, static_cast<WPARAM>(exitCode), 0);
}

} // namespace platform
