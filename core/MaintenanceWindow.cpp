/*
 * Turns a one-line maintenance text into a list of windows and tests an instant against such a
 * list. ParseMaintenanceWindows splits the text at ";" and hands each entry to ParseEntry.
 * ParseEntry reads a weekly entry with ParseDays and ParseClock, or a once entry with ParseMoment,
 * all in local time. IsInMaintenance converts the instant to a minute of the local week and
 * compares it with each window, so the parsed list is the only state the two share.
 */
#include "core/MaintenanceWindow.h"

#include "platform/LocalTime.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace core {

namespace {

constexpr int kMinutesPerDay = 1440;
constexpr int kMinutesPerWeek = 7 * kMinutesPerDay;
// The index is the weekday number of std::tm, 0 Sunday, and also the bit position in
// MaintenanceWindow::days.
constexpr const char* kDayNames[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ParseClock(const std::string& text, int& minute)
{
    int hour = 0;
    int minutes = 0;
    char extra = 0;
    // The trailing %c catches anything after the minutes, so "12:00x" converts three fields and
    // fails; one-digit parts pass, "1:5" giving minute 65.
    if (std::sscanf(text.c_str(), "%2d:%2d%c", &hour, &minutes, &extra) != 2 || hour < 0 || hour > 23 ||
        minutes < 0 || minutes > 59)
        return false;
    minute = hour * 60 + minutes;
    return true;
}

bool ParseDays(const std::string& text, unsigned& days)
{
    days = 0;
    // Compared before lowering; 0x7F sets all seven day bits.
    if (text == "*") {
        days = 0x7F;
        return true;
    }
    std::stringstream list(Lower(text));
    std::string day;
    while (std::getline(list, day, ',')) {
        day = Trim(day);
        int found = -1;
        for (int d = 0; d < 7; ++d) {
            if (day == kDayNames[d])
                found = d;
        }
        if (found < 0)
            return false;
        // A repeated day only sets the same bit again; "Sat,Sun" gives bits 6 and 0, that is 0x41.
        days |= 1u << found;
    }
    // An empty list yields no days and fails.
    return days != 0;
}

bool ParseMoment(const std::string& date, const std::string& clock, std::time_t& when)
{
    int year = 0;
    int month = 0;
    int day = 0;
    char extra = 0;
    int minute = 0;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &extra) != 3 || month < 1 ||
        month > 12 || day < 1 || day > 31 || !ParseClock(clock, minute))
        return false;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = minute / 60;
    local.tm_min = minute % 60;
    // -1 lets the conversion decide whether daylight saving applies at that local time.
    local.tm_isdst = -1;
    when = platform::FromLocalTime(local);
    return when != -1;
}

bool ParseEntry(const std::string& entry, MaintenanceWindow& window)
{
    std::istringstream words(entry);
    std::string kind;
    words >> kind;
    kind = Lower(kind);
    if (kind == "weekly") {
        std::string days;
        std::string span;
        std::string extra;
        words >> days >> span;
        // Any third token makes the entry unreadable; a missing span stays empty, so no dash is
        // found below and the entry fails.
        if (words >> extra)
            return false;
        const auto dash = span.find('-');
        window.kind = MaintenanceWindow::Kind::Weekly;
        return dash != std::string::npos && ParseDays(days, window.days) &&
               ParseClock(span.substr(0, dash), window.startMinute) &&
               ParseClock(span.substr(dash + 1), window.endMinute);
    }
    if (kind == "once") {
        std::string fromDate, fromClock, dash, toDate, toClock, extra;
        words >> fromDate >> fromClock >> dash >> toDate >> toClock;
        if (dash != "-" || (words >> extra))
            return false;
        window.kind = MaintenanceWindow::Kind::Once;
        // A once window must end strictly after it starts.
        return ParseMoment(fromDate, fromClock, window.from) && ParseMoment(toDate, toClock, window.to) &&
               window.from < window.to;
    }
    return false;
}

} // namespace

bool ParseMaintenanceWindows(const std::string& text, std::vector<MaintenanceWindow>& windows,
                             std::string& reason)
{
    windows.clear();
    std::stringstream entries(text);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        entry = Trim(entry);
        // Blank entries, such as those left by a trailing ";", are skipped, so blank text gives no
        // windows and success.
        if (entry.empty())
            continue;
        MaintenanceWindow window;
        if (!ParseEntry(entry, window)) {
            reason = "'" + entry +
                     "' is not a window: write 'weekly Sat,Sun 22:00-02:00', 'weekly * 12:00-13:00' or "
                     "'once 2026-12-20 08:00 - 2026-12-20 12:30'";
            // One bad entry discards the windows already read, and the reason names that entry.
            windows.clear();
            return false;
        }
        windows.push_back(window);
    }
    return true;
}

bool IsInMaintenance(const std::vector<MaintenanceWindow>& windows, std::time_t now)
{
    const std::tm local = platform::ToLocalTime(now);
    const int minuteOfWeek = local.tm_wday * kMinutesPerDay + local.tm_hour * 60 + local.tm_min;
    for (const MaintenanceWindow& window : windows) {
        switch (window.kind) {
        case MaintenanceWindow::Kind::Once:
            // Half-open: the window is over at exactly `to`.
            if (window.from <= now && now < window.to)
                return true;
            break;
        case MaintenanceWindow::Kind::Weekly: {
            // Length in minutes, wrapping past midnight: 22:00-02:00 gives (120 - 1320 + 1440) %
            // 1440 = 240.
            int length = (window.endMinute - window.startMinute + kMinutesPerDay) % kMinutesPerDay;
            if (length == 0)
                length = kMinutesPerDay;
            for (int day = 0; day < 7; ++day) {
                if (!(window.days & (1u << day)))
                    continue;
                const int start = day * kMinutesPerDay + window.startMinute;
                // Distance forward from this day's start to now, modulo a week, so a Saturday
                // window reaches into Sunday: start 6*1440+1320 = 9960, Sunday 01:00 is minute 60,
                // and (60 - 9960 + 10080) % 10080 = 180 is below 240.
                if ((minuteOfWeek - start + kMinutesPerWeek) % kMinutesPerWeek < length)
                    return true;
            }
            break;
        }
        }
    }
    return false;
}

} // namespace core
