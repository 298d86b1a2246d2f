#pragma once

// The process-wide wall clock. Everything that asks "what time is it" (schedules, history time
// stamps, local-time helpers) reads Now(), so a program (or a test) can put another clock in
// place, e.g. a ManualClock set to a Wednesday 09:00. Waits and time-outs use the real
// monotonic time regardless.

#include <atomic>
#include <chrono>

namespace platform {

using TimePoint = std::chrono::system_clock::time_point;

class Clock
{
public:
    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
};

class SystemClock : public Clock
{
public:
    TimePoint Now() const override { return std::chrono::system_clock::now(); }
};

// A clock that stands still until it is set or advanced; safe to use from several threads.
class ManualClock : public Clock
{
public:
    explicit ManualClock(TimePoint start = {}) : m_now(start.time_since_epoch().count()) {}

    TimePoint Now() const override { return TimePoint(TimePoint::duration(m_now.load())); }
    void Set(TimePoint now) { m_now = now.time_since_epoch().count(); }
    void Advance(std::chrono::system_clock::duration step) { m_now += step.count(); }

private:
    std::atomic<TimePoint::rep> m_now;
};

// Puts a clock in place for the whole process; nullptr restores the system clock. The clock
// must stay alive until it is replaced.
void SetClock(const Clock* clock);
const Clock& GetClock();

TimePoint Now();

} // namespace platform
