/*
 * Converts a scheduled monitor's packed TimerValue to and from separate fields, and measures the
 * time until a weekly moment next comes round.
 */
#include "core/WeeklySchedule.h"

namespace core {

PackedDateTime UnpackTimerValue(std::int32_t value)
{
    auto bits = static_cast<std::uint32_t>(value);
    PackedDateTime when;
    when.hour = static_cast<int>(bits & 0x1F);
    when.minute = static_cast<int>((bits >> 5) & 0x3F);
    when.year = 1980 + static_cast<int>((bits >> 16) & 0x7F);
    when.month = static_cast<int>((bits >> 23) & 0x0F);
    when.day = static_cast<int>((bits >> 27) & 0x1F);
    return when;
}

std::int32_t PackTimerValue(const PackedDateTime& when)
{
    // Each field is masked to its width, so minute 70 is stored as 6 rather than spilling into the
    // year. Hour 14 with minute 30 gives 14 | 30 << 5 = 974.
    std::uint32_t bits = (static_cast<std::uint32_t>(when.hour) & 0x1F) |
                         ((static_cast<std::uint32_t>(when.minute) & 0x3F) << 5) |
                         ((static_cast<std::uint32_t>(when.year - 1980) & 0x7F) << 16) |
                         ((static_cast<std::uint32_t>(when.month) & 0x0F) << 23) |
                         ((static_cast<std::uint32_t>(when.day) & 0x1F) << 27);
    return static_cast<std::int32_t>(bits);
}

std::int64_t WeeklyDelay(const WeekTime& scheduled, const WeekTime& now)
{
    auto seconds = [](const WeekTime& t) {
        return std::int64_t{t.weekday} * 86400 + std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 +
               t.second;
    };
    std::int64_t s = seconds(scheduled);
    std::int64_t n = seconds(now);
    // Both values count seconds from Sunday 00:00, and a moment already past this week wraps a
    // week ahead. Monday 08:00 is 115200 and Tuesday 09:00 is 205200, so the delay is 115200 -
    // 205200 + 604800 = 514800.
    return s < n ? s - n + kSecondsPerWeek : s - n;
}

} // namespace core
