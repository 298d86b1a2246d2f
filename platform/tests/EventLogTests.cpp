/*
 * Tests where ReportEvent sends a message. With an empty event source each message goes to
 * standard output as one line. A named source keeps messages off standard output, and on a machine
 * without a syslog socket it appends them to a log file in the program folder.
 */
#include "platform/EventLog.h"
#include "platform/ProgramPath.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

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
    // The source is cleared again so later tests write to standard output.
    platform::SetEventSource("");
}

TEST(EventLog, WithoutSyslogSocketServiceEventsGoToALogFileBesideTheProgram)
{
    // The test means something only without /dev/log; otherwise the message goes to syslog and no
    // file appears.
    if (access("/dev/log", F_OK) == 0)
        GTEST_SKIP() << "this machine has a syslog socket";
    const std::string file = platform::GetProgramFolder() + "/PellionProLogTest.log";
    std::remove(file.c_str());
    platform::SetEventSource("PellionProLogTest");
    platform::ReportEvent(platform::EventType::Error, "Port 514 cannot be used");
    platform::SetEventSource("");
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::remove(file.c_str());
    // Each logged line carries the source name followed by a bracket, then the lower-case type
    // before the message.
    EXPECT_NE(text.find("PellionProLogTest["), std::string::npos) << text;
    EXPECT_NE(text.find("error: Port 514 cannot be used\n"), std::string::npos) << text;
}

} // namespace
