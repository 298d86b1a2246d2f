/*
 * Splits an argument vector into named option values and positional words, checking every "--"
 * word against a table of OptionSpec, and formats that table as help lines. Parse clears the
 * previous results first, so one CommandLine can be reused; Has, Value and Positional read what
 * the last Parse stored.
 */
#include "tools/common/CommandLine.h"

#include <algorithm>

namespace tools {

bool CommandLine::Parse(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& specs,
                        std::string& error)
{
    m_values.clear();
    m_positional.clear();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Words shorter than three characters, such as "-", "--" or "-p", are positional, as is
        // anything not starting with "--".
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) {
            m_positional.push_back(argument);
            continue;
        }
        const auto equals = argument.find('=');
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const auto spec =
            std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return name == s.name; });
        if (spec == specs.end()) {
            error = "unknown option --" + name;
            return false;
        }
        if (spec->takesValue == TakesValue::No) {
            if (equals != std::string::npos) {
                error = "--" + name + " takes no value";
                return false;
            }
            // A switch is stored with an empty value, so Has finds it and Value returns "".
            m_values[name] = "";
            continue;
        }
        // "--port=" yields an empty value, not an error; a repeated option keeps its last value.
        if (equals != std::string::npos) {
            m_values[name] = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next word is taken even if it starts with "--": "--port --yes" sets port to
            // "--yes".
            m_values[name] = arguments[++i];
        } else {
            error = "--" + name + " needs a value";
            return false;
        }
    }
    return true;
}

std::optional<std::string> CommandLine::Value(const std::string& name) const
{
    const auto found = m_values.find(name);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

std::string FormatOptions(const std::vector<OptionSpec>& specs)
{
    std::string text;
    for (const auto& spec : specs) {
        std::string left =
            std::string("  --") + spec.name + (spec.takesValue == TakesValue::Yes ? "=VALUE" : "");
        // Pads the option column to 30 characters; a longer column puts the help on the next line,
        // indented 30 spaces.
        if (left.size() < 30)
            left.resize(30, ' ');
        else
            left += "\n" + std::string(30, ' ');
        text += left + spec.help + "\n";
    }
    return text;
}

std::vector<std::string> Arguments(int argc, char** argv)
{
    // Drops argv[0], the program name.
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace tools
