/*
 * Runs the clock and local-time helpers under a fixed time zone. One test installs a manual clock
 * and checks the local time it yields. The other checks conversions between local fields and
 * time_t across summer time and out-of-range fields.
 */
#include "platform/Clock.h"
#include "platform/LocalTime.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Runs the test in a fixed time zone with daylight saving, restoring the old one after.
class LocalTimeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The string is copied into m_oldTz before setenv, because setenv may invalidate the
        // pointer getenv returned.
        const char* old = std::getenv("TZ");
        m_hadTz = old != nullptr;
        if (old)
            m_oldTz = old;
        // This is the POSIX form: standard time is one hour east of UTC (the offset is written
        // negated), and summer time runs from the last Sunday of March to the last Sunday of
        // October at 03:00.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override
    {
        // Puts the system clock back even when a test stopped early at a failed assertion.
        SetClock(nullptr);
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    static std::tm Local(int year, int month, int day, int hour, int minute)
    {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        return t;
    }

private:
    bool m_hadTz = false;
    std::string m_oldTz;
};

} // namespace

TEST_F(LocalTimeTest, ReplacedClockDrivesLocalTime)
{
    // Wednesday 2024-05-15 09:00 local time (summer time, UTC+2).
    const std::time_t wednesday = FromLocalTime(Local(2024, 5, 15, 9, 0));
    // 09:00 at UTC+2 is 07:00 UTC; pinning the value shows that summer time was applied.
    ASSERT_EQ(wednesday, 1715756400);
    ManualClock clock(std::chrono::system_clock::from_time_t(wednesday) + std::chrono::milliseconds(250));
    SetClock(&clock);

    SystemTime now = GetLocalTime();
    EXPECT_EQ(now.year, 2024);
    EXPECT_EQ(now.month, 5);
    EXPECT_EQ(now.day, 15);
    EXPECT_EQ(now.dayOfWeek, 3);
    EXPECT_EQ(now.hour, 9);
    EXPECT_EQ(now.minute, 0);
    EXPECT_EQ(now.milliseconds, 250);
    // The extra 250 ms show up only in milliseconds; GetCurrentTime still returns the whole
    // second.
    EXPECT_EQ(GetCurrentTime(), wednesday);

    clock.Advance(std::chrono::hours(24 * 4)); // to Sunday
    EXPECT_EQ(GetLocalTime().dayOfWeek, 0);

    SetClock(nullptr);
    EXPECT_GT(GetCurrentTime(), wednesday) << "the system clock again";
}

TEST_F(LocalTimeTest, ConversionsNormaliseAndFollowDaylightSaving)
{
    struct Row
    {
        std::tm local;
        std::time_t expected;
    } rows[] = {
        {Local(2024, 1, 15, 12, 0), 1705316400},  // winter, UTC+1
        {Local(2024, 7, 15, 12, 0), 1721037600},  // summer, UTC+2
        {Local(2024, 1, 32, 0, 0), 1706742000},   // 32 January is 1 February
        {Local(2024, 2, 28, 24, 30), 1709163000}, // hour 24 rolls into 29 February (leap year)
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        std::time_t t = FromLocalTime(row.local);
        EXPECT_EQ(t, row.expected);
        std::tm back = ToLocalTime(t);
        EXPECT_EQ(FromLocalTime(back), t);
    }
    std::tm feb = ToLocalTime(1709163000);
    EXPECT_EQ(feb.tm_mon, 1);
    EXPECT_EQ(feb.tm_mday, 29);
    EXPECT_EQ(feb.tm_hour, 0);
    EXPECT_EQ(feb.tm_min, 30);
}
