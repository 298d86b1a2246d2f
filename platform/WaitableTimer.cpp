#include "platform/WaitableTimer.h"

#include "platform/KernelObject.h"

namespace platform {
namespace {

using detail::SteadyTime;

class TimerObject : public detail::KernelObject
{
public:
    explicit TimerObject(ResetMode mode) : m_mode(mode) {}

    bool IsSignalled(SteadyTime now) const override
    {
        Update(now);
        return m_signalled;
    }
    void OnWaitSatisfied(SteadyTime) override
    {
        if (m_mode == ResetMode::Auto)
            m_signalled = false;
    }
    std::optional<SteadyTime> NextDueTime() const override
    {
        if (m_active)
            return m_due;
        return std::nullopt;
    }

    void Arm(SteadyTime due, std::chrono::milliseconds period)
    {
        m_signalled = false;
        m_active = true;
        m_due = due;
        m_period = period;
        WakeWaiters(); // waiters recompute when to wake up
    }
    void Cancel() { m_active = false; }

private:
    void Update(SteadyTime now) const
    {
        if (!m_active || now < m_due)
            return;
        m_signalled = true;
        if (m_period.count() == 0) {
            m_active = false;
            return;
        }
        auto missed = (now - m_due) / m_period;
        m_due += m_period * (missed + 1);
    }

    ResetMode m_mode;
    // Expiry is evaluated lazily by whoever looks at the timer, hence mutable.
    mutable bool m_signalled = false;
    mutable bool m_active = false;
    mutable SteadyTime m_due{};
    std::chrono::milliseconds m_period{0};
};

} // namespace

Handle CreateWaitableTimer(ResetMode mode)
{
    return detail::InsertObject(std::make_shared<TimerObject>(mode));
}

BOOL SetWaitableTimer(Handle timer, DWORD dueMilliseconds, DWORD periodMilliseconds)
{
    std::lock_guard lock(detail::KernelLock());
    auto object = detail::FindObjectAs<TimerObject>(timer);
    if (!object)
        return FALSE;
    object->Arm(std::chrono::steady_clock::now() + std::chrono::milliseconds(dueMilliseconds),
                std::chrono::milliseconds(periodMilliseconds));
    return TRUE;
}

BOOL CancelWaitableTimer(Handle timer)
{
    std::lock_guard lock(detail::KernelLock());
    auto object = detail::FindObjectAs<TimerObject>(timer);
    if (!object)
        return FALSE;
    object->Cancel();
    return TRUE;
}

} // namespace platform
