/*
 * Turns instants of the process clock into local calendar fields through localtime_r, and local
 * fields back into instants through mktime. Tick counts come from the steady clock.
 */
#include "platform/LocalTime.h"

namespace platform {

SystemTime ToLocalSystemTime(TimePoint time)
{
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
    auto millis = duration_cast<milliseconds>(sinceEpoch - seconds).count();
    // duration_cast truncates toward zero, so 1.5 s before 1970 gives -1 s and -500 ms. This step
    // makes that -2 s and 500 ms: the calendar second that holds the instant, plus a positive
    // remainder.
    if (millis < 0) { // before 1970: keep the milliseconds positive
        seconds -= std::chrono::seconds(1);
        millis += 1000;
    }
    const std::tm local = ToLocalTime(static_cast<std::time_t>(seconds.count()));
    SystemTime result;
    // tm counts years from 1900 and months from 0, hence the offsets.
    result.year = static_cast<WORD>(local.tm_year + 1900);
    result.month = static_cast<WORD>(local.tm_mon + 1);
    result.dayOfWeek = static_cast<WORD>(local.tm_wday);
    result.day = static_cast<WORD>(local.tm_mday);
    result.hour = static_cast<WORD>(local.tm_hour);
    result.minute = static_cast<WORD>(local.tm_min);
    result.second = static_cast<WORD>(local.tm_sec);
    result.milliseconds = static_cast<WORD>(millis);
    return result;
}

SystemTime GetLocalTime()
{
    return ToLocalSystemTime(Now());
}

std::time_t GetCurrentTime()
{
    return std::chrono::system_clock::to_time_t(Now());
}

std::tm ToLocalTime(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::time_t FromLocalTime(const std::tm& local)
{
    std::tm copy = local;
    // -1 asks mktime to work out daylight saving from the date rather than trust the caller's
    // flag. The copy keeps the caller's tm unchanged, since mktime normalises its argument.
    copy.tm_isdst = -1;
    return mktime(&copy);
}

std::uint64_t GetTickCount64()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD GetTickCount()
{
    // Keeps the low 32 bits, so the value wraps around after 2^32 milliseconds.
    return static_cast<DWORD>(GetTickCount64());
}

} // namespace platform
