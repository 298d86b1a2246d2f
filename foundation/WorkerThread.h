#pragma once

// CWorkerThread: the base of the system's long-running threads. The thread sleeps on a stop event
// and on any number of registered handles, and runs a handle's handler on the thread each time
// that handle is signalled.
//
// Threads: Start runs the thread procedure on a new thread named after the object; it calls the
// virtual Run, then closes the stop event and empties the handler list. Stop may be called from
// any thread: it signals the stop event and waits up to 500 ms. A thread still busy after that
// keeps running until its handler returns to the wait; the stop event and the handler list stay
// valid until then, and the destructor waits for it so that the thread never outlives the object.
// The handler list and the wait array belong to the thread: register handles only on the thread
// (in Run before calling the base Run, or in a handler) or while no thread runs. m_lock guards
// the thread and stop-event handles that Stop reads from other threads.

#include "platform/Handle.h"
#include "platform/Types.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CWorkerThread
{
public:
    using Handler = std::function<void()>;

    explicit CWorkerThread(const std::string& name);
    virtual ~CWorkerThread();

    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Running flag := 1 and a new stop event (manual reset, not signalled). FALSE if the event
    // cannot be made.
    BOOL Create();
    // Create, then start the thread. FALSE if either fails or a thread of this object still runs.
    BOOL Start();
    // TRUE when the thread ended within 500 ms (or there was none); FALSE if it still runs.
    BOOL Stop();
    // Signals the stop event without waiting: the thread leaves its wait loop in its own time
    // (Stop or the destructor wait for it). For telling many threads to stop at once.
    void SignalStop();

    // Appends a (handle, handler) pair / removes the first pair with the handle.
    void AddWaitHandle(platform::Handle handle, Handler handler);
    template <class Derived> void AddWaitHandle(platform::Handle handle, void (Derived::*handler)())
    {
        Derived* self = static_cast<Derived*>(this);
        AddWaitHandle(handle, Handler([self, handler] { (self->*handler)(); }));
    }
    void RemoveWaitHandle(platform::Handle handle);

    const std::string& GetName() const { return m_name; }
    BOOL IsRunning() const { return m_running.load(); }
    // The handle of the current (or last unfinished) thread; kNullHandle when none.
    platform::Handle GetThreadHandle() const;

    // The wait loop: returns when the stop event is signalled, then calls OnExit. Derived classes
    // prepare, call this, and clean up after it.
    virtual void Run();
    virtual void OnExit();

protected:
    // The running thread's stop-event variable, for code on that thread that polls it between
    // steps (a monitor's groups check it before each attempt). kNullHandle when no thread runs.
    platform::Handle* StopEventVariable() { return &m_hStopEvent; }

private:
    void ThreadProcedure();
    void RebuildWaitArray();

    std::atomic<LONG> m_running{0};
    platform::Handle m_hThread = platform::kNullHandle;
    std::string m_name;
    platform::Handle m_hStopEvent = platform::kNullHandle;
    std::vector<std::pair<platform::Handle, Handler>> m_handlers;
    std::vector<platform::Handle> m_waitArray;
    mutable std::mutex m_lock;
};
