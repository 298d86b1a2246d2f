#pragma once

// The program's registration switches. A switch is found where a '-' or '/' is followed by the
// whole rest of the command line, compared without letter case; otherwise the search goes on after
// that character. The command line here is the arguments alone, joined by single blanks: the
// program's own path is left out because it is full of '/' and could end in a switch's name.

#include <string>
#include <string_view>

namespace service {

enum class ProgramSwitch
{
    None,
    UnregServer,
    RegServer,
    Service,
};

ProgramSwitch FindProgramSwitch(std::string_view commandLine);

// argv[1..] joined by single blanks.
std::string JoinArguments(int argc, const char* const* argv);

} // namespace service
