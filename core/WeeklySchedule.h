#pragma once

#include "core/CoreApi.h"

#include <cstdint>

namespace core {

// A scheduled monitor's TimerValue packs a local date and time: bits 0-4 hour, 5-10 minute,
// 16-22 year - 1980, 23-26 month, 27-31 day of the month (the layout of a packed file date).
struct PackedDateTime
{
    int year = 1980;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};

PELLION_CORE_API PackedDateTime UnpackTimerValue(std::int32_t value);
PELLION_CORE_API std::int32_t PackTimerValue(const PackedDateTime& when);

// A moment within the week: weekday 0 = Sunday.
struct WeekTime
{
    int weekday = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

constexpr std::int64_t kSecondsPerWeek = 7 * 86400;

// Seconds from `now` to the next weekly occurrence of `scheduled`; 0 in the scheduled second.
PELLION_CORE_API std::int64_t WeeklyDelay(const WeekTime& scheduled, const WeekTime& now);

} // namespace core
