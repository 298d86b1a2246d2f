#include "platform/Thread.h"

#include "platform/KernelObject.h"
#include "platform/MessageQueue.h"
#include "platform/Trace.h"

#include <atomic>
#include <pthread.h>
#include <thread>

namespace platform {
namespace {

std::atomic<DWORD> g_nextThreadId{1};

// The calling thread's id and name; giving up the id at thread exit also drops its queue.
struct ThreadIdentity
{
    DWORD m_id = 0;
    std::string m_name;

    ~ThreadIdentity()
    {
        if (m_id != 0)
            detail::DestroyThreadQueue(m_id);
    }
};

thread_local ThreadIdentity t_identity;

DWORD NewThreadId()
{
    DWORD id = g_nextThreadId.fetch_add(1);
    detail::CreateThreadQueue(id);
    return id;
}

void NameOsThread(std::string_view name)
{
    std::string shortName(name.substr(0, 15)); // the kernel keeps 15 bytes
    pthread_setname_np(pthread_self(), shortName.c_str());
}

class ThreadObject : public detail::KernelObject
{
public:
    bool IsSignalled(detail::SteadyTime) override { return m_ended; }

    void MarkEnded()
    {
        std::lock_guard lock(Lock());
        m_ended = true;
        ReleaseWaiters(detail::SteadyTime{});
    }

private:
    bool m_ended = false; // guarded by Lock()
};

// Threads started here and not yet ended.
std::atomic<std::size_t> g_runningThreads{0};

} // namespace

Handle CreateThread(std::string_view name, std::function<void()> function, DWORD* threadId)
{
    auto object = std::make_shared<ThreadObject>();
    const DWORD id = NewThreadId();
    Handle handle = detail::InsertObject(object);
    const std::size_t running = g_runningThreads.fetch_add(1, std::memory_order_relaxed) + 1;
    try {
        std::thread([object, id, name = std::string(name), function = std::move(function)]() mutable {
            t_identity.m_id = id;
            t_identity.m_name = name;
            NameOsThread(name);
            try {
                // The function (and what it captured) goes before the handle is signalled: a
                // waiter may unload the module whose code its destructors are.
                std::function<void()> body = std::move(function);
                body();
            } catch (...) {
                Trace("Unhandled exception in thread %s\n", name.c_str());
            }
            // The queue goes before the handle is signalled: once a waiter sees the thread
            // ended, posting to it fails.
            detail::DestroyThreadQueue(id);
            t_identity.m_id = 0;
            g_runningThreads.fetch_sub(1, std::memory_order_relaxed);
            object->MarkEnded();
        }).detach();
        detail::FitFutexTableToThreads(running);
    } catch (const std::system_error&) {
        g_runningThreads.fetch_sub(1, std::memory_order_relaxed);
        detail::DestroyThreadQueue(id);
        CloseHandle(handle);
        return kNullHandle;
    }
    if (threadId)
        *threadId = id;
    return handle;
}

DWORD GetCurrentThreadId()
{
    if (t_identity.m_id == 0)
        t_identity.m_id = NewThreadId();
    return t_identity.m_id;
}

void SetCurrentThreadName(std::string_view name)
{
    t_identity.m_name = name;
    NameOsThread(name);
}

std::string GetCurrentThreadName()
{
    if (t_identity.m_name.empty()) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return name;
    }
    return t_identity.m_name;
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace platform
