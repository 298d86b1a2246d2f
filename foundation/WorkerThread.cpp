/*
 * Implements the worker-thread lifecycle: Start makes a fresh stop event and wait array, then
 * launches ThreadProcedure, which runs Run and afterwards closes the event and clears the
 * handlers. Run blocks on the wait array, whose slot 0 is always the stop event and whose later
 * slots follow m_handlers in order, so a wait result maps to a handler by subtracting one. Stop
 * and SignalStop reach the thread only through the stop event, and the destructor waits without
 * limit when Stop reports the thread still running.
 */
#include "foundation/WorkerThread.h"

#include "platform/Event.h"
#include "platform/Thread.h"
#include "platform/Trace.h"

#include <algorithm>

using namespace platform;

namespace {
// Milliseconds Stop waits for the thread after signalling it.
constexpr DWORD kStopWait = 500;
}

CWorkerThread::CWorkerThread(const std::string& name) : m_name(name) {}

CWorkerThread::~CWorkerThread()
{
    // The handle is copied under the lock, and the lock is released before Stop, which takes this
    // non-recursive mutex itself.
    Handle thread;
    {
        std::lock_guard lock(m_lock);
        thread = m_hThread;
    }
    // Stop runs when the running flag is set or a thread handle remains; after a timeout the
    // unbounded wait uses the handle Stop left in place.
    if ((m_running || thread != kNullHandle) && !Stop()) {
        // The thread is inside a handler and still uses this object: wait for it.
        WaitForSingleObject(GetThreadHandle(), kInfinite);
    }
    // By now the thread has ended or never ran, so both handles are closed and the lists cleared.
    std::lock_guard lock(m_lock);
    if (m_hThread != kNullHandle) {
        CloseHandle(m_hThread);
        m_hThread = kNullHandle;
    }
    if (m_hStopEvent != kNullHandle) {
        CloseHandle(m_hStopEvent);
        m_hStopEvent = kNullHandle;
    }
    m_handlers.clear();
    m_waitArray.clear();
}

BOOL CWorkerThread::Create()
{
    // The flag is set before the event is made.
    m_running = 1;
    Handle stopEvent = CreateEvent(ResetMode::Manual);
    if (stopEvent == kNullHandle || stopEvent == kInvalidHandleValue)
        return FALSE;
    {
        std::lock_guard lock(m_lock);
        // A stop event left by an earlier run is closed before the new one replaces it.
        if (m_hStopEvent != kNullHandle)
            CloseHandle(m_hStopEvent);
        m_hStopEvent = stopEvent;
    }
    // Rebuilds the wait array so that slot 0 holds the new event.
    RebuildWaitArray();
    return TRUE;
}

BOOL CWorkerThread::Start()
{
    {
        std::lock_guard lock(m_lock);
        // A handle from an earlier thread is closed if that thread has ended (a zero-timeout wait
        // that does not time out); a thread still running makes Start fail.
        if (m_hThread != kNullHandle) {
            if (WaitForSingleObject(m_hThread, 0) == kWaitTimeout)
                return FALSE; // one thread per object
            CloseHandle(m_hThread);
            m_hThread = kNullHandle;
        }
    }
    if (!Create())
        return FALSE;
    // The thread runs ThreadProcedure on this object, so the object must outlive it.
    Handle thread = CreateThread(m_name, [this] { ThreadProcedure(); });
    if (thread == kNullHandle)
        return FALSE;
    // Stored under the lock, because Stop and the destructor read it under the same lock.
    std::lock_guard lock(m_lock);
    m_hThread = thread;
    return TRUE;
}

BOOL CWorkerThread::Stop()
{
    Handle thread, stopEvent;
    {
        std::lock_guard lock(m_lock);
        thread = m_hThread;
        stopEvent = m_hStopEvent;
    }
    if (stopEvent != kNullHandle)
        SetEvent(stopEvent);
    // The wait uses the handle copied above, outside the lock, so the ending thread can take the
    // lock meanwhile.
    switch (WaitForSingleObject(thread, kStopWait)) {
    case kWaitObject0: {
        std::lock_guard lock(m_lock);
        // Closes the handle only if no other call has replaced or closed it in the meantime.
        if (m_hThread == thread) {
            CloseHandle(m_hThread);
            m_hThread = kNullHandle;
        }
        return TRUE;
    }
    // A null or closed handle makes the wait fail, and that counts as stopped.
    case kWaitFailed:
        return TRUE; // no thread, or it is gone already
    default:
        // Timeout: the running flag is cleared but the thread handle is kept, so the destructor
        // can still wait on it.
        m_running = 0;
        return FALSE;
    }
}

void CWorkerThread::SignalStop()
{
    // Under the lock: the ending thread closes the event under it too.
    std::lock_guard lock(m_lock);
    if (m_hStopEvent != kNullHandle)
        SetEvent(m_hStopEvent);
}

Handle CWorkerThread::GetThreadHandle() const
{
    std::lock_guard lock(m_lock);
    return m_hThread;
}

void CWorkerThread::AddWaitHandle(Handle handle, Handler handler)
{
    // Duplicates are allowed; each pair gets its own wait slot.
    m_handlers.emplace_back(handle, std::move(handler));
    RebuildWaitArray();
}

void CWorkerThread::RemoveWaitHandle(Handle handle)
{
    // Only the first pair with the handle goes; the array is rebuilt even when none matched.
    auto it = std::find_if(m_handlers.begin(), m_handlers.end(),
                           [handle](const auto& entry) { return entry.first == handle; });
    if (it != m_handlers.end())
        m_handlers.erase(it);
    RebuildWaitArray();
}

void CWorkerThread::RebuildWaitArray()
{
    Handle stopEvent;
    {
        std::lock_guard lock(m_lock);
        stopEvent = m_hStopEvent;
    }
    // Slot 0 is the stop event and slot i + 1 is m_handlers[i]; Run relies on this to map a wait
    // result to its handler.
    m_waitArray.clear();
    m_waitArray.push_back(stopEvent);
    for (const auto& entry : m_handlers)
        m_waitArray.push_back(entry.first);
}

void CWorkerThread::ThreadProcedure()
{
    try {
        Run();
    } catch (...) {
        // Ends the thread as it is, without the clean-up below.
        Trace("Unhandled exception in thread %s\n", m_name.c_str());
        return;
    }
    {
        // Closed under the lock so that SignalStop, which sets the event under the same lock,
        // never uses a closed handle.
        std::lock_guard lock(m_lock);
        CloseHandle(m_hStopEvent);
        m_hStopEvent = kNullHandle;
    }
    m_handlers.clear();
    RebuildWaitArray();
    // Cleared last, after the handlers are gone.
    m_running = 0;
}

void CWorkerThread::Run()
{
    // Rebuilt here as well, since a derived Run may have added handles before calling this.
    RebuildWaitArray();
    try {
        for (;;) {
            Trace("Wait");
            const DWORD count = static_cast<DWORD>(m_waitArray.size());
            const DWORD result = WaitForMultipleObjects(count, m_waitArray.data(), kInfinite);
            Trace("Wait ok");
            if (result == kWaitObject0)
                break;
            // With the stop event in slot 0, result kWaitObject0 + 2 runs m_handlers[1].
            if (result > kWaitObject0 && result < kWaitObject0 + count) {
                // A copy: the handler may remove itself from the list.
                Handler handler = m_handlers[result - kWaitObject0 - 1].second;
                handler();
                continue;
            }
            // Any other result, such as a failed wait, lands here.
            Trace("dwWait ?? : m_NumHandles = %ld", static_cast<long>(count));
            // A handle was closed while registered: drop what is no longer valid rather than
            // failing every wait from now on; without a stop event there is nothing to wait for.
            if (!IsValidHandle(m_waitArray[0]))
                break;
            std::erase_if(m_handlers, [](const auto& entry) { return !IsValidHandle(entry.first); });
            RebuildWaitArray();
        }
        Trace("Stop event");
    } catch (...) {
        Trace("Unhandled exception in Thread->Run()\n");
    }
    // OnExit runs both after a stop and after an exception from the loop.
    OnExit();
}

// Does nothing by default; derived classes override it.
void CWorkerThread::OnExit() {}
