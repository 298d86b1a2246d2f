/*
 * Converts between serial dates, whose whole part counts days from 1899-12-30 and whose fraction
 * is the time of day, and calendar fields, and formats and parses them in US English forms.
 * DaysFromCivil and CivilFromDays do Gregorian day arithmetic on 400-year eras. JoinDate and
 * SplitDate apply the sign rule for dates before day zero. ParseDate splits free text into tokens
 * and pulls out a time, AM/PM and a month name. It then orders the remaining numbers into year,
 * month and day and builds the value through MakeDate. CurrentDate and SecondsSinceMidnight read
 * the local clock.
 */
#include "DateTime.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <strings.h>
#include <sys/time.h>
#include <vector>

namespace automation {

const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};

namespace {

// 1970-01-01 as a day number of the serial count used here.
constexpr int64_t kEpochOffset = 25569;

int64_t DaysFromEpoch(int y, int m, int d)
{
    // Years are counted from March so that the leap day falls at the end. One 400-year era is
    // 146097 days, and 719468 moves the origin from 0000-03-01 to 1970-01-01. For example,
    // 1970-01-01 gives 0, so DaysFromCivil returns 25569.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

bool IsLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; February of a leap year gets 29 days.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t DaysFromCivil(int year, int month, int day)
{
    return DaysFromEpoch(year, month, day) + kEpochOffset;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day)
{
    // The inverse of DaysFromEpoch. It removes the serial offset, splits the count into an era and
    // a day of the era, and recovers the March-based year before moving January and February into
    // the next calendar year.
    int64_t z = days - kEpochOffset + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

double JoinDate(int64_t days, double time)
{
    // Before day zero the time is subtracted, so the fraction still counts forward from midnight:
    // day -1 at 06:00 is -1.25.
    if (days < 0 && time > 0)
        return static_cast<double>(days) - time;
    return static_cast<double>(days) + time;
}

bool SplitDate(double date, DateParts& out)
{
    // Written as a negated range so that NaN also fails. One day of slack on either side lets
    // rounding carry back into range before the exact day check.
    if (!(date >= kMinDate - 1 && date <= kMaxDate + 1) || std::isnan(date))
        return false;
    double whole = std::trunc(date);
    // The fraction is taken as an absolute value because negative dates store their time the way
    // JoinDate builds it.
    double frac = std::fabs(date - whole);
    int64_t days = static_cast<int64_t>(whole);
    int64_t secs = std::llround(frac * 86400.0);
    // A fraction that rounds to a full day carries into the next day, away from zero for negative
    // dates.
    if (secs >= 86400) {
        secs -= 86400;
        days += date < 0 ? -1 : 1;
    }
    if (days < static_cast<int64_t>(kMinDate) || days > static_cast<int64_t>(kMaxDate))
        return false;
    CivilFromDays(days, out.year, out.month, out.day);
    out.hour = static_cast<int>(secs / 3600);
    out.minute = static_cast<int>(secs / 60 % 60);
    out.second = static_cast<int>(secs % 60);
    // 1899-12-30 was a Saturday.
    int64_t wd = (days % 7 + 7 + 6) % 7; // 0 = Sunday
    // The +7 brings a negative C++ remainder back into range, and the +6 aligns day zero with
    // Saturday. Day 0 gives 6, stored as weekday 7, with Sunday as 1.
    out.weekday = static_cast<int>(wd) + 1;
    out.yearDay = static_cast<int>(days - DaysFromCivil(out.year, 1, 1)) + 1;
    return true;
}

bool MakeDate(int year, int month, int day, int hour, int minute, int second, double& out)
{
    // Years below 100 are rejected, so two-digit years must be widened before this call.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    out = JoinDate(DaysFromCivil(year, month, day), (hour * 3600 + minute * 60 + second) / 86400.0);
    return true;
}

std::string FormatDate(double date, DateFormat format)
{
    DateParts p;
    if (!SplitDate(date, p))
        return std::string();
    char buf[96];
    auto time12 = [&] {
        // Hour 0 shows as 12 AM and hour 13 as 1 PM.
        int h = p.hour % 12 == 0 ? 12 : p.hour % 12;
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h, p.minute, p.second, p.hour < 12 ? "AM" : "PM");
        return std::string(buf);
    };
    auto shortDate = [&] {
        std::snprintf(buf, sizeof buf, "%d/%d/%d", p.month, p.day, p.year);
        return std::string(buf);
    };
    switch (format) {
    case DateFormat::General: {
        bool hasTime = p.hour || p.minute || p.second;
        // A zero whole part means only the time is set, so 0.5 prints "12:00:00 PM" and 0 prints
        // "12:00:00 AM".
        bool hasDate = std::trunc(date) != 0;
        if (!hasDate)
            return time12(); // day zero shows as a time, midnight included
        if (!hasTime)
            return shortDate();
        return shortDate() + " " + time12();
    }
    case DateFormat::LongDate:
        std::snprintf(buf, sizeof buf, "%s, %s %d, %d", kDayNames[p.weekday - 1], kMonthNames[p.month - 1],
                      p.day, p.year);
        return buf;
    case DateFormat::ShortDate:
        return shortDate();
    case DateFormat::LongTime:
        return time12();
    case DateFormat::ShortTime:
        std::snprintf(buf, sizeof buf, "%02d:%02d", p.hour, p.minute);
        return buf;
    }
    return std::string();
}

namespace {

struct Token
{
    enum Kind
    {
        Number,
        Word,
        Colon,
        Sep
    } kind;
    std::string_view text;
    // Only Number tokens set value; all other tokens keep 0.
    int value = 0;
};

int MonthFromName(std::string_view w)
{
    if (w.size() < 3)
        return 0;
    for (int m = 0; m < 12; ++m) {
        std::string_view full = kMonthNames[m];
        // Accepts, ignoring case, a three-letter prefix, the full name, or the four letters "Sept"
        // for September; "Septem" matches nothing.
        if (w.size() <= full.size() && strncasecmp(w.data(), full.data(), w.size()) == 0 &&
            (w.size() == 3 || w.size() == full.size() || (m == 8 && w.size() == 4)))
            return m + 1;
    }
    return 0;
}

bool IsDayName(std::string_view w)
{
    for (auto* d : kDayNames) {
        std::string_view full = d;
        // A day name matches when given as three letters or in full.
        if ((w.size() == 3 || w.size() == full.size()) && w.size() <= full.size() &&
            strncasecmp(w.data(), full.data(), w.size()) == 0)
            return true;
    }
    return false;
}

} // namespace

bool ParseDate(std::string_view text, double& out)
{
    std::vector<Token> tokens;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isdigit(c)) {
            size_t j = i;
            long v = 0;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
                v = v * 10 + (text[j] - '0');
                // Digit runs are capped at 100000 so the conversion to int cannot overflow; longer
                // numbers reject the text.
                if (v > 100000)
                    return false;
                ++j;
            }
            tokens.push_back({Token::Number, text.substr(i, j - i), static_cast<int>(v)});
            i = j;
        } else if (std::isalpha(c)) {
            size_t j = i;
            while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j])))
                ++j;
            tokens.push_back({Token::Word, text.substr(i, j - i)});
            i = j;
        } else if (c == ':') {
            tokens.push_back({Token::Colon, text.substr(i, 1)});
            ++i;
        } else if (c == '/' || c == '-' || c == ',' || c == '.' || std::isspace(c)) {
            // Separators become Sep tokens that the later pass ignores, so "1/2/2003", "1-2-2003"
            // and "1.2.2003" read alike. Blanks are dropped.
            if (!std::isspace(c))
                tokens.push_back({Token::Sep, text.substr(i, 1)});
            ++i;
        } else {
            return false;
        }
    }
    std::vector<Token> dateNums;
    int monthName = 0;
    int hour = -1, minute = 0, second = 0;
    int ampm = 0; // 1 AM, 2 PM
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // A number followed by a colon starts h:m or h:m:s, and only one time may appear.
        if (t.kind == Token::Number && i + 1 < tokens.size() && tokens[i + 1].kind == Token::Colon) {
            if (hour >= 0)
                return false;
            hour = t.value;
            if (i + 2 >= tokens.size() || tokens[i + 2].kind != Token::Number)
                return false;
            minute = tokens[i + 2].value;
            i += 2;
            if (i + 1 < tokens.size() && tokens[i + 1].kind == Token::Colon) {
                if (i + 2 >= tokens.size() || tokens[i + 2].kind != Token::Number)
                    return false;
                second = tokens[i + 2].value;
                i += 2;
            }
        } else if (t.kind == Token::Number) {
            dateNums.push_back(t);
        } else if (t.kind == Token::Word) {
            // AM/PM words set the half of the day, and a second month name rejects the text. Day
            // names are accepted and ignored; any other word rejects the text.
            if (strcasecmp(std::string(t.text).c_str(), "AM") == 0 ||
                strcasecmp(std::string(t.text).c_str(), "A") == 0)
                ampm = 1;
            else if (strcasecmp(std::string(t.text).c_str(), "PM") == 0 ||
                     strcasecmp(std::string(t.text).c_str(), "P") == 0)
                ampm = 2;
            else if (int m = MonthFromName(t.text)) {
                if (monthName)
                    return false;
                monthName = m;
            } else if (!IsDayName(t.text))
                return false;
        } else if (t.kind == Token::Colon) {
            // A colon that was not consumed as part of a time is stray.
            return false;
        }
    }
    // A lone number followed by AM/PM is an hour ("3 PM").
    if (hour < 0 && ampm && dateNums.size() == 1 && !monthName) {
        hour = dateNums[0].value;
        dateNums.clear();
    }
    if (hour < 0 && ampm)
        return false;
    if (hour >= 0) {
        if (ampm) {
            if (hour < 1 || hour > 12)
                return false;
            // 12 AM becomes hour 0 and 12 PM stays 12. An hour outside 1 to 12 given with AM/PM
            // rejects the text.
            hour = hour % 12 + (ampm == 2 ? 12 : 0);
        }
        if (hour > 23 || minute > 59 || second > 59)
            return false;
    }
    double time = hour >= 0 ? (hour * 3600 + minute * 60 + second) / 86400.0 : 0.0;
    // Text that holds only a time yields just the fraction, a date on day zero, so "3 PM" gives
    // 0.625.
    if (dateNums.empty() && !monthName) {
        if (hour < 0)
            return false;
        out = time;
        return true;
    }
    // Years written with two or fewer digits are widened: 29 becomes 2029, 30 becomes 1930 and 5
    // becomes 2005.
    auto fixYear = [](const Token& t) {
        int y = t.value;
        if (t.text.size() <= 2)
            y += y < 30 ? 2000 : 1900;
        return y;
    };
    // A number is taken as a year when it is written with three or more digits or is larger than
    // 31.
    auto isYear = [](const Token& t) { return t.text.size() >= 3 || t.value > 31; };
    int year, month, day;
    time_t now = std::time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    // A missing year defaults to the current local year.
    int thisYear = lt.tm_year + 1900;
    if (monthName) {
        month = monthName;
        // With a month name the year may come first or second, so "2003 March 5" and "5 March
        // 2003" agree; a lone year means the 1st of the month.
        if (dateNums.size() == 2) {
            if (isYear(dateNums[0])) {
                year = fixYear(dateNums[0]);
                day = dateNums[1].value;
            } else {
                day = dateNums[0].value;
                year = fixYear(dateNums[1]);
            }
        } else if (dateNums.size() == 1) {
            if (isYear(dateNums[0])) {
                year = fixYear(dateNums[0]);
                day = 1;
            } else {
                day = dateNums[0].value;
                year = thisYear;
            }
        } else {
            return false;
        }
    } else if (dateNums.size() == 3) {
        // Three numbers are Y/M/D when the first is a year, else M/D/Y. Month and day are swapped
        // when only that order is valid, so "25/12/2003" is December 25.
        if (isYear(dateNums[0])) {
            year = fixYear(dateNums[0]);
            month = dateNums[1].value;
            day = dateNums[2].value;
        } else {
            month = dateNums[0].value;
            day = dateNums[1].value;
            year = fixYear(dateNums[2]);
            if (month > 12 && day <= 12)
                std::swap(month, day);
        }
    } else if (dateNums.size() == 2) {
        // Two numbers are either a month and a year (day 1) or a month and a day in the current
        // year, with the same swap.
        if (isYear(dateNums[1])) {
            month = dateNums[0].value;
            day = 1;
            year = fixYear(dateNums[1]);
        } else {
            month = dateNums[0].value;
            day = dateNums[1].value;
            year = thisYear;
            if (month > 12 && day <= 12)
                std::swap(month, day);
        }
    } else {
        return false;
    }
    double d;
    if (!MakeDate(year, month, day, 0, 0, 0, d))
        return false;
    // MakeDate has already checked the calendar fields. The whole day count is then joined with
    // the parsed time, so dates before day zero keep the sign rule.
    out = JoinDate(static_cast<int64_t>(d), time);
    return true;
}

double SecondsSinceMidnight()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    struct tm lt;
    localtime_r(&secs, &lt);
    // Includes the microseconds, so the result has a fractional second.
    return lt.tm_hour * 3600.0 + lt.tm_min * 60.0 + lt.tm_sec + tv.tv_usec / 1e6;
}

double CurrentDate()
{
    time_t now = std::time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    double d;
    // Builds the serial value from the local date and time fields, in whole seconds.
    MakeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, d);
    return d;
}

} // namespace automation
