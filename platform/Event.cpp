#include "platform/Event.h"

#include "platform/KernelObject.h"

namespace platform {
namespace {

class EventObject : public detail::KernelObject
{
public:
    EventObject(ResetMode mode, bool signalled) : m_mode(mode), m_signalled(signalled) {}

    bool IsSignalled(detail::SteadyTime) override { return m_signalled; }
    void OnWaitSatisfied() override
    {
        if (m_mode == ResetMode::Auto)
            m_signalled = false;
    }

    void Set()
    {
        std::lock_guard lock(Lock());
        m_signalled = true;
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

} // namespace platform
