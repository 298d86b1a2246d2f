/*
 * Tests the global iTimerControl against a fake PellionTimers.DLL beside the test program. A build
 * with WITHOUT_RESET uses a fake that lacks ResetTimerEvent, and there Init must fail.
 */
#include "TimerControl.h"

#include <gtest/gtest.h>

namespace {

// Each test program has its own PellionTimers.DLL beside it (see CMakeLists.txt).
#ifndef WITHOUT_RESET

int Calls(const char* counter)
{
    // Reads a counter from the fake through a load of its own, which is released again before
    // returning.
    platform::LibraryHandle timers = platform::LoadLibrary("PellionTimers.DLL");
    int calls = platform::GetProcAddressAs<int (*)()>(timers, counter)();
    platform::FreeLibrary(timers);
    return calls;
}

TEST(TimerControl, OwnsTheTimerComponentsThread)
{
    EXPECT_FALSE(iTimerControl.Startup()) << "not before Init";
    ASSERT_TRUE(iTimerControl.Init());
    // A second Init or Startup returns true without reloading or restarting, so the fake counts
    // only one start.
    EXPECT_TRUE(iTimerControl.Init());
    EXPECT_EQ(Calls("FakeTimerStarts"), 0);
    ASSERT_TRUE(iTimerControl.Startup());
    EXPECT_TRUE(iTimerControl.Startup());
    EXPECT_EQ(Calls("FakeTimerStarts"), 1);
    EXPECT_EQ(Calls("FakeTimerStops"), 0);

    // Keep the component loaded past Terminate to read its counters.
    platform::LibraryHandle timers = platform::LoadLibrary("PellionTimers.DLL");
    iTimerControl.Terminate();
    EXPECT_EQ(platform::GetProcAddressAs<int (*)()>(timers, "FakeTimerStops")(), 1);
    // Once the library is released, a second Terminate returns true and calls no stop.
    EXPECT_TRUE(iTimerControl.Terminate());
    EXPECT_EQ(platform::GetProcAddressAs<int (*)()>(timers, "FakeTimerStops")(), 1);
    platform::FreeLibrary(timers);
}

#else

TEST(TimerControl, ATimerComponentWithoutAllFunctionsFailsInit)
{
    EXPECT_FALSE(iTimerControl.Init());
    EXPECT_FALSE(iTimerControl.Startup());
    EXPECT_TRUE(iTimerControl.Terminate());
}

#endif

} // namespace
