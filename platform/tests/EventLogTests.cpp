#include "platform/EventLog.h"

#include <gtest/gtest.h>

namespace {

TEST(EventLog, PlainProcessWritesLinesToStandardOutput)
{
    platform::SetEventSource("");
    testing::internal::CaptureStdout();
    platform::ReportEvent(platform::EventType::Information, "Service started");
    platform::ReportEvent(platform::EventType::Error, "Port 514 cannot be used");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Service started\nPort 514 cannot be used\n");
}

TEST(EventLog, ServiceEventsDoNotReachStandardOutput)
{
    platform::SetEventSource("PellionProTest");
    testing::internal::CaptureStdout();
    platform::ReportEvent(platform::EventType::Warning, "to syslog");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    platform::SetEventSource("");
}

} // namespace
