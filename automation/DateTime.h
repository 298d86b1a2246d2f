#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

// Dates are days since 1899-12-30 with the time of day as the fraction. Before that day the
// fraction still counts forward from midnight: -1.25 is 1899-12-29 06:00.
constexpr double kMinDate = -657434.0;        // 100-01-01
constexpr double kMaxDate = 2958465.99999999; // 9999-12-31 23:59:59

struct DateParts
{
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 7; // 1 = Sunday
    int yearDay = 364;
};

int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Joins whole days and a time of day (0 <= time < 1) into a date value.
double JoinDate(int64_t days, double time);
// Splits a date, rounding to the second. False when the value lies outside the valid range.
bool SplitDate(double date, DateParts& out);
// Builds a date from fields that must each be in range.
bool MakeDate(int year, int month, int day, int hour, int minute, int second, double& out);

enum class DateFormat
{
    General = 0,
    LongDate = 1,
    ShortDate = 2,
    LongTime = 3,
    ShortTime = 4
};
// English forms: "1/15/2024 3:04:05 PM", "Monday, January 15, 2024", "15:04".
std::string FormatDate(double date, DateFormat format);

// Reads the date and time forms people type: "1/15/2024", "2024-01-15", "15 Jan 2024",
// "January 15, 2024", "10:30 PM" and combinations.
bool ParseDate(std::string_view text, double& out);

// The local time now, to the second, and with fractional seconds since midnight.
double CurrentDate();
double SecondsSinceMidnight();

extern const char* const kMonthNames[12];
extern const char* const kDayNames[7]; // Sunday first

} // namespace automation
