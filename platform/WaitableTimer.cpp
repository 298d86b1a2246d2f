/*
 * Implements waitable timers as kernel objects whose expiry is applied lazily: IsSignalled first
 * applies any expiry that has fallen due, and NextDueTime tells waiters when to look again.
 * SetWaitableTimer and CancelWaitableTimer find the object by its handle, then arm it or
 * deactivate it under its lock.
 */
#include "platform/WaitableTimer.h"

#include "platform/KernelObject.h"

namespace platform {
namespace {

using detail::SteadyTime;

class TimerObject : public detail::KernelObject
{
public:
    explicit TimerObject(ResetMode mode) : m_mode(mode) {}

    // Expiry is evaluated lazily by whoever looks at the timer; waiters look when it falls due.
    bool IsSignalled(SteadyTime now) override
    {
        Update(now);
        return m_signalled;
    }
    void OnWaitSatisfied() override
    {
        // Only auto-reset timers clear here, so each expiry releases exactly one satisfied wait.
        if (m_mode == ResetMode::Auto)
            m_signalled = false;
    }
    bool IsTimeDriven() const override { return true; }
    std::optional<SteadyTime> NextDueTime() const override
    {
        if (m_active)
            return m_due;
        return std::nullopt;
    }

    void Arm(SteadyTime due, std::chrono::milliseconds period)
    {
        std::lock_guard lock(Lock());
        m_signalled = false;
        m_active = true;
        m_due = due;
        m_period = period;
        PokeWaiters(); // waiters recompute when to wake up
    }
    void Cancel()
    {
        std::lock_guard lock(Lock());
        m_active = false;
    }

private:
    void Update(SteadyTime now)
    {
        if (!m_active || now < m_due)
            return;
        m_signalled = true;
        // A one-shot timer deactivates on its first expiry; its signal remains until a wait or a
        // new Arm clears it.
        if (m_period.count() == 0) {
            m_active = false;
            return;
        }
        // A late check skips the missed periods so the next due time is in the future. For
        // example, with due 100 ms and period 30 ms, a check at 170 ms gives missed 2 and a new
        // due time of 190 ms, so three expiries give one signal.
        auto missed = (now - m_due) / m_period;
        m_due += m_period * (missed + 1);
    }

    // Guarded by Lock().
    ResetMode m_mode;
    bool m_signalled = false;
    bool m_active = false;
    SteadyTime m_due{};
    std::chrono::milliseconds m_period{0};
};

} // namespace

Handle CreateWaitableTimer(ResetMode mode)
{
    return detail::InsertObject(std::make_shared<TimerObject>(mode));
}

BOOL SetWaitableTimer(Handle timer, DWORD dueMilliseconds, DWORD periodMilliseconds)
{
    auto object = detail::FindObjectAs<TimerObject>(timer);
    if (!object)
        return FALSE;
    object->Arm(std::chrono::steady_clock::now() + std::chrono::milliseconds(dueMilliseconds),
                std::chrono::milliseconds(periodMilliseconds));
    return TRUE;
}

BOOL CancelWaitableTimer(Handle timer)
{
    auto object = detail::FindObjectAs<TimerObject>(timer);
    if (!object)
        return FALSE;
    object->Cancel();
    return TRUE;
}

} // namespace platform
