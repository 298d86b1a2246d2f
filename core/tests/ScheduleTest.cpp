#include "core/KeyScheme.h"
#include "core/WeeklySchedule.h"

#include <gtest/gtest.h>

namespace {

TEST(Schedule, PacksDateAndTimeInTheFileDateLayout)
{
    // hour 8 | minute 30 << 5 | (2024 - 1980) << 16 | month 1 << 23 | day 10 << 27
    EXPECT_EQ(core::PackTimerValue({2024, 1, 10, 8, 30}), 1353450440);
    // Day 31 sets the top bit: the value is negative as a LONG and must unpack all the same.
    core::PackedDateTime late{2099, 12, 31, 23, 59};
    std::int32_t packed = core::PackTimerValue(late);
    EXPECT_LT(packed, 0);
    core::PackedDateTime back = core::UnpackTimerValue(packed);
    EXPECT_EQ(back.year, 2099);
    EXPECT_EQ(back.month, 12);
    EXPECT_EQ(back.day, 31);
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.minute, 59);
}

TEST(Schedule, KeyPrefixesJoinWithoutSeparators)
{
    std::string monitor = core::MonitorPrefix(core::ComputerPrefix(core::GroupPrefix(0), 1), 2);
    EXPECT_EQ(core::ItemPrefix(monitor + core::kGroupSuffixes[0], 0) + "DllName",
              "Group0Computer1Monitor2FiltersItem0DllName");
    EXPECT_EQ(core::ItemPrefix(std::string("M") + core::kGroupSuffixes[3], 12), "MErrorItem12");
}

} // namespace
