#pragma once

// Options of the administration programs: "--name=value" or "--name value" for options that take
// a value, "--name" for switches, anything else a positional argument.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tools {

enum class TakesValue
{
    No,
    Yes,
};

struct OptionSpec
{
    const char* name; // without the leading "--"
    TakesValue takesValue;
    const char* help;
};

class CommandLine
{
public:
    // FALSE and error for an unknown option or a missing value.
    bool Parse(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& specs,
               std::string& error);

    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return m_positional; }

private:
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_positional;
};

// The options' lines of a --help text.
std::string FormatOptions(const std::vector<OptionSpec>& specs);

std::vector<std::string> Arguments(int argc, char** argv);

} // namespace tools
