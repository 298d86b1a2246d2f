#pragma once

// Local-time conversions (the time zone of the machine, daylight saving included) and the tick
// count. "Now" always comes from the process-wide clock (Clock.h); the tick count is monotonic
// real time for measuring intervals.

#include "platform/Clock.h"
#include "platform/Types.h"

#include <cstdint>
#include <ctime>

namespace platform {

// A broken-down local time, with the month 1..12 and the day of the week 0 (Sunday) ..6.
struct SystemTime
{
    WORD year = 0;
    WORD month = 0;
    WORD dayOfWeek = 0;
    WORD day = 0;
    WORD hour = 0;
    WORD minute = 0;
    WORD second = 0;
    WORD milliseconds = 0;
};

SystemTime GetLocalTime();
SystemTime ToLocalSystemTime(TimePoint time);

// Seconds since 1970 according to the process-wide clock.
std::time_t GetCurrentTime();

// localtime_r: the local calendar time of t.
std::tm ToLocalTime(std::time_t t);

// mktime: the instant of a local calendar time; fields out of range are normalised, daylight
// saving is worked out from the date. -1 when the time cannot be represented.
std::time_t FromLocalTime(const std::tm& local);

// Milliseconds of monotonic time (wraps after 49.7 days) and the 64-bit form.
DWORD GetTickCount();
std::uint64_t GetTickCount64();

} // namespace platform
