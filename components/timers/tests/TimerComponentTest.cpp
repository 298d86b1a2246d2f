// The component as the core sees it: loaded as a library and called through its exports.
#include "core/ComponentAbi.h"
#include "platform/Event.h"
#include "platform/Library.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using platform::Handle;

// Wait limit in milliseconds for events that must become signalled; long enough that a loaded
// machine does not fail the test.
constexpr DWORD kGenerousMs = 30000;
// Delay for timers that must stay unsignalled through the tests' waits of 50 ms or 0 ms.
constexpr DWORD kOneHour = 3600;

class TimerComponent : public ::testing::Test
{
protected:
    // Loads the component and resolves its three exports; a failed ASSERT here ends the test
    // before its body runs.
    void SetUp() override
    {
        m_library = platform::LoadLibrary(PELLION_TIMERS_PATH);
        ASSERT_NE(m_library, nullptr) << platform::GetLibraryError();
        m_add = platform::GetProcAddressAs<PfnAddTimerEvent>(m_library, "AddTimerEvent");
        m_del = platform::GetProcAddressAs<PfnDelTimerEvent>(m_library, "DelTimerEvent");
        m_reset = platform::GetProcAddressAs<PfnResetTimerEvent>(m_library, "ResetTimerEvent");
        ASSERT_TRUE(m_add && m_del && m_reset);
    }
    // The library may be unloaded when SetUp failed early, so it is freed only when it was loaded.
    void TearDown() override
    {
        if (m_library)
            platform::FreeLibrary(m_library);
    }

    platform::LibraryHandle m_library = nullptr;
    PfnAddTimerEvent m_add = nullptr;
    PfnDelTimerEvent m_del = nullptr;
    PfnResetTimerEvent m_reset = nullptr;
};

// The second wait, with no timeout, shows that the event stays signalled after the first wait.
// Deleting sets the caller's handle to invalid and closes the event, so the copy is no longer
// valid.
TEST_F(TimerComponent, EventIsSignalledAfterItsDelayAndStaysSoUntilDeleted)
{
    Handle handle = platform::kInvalidHandleValue;
    m_add(&handle, 0);
    ASSERT_TRUE(platform::IsValidHandle(handle));
    EXPECT_EQ(platform::WaitForSingleObject(handle, kGenerousMs), platform::kWaitObject0);
    EXPECT_EQ(platform::WaitForSingleObject(handle, 0), platform::kWaitObject0);

    Handle copy = handle;
    m_del(&handle);
    EXPECT_EQ(handle, platform::kInvalidHandleValue);
    EXPECT_FALSE(platform::IsValidHandle(copy));
}

// The last 50 ms timeout shows that re-arming an already signalled event clears it again.
TEST_F(TimerComponent, ResetRestartsWithTheNewDelay)
{
    Handle handle = platform::kInvalidHandleValue;
    m_add(&handle, kOneHour);
    ASSERT_TRUE(platform::IsValidHandle(handle));
    EXPECT_EQ(platform::WaitForSingleObject(handle, 50), platform::kWaitTimeout);
    m_reset(&handle, 0);
    EXPECT_EQ(platform::WaitForSingleObject(handle, kGenerousMs), platform::kWaitObject0);
    m_reset(&handle, kOneHour);
    EXPECT_EQ(platform::WaitForSingleObject(handle, 50), platform::kWaitTimeout);
    m_del(&handle);
}

// An event the component did not create is neither closed nor signalled by delete or reset, and
// the caller's handle is left unchanged.
TEST_F(TimerComponent, LeavesHandlesItDidNotMakeAlone)
{
    Handle foreign = platform::CreateEvent(platform::ResetMode::Manual);
    Handle copy = foreign;
    m_del(&copy);
    m_reset(&copy, 0);
    EXPECT_EQ(copy, foreign);
    EXPECT_TRUE(platform::IsValidHandle(foreign));
    EXPECT_EQ(platform::WaitForSingleObject(foreign, 50), platform::kWaitTimeout);
    platform::CloseHandle(foreign);
}

TEST_F(TimerComponent, ThousandsOfTimersEachGetTheirOwnHandle)
{
    std::vector<Handle> handles(5000, platform::kInvalidHandleValue);
    for (Handle& handle : handles)
        m_add(&handle, kOneHour);
    for (std::size_t i = 0; i < handles.size(); i += 2)
        m_reset(&handles[i], 0);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        // Even indices were reset to delay 0 and must signal; odd ones keep the one-hour delay and
        // are checked without waiting.
        DWORD expected = i % 2 == 0 ? platform::kWaitObject0 : platform::kWaitTimeout;
        ASSERT_EQ(platform::WaitForSingleObject(handles[i], i % 2 == 0 ? kGenerousMs : 0), expected)
            << "timer " << i;
    }
    for (Handle& handle : handles)
        m_del(&handle);
}

} // namespace
