/*
 * Checks FindProgramSwitch and JoinArguments through table rows. A switch is found after any dash
 * or slash whose whole remaining text is a switch name in any letter case, and argv[0], the
 * program path, never becomes part of the joined line.
 */
#include "service/program/CommandLine.h"

#include <gtest/gtest.h>

using namespace service;

namespace {

TEST(CommandLine, SwitchIsTheWholeRestAfterADashOrSlash)
{
    struct Row
    {
        const char* line;
        ProgramSwitch expected;
    };
    const Row rows[] = {
        {"", ProgramSwitch::None},
        {"-Service", ProgramSwitch::Service},
        {"/service", ProgramSwitch::Service},
        {"-REGSERVER", ProgramSwitch::RegServer},
        {"/UnregServer", ProgramSwitch::UnregServer},
        // The search goes on after a character whose rest does not match.
        {"--Service", ProgramSwitch::Service},
        {"x-y -RegServer", ProgramSwitch::RegServer},
        {"/tmp/a-b -UnregServer", ProgramSwitch::UnregServer},
        // The rest must match whole.
        {"-Service now", ProgramSwitch::None},
        {"-Service ", ProgramSwitch::None},
        {"-Serv", ProgramSwitch::None},
        {"Service", ProgramSwitch::None},
        {"-Reg -Server", ProgramSwitch::None},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FindProgramSwitch(row.line), row.expected) << "command line \"" << row.line << "\"";
}

TEST(CommandLine, ProgramPathIsNotPartOfTheCommandLine)
{
    const char* argv[] = {"/opt/x/Service", nullptr};
    // argv[0] ends in "Service", yet no switch is found, because joining starts at argv[1].
    EXPECT_EQ(JoinArguments(1, argv), "");
    EXPECT_EQ(FindProgramSwitch(JoinArguments(1, argv)), ProgramSwitch::None);

    const char* withArguments[] = {"/opt/PellionProService", "-Reg", "Server", nullptr};
    // Arguments are joined with one blank between them and none after the last.
    EXPECT_EQ(JoinArguments(3, withArguments), "-Reg Server");
}

} // namespace
