// Date and time functions on dates held as days since 1899-12-30 (automation/DateTime.h).
#include "Library.h"
#include "automation/DateTime.h"

#include <cmath>
#include <strings.h>

namespace vbs::lib {

using namespace automation;

namespace {

// Splits a date into calendar fields. A value that SplitDate cannot split raises "invalid
// procedure call".
DateParts Parts(const Variant& v)
{
    DateParts p;
    if (!SplitDate(ToDate(v), p))
        ThrowError(kErrInvalidCall);
    return p;
}

// Lets a caller return Null for a Null argument in one test: it returns true after setting r, and
// the caller stops there.
bool NullResult(const Variant& v, Variant& r)
{
    if (IsNull(v)) {
        r = Variant::Null();
        return true;
    }
    return false;
}

void Now(Vm&, Variant*, int, Variant& r)
{
    r = Variant::Date(CurrentDate());
}
// floor keeps only the day part of the current moment.
void DateFn(Vm&, Variant*, int, Variant& r)
{
    r = Variant::Date(std::floor(CurrentDate()));
}
void TimeFn(Vm&, Variant*, int, Variant& r)
{
    double now = CurrentDate();
    r = Variant::Date(now - std::floor(now));
}
// Seconds since midnight, returned as a Single.
void Timer(Vm&, Variant*, int, Variant& r)
{
    r = Variant::Single(static_cast<float>(SecondsSinceMidnight()));
}

// A single template gives Year, Month, Day, Hour, Minute and Second. Each instance reads one
// DateParts field through the member pointer and returns it as an Integer, and a Null argument
// gives Null.
template <int DateParts::*Field> void PartFn(Vm&, Variant* a, int, Variant& r)
{
    if (NullResult(a[0], r))
        return;
    r = Variant(static_cast<int16_t>(Parts(a[0]).*Field));
}

// Reads the optional first-day-of-week argument at index. When it is absent it is 1, Sunday. A
// value of 0 also maps to 1, and anything outside 0..7 raises "invalid procedure call".
int FirstDay(Variant* a, int argc, int index)
{
    if (argc <= index || Missing(a[index]))
        return 1;
    int d = ToLong(a[index]);
    if (d < 0 || d > 7)
        ThrowError(kErrInvalidCall);
    return d == 0 ? 1 : d;
}

// Rotates p.weekday so that firstDay becomes 1, with p.weekday on the same 1-based scale. Example:
// weekday 2 with firstDay 2 gives 1, and weekday 1 with firstDay 2 gives (1 - 2 + 7) % 7 + 1 = 7.
int WeekdayOf(const DateParts& p, int firstDay)
{
    return (p.weekday - firstDay + 7) % 7 + 1;
}

void Weekday(Vm&, Variant* a, int argc, Variant& r)
{
    if (NullResult(a[0], r))
        return;
    r = Variant(static_cast<int16_t>(WeekdayOf(Parts(a[0]), FirstDay(a, argc, 1))));
}

// firstDay shifts which name n refers to. For example, n = 1 with first = 2 reads kDayNames[1].
// The abbreviated form is the first three characters of the full name.
void WeekdayName(Vm&, Variant* a, int argc, Variant& r)
{
    int n = ToLong(a[0]);
    bool abbreviate = argc > 1 && !Missing(a[1]) && ToBool(a[1]);
    int first = FirstDay(a, argc, 2);
    if (n < 1 || n > 7)
        ThrowError(kErrInvalidCall);
    std::string name = kDayNames[(n - 1 + first - 1) % 7];
    r = Variant(abbreviate ? name.substr(0, 3) : name);
}

void MonthName(Vm&, Variant* a, int argc, Variant& r)
{
    int n = ToLong(a[0]);
    bool abbreviate = argc > 1 && !Missing(a[1]) && ToBool(a[1]);
    if (n < 1 || n > 12)
        ThrowError(kErrInvalidCall);
    std::string name = kMonthNames[n - 1];
    r = Variant(abbreviate ? name.substr(0, 3) : name);
}

// Two-digit years are placed in a century: 0..29 become 2000..2029 and 30..99 become 1930..1999.
// Any other year is left as it is.
int FixYear(int y)
{
    if (y >= 0 && y < 30)
        return y + 2000;
    if (y >= 30 && y < 100)
        return y + 1900;
    return y;
}

// Out-of-range months carry into the year, and day offsets are added as plain days. Example:
// (2020, 13, 1) gives months = 24252, which is January 2021. (2020, 0, 1) is December 2019, and
// day 0 is the last day of the month before. The folded year must be 100..9999, and the result
// must lie within kMinDate..kMaxDate.
double SerialDate(int64_t year, int64_t month, int64_t day)
{
    int64_t months = year * 12 + (month - 1);
    // Floor division, so a negative month total lands in the earlier year instead of rounding
    // toward zero.
    int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
    int64_t m = months - y * 12 + 1;
    if (y < 100 || y > 9999)
        ThrowError(kErrInvalidCall);
    double d = static_cast<double>(DaysFromCivil(static_cast<int>(y), static_cast<int>(m), 1) + (day - 1));
    if (d < kMinDate || d > kMaxDate)
        ThrowError(kErrInvalidCall);
    return d;
}

void DateSerial(Vm&, Variant* a, int, Variant& r)
{
    if (IsNull(a[0]) || IsNull(a[1]) || IsNull(a[2]))
        ThrowError(kErrInvalidNull);
    r = Variant::Date(SerialDate(FixYear(ToLong(a[0])), ToLong(a[1]), ToLong(a[2])));
}

void TimeSerial(Vm&, Variant* a, int, Variant& r)
{
    if (IsNull(a[0]) || IsNull(a[1]) || IsNull(a[2]))
        ThrowError(kErrInvalidNull);
    // Hours, minutes and seconds are summed in 64 bits so that large arguments cannot overflow.
    // The total is then floor-divided into days and a fraction. Example: TimeSerial(0, 0, -1)
    // gives secs = -1, days = -1 and a remainder of 86399, which is one second before midnight on
    // the previous day.
    int64_t secs =
        static_cast<int64_t>(ToLong(a[0])) * 3600 + static_cast<int64_t>(ToLong(a[1])) * 60 + ToLong(a[2]);
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    double time = static_cast<double>(secs - days * 86400) / 86400.0;
    r = Variant::Date(JoinDate(days, time));
}

void DateValue(Vm&, Variant* a, int, Variant& r)
{
    if (NullResult(a[0], r))
        return;
    double d = ToDate(a[0]);
    // trunc keeps the whole-day part.
    r = Variant::Date(std::trunc(d));
}

void TimeValue(Vm&, Variant* a, int, Variant& r)
{
    if (NullResult(a[0], r))
        return;
    double d = ToDate(a[0]);
    // fabs makes the time positive for dates before the epoch, whose fraction is negative.
    // Example: -1.25 gives -0.25 after trunc, which becomes 0.25 (06:00).
    r = Variant::Date(std::fabs(d - std::trunc(d)));
}

enum class Interval
{
    Year,
    Quarter,
    Month,
    DayOfYear,
    Day,
    Weekday,
    Week,
    Hour,
    Minute,
    Second
};

// Matches the interval code exactly after lower-casing, so "YYYY" is accepted and "yy" is not. An
// unknown code raises "invalid procedure call".
Interval ParseInterval(const Variant& v)
{
    std::string tmp;
    std::string s = LowerText(Text(v, tmp));
    static const struct
    {
        const char* name;
        Interval interval;
    } kIntervals[] = {{"yyyy", Interval::Year},   {"q", Interval::Quarter}, {"m", Interval::Month},
                      {"y", Interval::DayOfYear}, {"d", Interval::Day},     {"w", Interval::Weekday},
                      {"ww", Interval::Week},     {"h", Interval::Hour},    {"n", Interval::Minute},
                      {"s", Interval::Second}};
    for (auto& i : kIntervals)
        if (s == i.name)
            return i.interval;
    ThrowError(kErrInvalidCall);
}

// The day is clamped to the length of the target month, so 31 January plus one month becomes 28 or
// 29 February. The time fraction is carried over as a positive value. The resulting year must stay
// within 100..9999.
double AddMonths(double date, int64_t months)
{
    DateParts p;
    if (!SplitDate(date, p))
        ThrowError(kErrInvalidCall);
    int64_t total = static_cast<int64_t>(p.year) * 12 + (p.month - 1) + months;
    int64_t y = total / 12;
    int m = static_cast<int>(total % 12) + 1;
    if (y < 100 || y > 9999)
        ThrowError(kErrInvalidCall);
    int day = std::min(p.day, DaysInMonth(static_cast<int>(y), m));
    double time = std::fabs(date - std::trunc(date));
    return JoinDate(DaysFromCivil(static_cast<int>(y), m, day), time);
}

// The interval is parsed before the Null check, so a bad interval raises an error even when the
// date is Null. The count is truncated toward zero, so 1.9 adds 1. Codes "y", "d" and "w" all add
// days, "ww" adds weeks, and "h", "n" and "s" add their own units.
void DateAdd(Vm&, Variant* a, int, Variant& r)
{
    Interval iv = ParseInterval(a[0]);
    if (IsNull(a[2])) {
        r = Variant::Null();
        return;
    }
    double n = std::trunc(ToDouble(a[1]));
    double d = ToDate(a[2]);
    double result;
    switch (iv) {
    case Interval::Year:
        result = AddMonths(d, static_cast<int64_t>(n) * 12);
        break;
    case Interval::Quarter:
        result = AddMonths(d, static_cast<int64_t>(n) * 3);
        break;
    case Interval::Month:
        result = AddMonths(d, static_cast<int64_t>(n));
        break;
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday:
    case Interval::Week:
    case Interval::Hour:
    case Interval::Minute:
    case Interval::Second: {
        double seconds = iv == Interval::Hour     ? 3600
                         : iv == Interval::Minute ? 60
                         : iv == Interval::Second ? 1
                                                  : 86400;
        if (iv == Interval::Week)
            seconds = 7 * 86400;
        // Work in whole seconds from the epoch so that negative dates add correctly.
        DateParts p;
        if (!SplitDate(d, p))
            ThrowError(kErrInvalidCall);
        // Seconds are counted from the DaysFromCivil epoch rather than taken from the date's
        // double. This keeps the time part exact and lets it move forward even when the day number
        // is negative.
        int64_t total =
            DaysFromCivil(p.year, p.month, p.day) * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
        total += static_cast<int64_t>(n * seconds);
        // Floor division splits the seconds back into days and a non-negative fraction for
        // JoinDate.
        int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
        result = JoinDate(days, static_cast<double>(total - days * 86400) / 86400.0);
        break;
    }
    }
    // The upper limit is kMaxDate + 1, so a time late on the last allowed day still passes.
    if (result < kMinDate || result > kMaxDate + 1)
        ThrowError(kErrInvalidCall);
    r = Variant::Date(result);
}

int64_t TotalSeconds(const DateParts& p)
{
    return DaysFromCivil(p.year, p.month, p.day) * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Counts boundaries crossed rather than elapsed time. For Year, Quarter and Month only the
// calendar fields count, so 31 December to 1 January is 1 year. Day, Hour and Minute compare
// floor-divided totals. The "w" interval counts whole 7-day spans, truncated toward zero. The
// result is negative when date2 is earlier and is returned as a Long.
void DateDiff(Vm&, Variant* a, int argc, Variant& r)
{
    Interval iv = ParseInterval(a[0]);
    if (IsNull(a[1]) || IsNull(a[2])) {
        r = Variant::Null();
        return;
    }
    DateParts p1 = Parts(a[1]), p2 = Parts(a[2]);
    int first = FirstDay(a, argc, 3);
    int64_t s1 = TotalSeconds(p1), s2 = TotalSeconds(p2);
    int64_t d1 = FloorDiv(s1, 86400), d2 = FloorDiv(s2, 86400);
    int64_t v = 0;
    switch (iv) {
    case Interval::Year:
        v = p2.year - p1.year;
        break;
    case Interval::Quarter:
        v = (p2.year * 4 + (p2.month - 1) / 3) - (p1.year * 4 + (p1.month - 1) / 3);
        break;
    case Interval::Month:
        v = (p2.year * 12 + p2.month) - (p1.year * 12 + p1.month);
        break;
    case Interval::DayOfYear:
    case Interval::Day:
        v = d2 - d1;
        break;
    case Interval::Weekday:
        v = (d2 - d1) / 7;
        break;
    case Interval::Week: {
        // Week boundaries (the first day of the week) crossed between the two dates.
        int64_t w1 = FloorDiv(d1 - (WeekdayOf(p1, first) - 1), 7);
        int64_t w2 = FloorDiv(d2 - (WeekdayOf(p2, first) - 1), 7);
        v = w2 - w1;
        break;
    }
    case Interval::Hour:
        v = FloorDiv(s2, 3600) - FloorDiv(s1, 3600);
        break;
    case Interval::Minute:
        v = FloorDiv(s2, 60) - FloorDiv(s1, 60);
        break;
    case Interval::Second:
        v = s2 - s1;
        break;
    }
    r = Variant(static_cast<int32_t>(v));
}

// Returns one field of a single date as a Long. The first-day argument affects only "w" and "ww".
void DatePart(Vm&, Variant* a, int argc, Variant& r)
{
    Interval iv = ParseInterval(a[0]);
    if (IsNull(a[1])) {
        r = Variant::Null();
        return;
    }
    DateParts p = Parts(a[1]);
    int first = FirstDay(a, argc, 2);
    int v = 0;
    switch (iv) {
    case Interval::Year:
        v = p.year;
        break;
    case Interval::Quarter:
        v = (p.month - 1) / 3 + 1;
        break;
    case Interval::Month:
        v = p.month;
        break;
    case Interval::DayOfYear:
        v = p.yearDay;
        break;
    case Interval::Day:
        v = p.day;
        break;
    case Interval::Weekday:
        v = WeekdayOf(p, first);
        break;
    // Weeks are counted from the week that contains 1 January. Example: if 1 January is day 3 of
    // the week (offset 2), 5 January gives (4 + 2) / 7 + 1 = 1, and 6 January gives 2.
    case Interval::Week: {
        DateParts jan1;
        SplitDate(static_cast<double>(DaysFromCivil(p.year, 1, 1)), jan1);
        int offset = WeekdayOf(jan1, first) - 1;
        v = (p.yearDay - 1 + offset) / 7 + 1;
        break;
    }
    case Interval::Hour:
        v = p.hour;
        break;
    case Interval::Minute:
        v = p.minute;
        break;
    case Interval::Second:
        v = p.second;
        break;
    }
    r = Variant(static_cast<int32_t>(v));
}

// Rows give the script name, the function, and the smallest and largest argument counts.
const Builtin kDates[] = {
    {"Now", Now, 0, 0},
    {"Date", DateFn, 0, 0},
    {"Time", TimeFn, 0, 0},
    {"Timer", Timer, 0, 0},
    {"Year", PartFn<&DateParts::year>, 1, 1},
    {"Month", PartFn<&DateParts::month>, 1, 1},
    {"Day", PartFn<&DateParts::day>, 1, 1},
    {"Hour", PartFn<&DateParts::hour>, 1, 1},
    {"Minute", PartFn<&DateParts::minute>, 1, 1},
    {"Second", PartFn<&DateParts::second>, 1, 1},
    {"Weekday", Weekday, 1, 2},
    {"WeekdayName", WeekdayName, 1, 3},
    {"MonthName", MonthName, 1, 2},
    {"DateSerial", DateSerial, 3, 3},
    {"TimeSerial", TimeSerial, 3, 3},
    {"DateValue", DateValue, 1, 1},
    {"TimeValue", TimeValue, 1, 1},
    {"DateAdd", DateAdd, 3, 3},
    {"DateDiff", DateDiff, 3, 5},
    {"DatePart", DatePart, 2, 4},
};

} // namespace

} // namespace vbs::lib

namespace vbs {
// Hands the date table and its length to the library's registration code.
BuiltinFamily DateBuiltins()
{
    return {lib::kDates, std::size(lib::kDates)};
}
} // namespace vbs
