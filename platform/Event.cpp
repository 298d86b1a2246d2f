/*
 * Two kinds of event: EventObject lives in the handle table and signals through KernelObject's
 * waiter list, so handle waits can include it, while LocalEvent is only a mutex and a condition
 * variable. An auto-reset signal of either kind is cleared only when a wait takes it.
 */
#include "platform/Event.h"

#include "platform/KernelObject.h"

#include <chrono>

namespace platform {
namespace {

class EventObject : public detail::KernelObject
{
public:
    EventObject(ResetMode mode, bool signalled) : m_mode(mode), m_signalled(signalled) {}

    bool IsSignalled(detail::SteadyTime) override { return m_signalled; }
    void OnWaitSatisfied() override
    {
        // Called after a waiter takes the signal; only auto-reset events give their signal up
        // here.
        if (m_mode == ResetMode::Auto)
            m_signalled = false;
    }

    void Set()
    {
        std::lock_guard lock(Lock());
        m_signalled = true;
        // ReleaseWaiters hands the signal to registered waiters while it lasts. An auto-reset
        // event stops after the first successful claim, and a manual one releases them all. Events
        // ignore the time passed in.
        ReleaseWaiters(detail::SteadyTime{});
    }
    void Reset()
    {
        std::lock_guard lock(Lock());
        m_signalled = false;
    }

private:
    ResetMode m_mode;
    bool m_signalled; // guarded by Lock()
};

} // namespace

Handle CreateEvent(ResetMode mode, InitialState initial)
{
    return detail::InsertObject(std::make_shared<EventObject>(mode, initial == InitialState::Signalled));
}

BOOL SetEvent(Handle event)
{
    auto object = detail::FindObjectAs<EventObject>(event);
    if (!object)
        return FALSE;
    object->Set();
    return TRUE;
}

BOOL ResetEvent(Handle event)
{
    auto object = detail::FindObjectAs<EventObject>(event);
    if (!object)
        return FALSE;
    object->Reset();
    return TRUE;
}

void LocalEvent::Set()
{
    // Notified under the lock: a waiter that takes the signal may destroy the event at once.
    std::lock_guard lock(m_lock);
    m_signalled = true;
    // An auto-reset signal can satisfy only one Wait, so waking one thread is enough; manual reset
    // wakes every waiter.
    if (m_mode == ResetMode::Auto)
        m_changed.notify_one();
    else
        m_changed.notify_all();
}

void LocalEvent::Reset()
{
    std::lock_guard lock(m_lock);
    m_signalled = false;
}

bool LocalEvent::Wait(DWORD milliseconds)
{
    std::unique_lock lock(m_lock);
    if (milliseconds == kInfinite)
        m_changed.wait(lock, [this] { return m_signalled; });
    else if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [this] { return m_signalled; }))
        return false;
    if (m_mode == ResetMode::Auto)
        m_signalled = false;
    return true;
}

} // namespace platform
