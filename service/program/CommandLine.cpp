/*
 * Finds a registration switch by trying each '-' or '/' in the joined argument text and comparing
 * everything after it, without letter case, with each known switch name. JoinArguments builds that
 * text from argv.
 */
#include "service/program/CommandLine.h"

#include "platform/TextCase.h"

#include <cctype>

namespace service {

namespace {

struct SwitchName
{
    std::string_view text;
    ProgramSwitch value;
};

// Compared in this order; the first that matches acts.
constexpr SwitchName kSwitches[] = {
    {"UnregServer", ProgramSwitch::UnregServer},
    {"RegServer", ProgramSwitch::RegServer},
    {"Service", ProgramSwitch::Service},
};

} // namespace

ProgramSwitch FindProgramSwitch(std::string_view commandLine)
{
    for (size_t at = commandLine.find_first_of("-/"); at != std::string_view::npos;
         at = commandLine.find_first_of("-/", at + 1)) {
        std::string_view rest = commandLine.substr(at + 1);
        for (const SwitchName& name : kSwitches) {
            // The whole rest must equal the name. For "-regserver" the rest "regserver" matches
            // RegServer, but for "-Service now" nothing matches and the result is None.
            if (platform::EqualWithoutCase(rest, name.text))
                return name.value;
        }
    }
    return ProgramSwitch::None;
}

std::string JoinArguments(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

} // namespace service
