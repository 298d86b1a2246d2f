#pragma once

// A program's arguments as one stored line: a JSON array of strings, e.g. ["--to", "ops team"].
// Each element reaches the program as one argument exactly as written; nothing is split or
// interpreted by a shell.

#include <optional>
#include <string>
#include <vector>

namespace runprogram {

// The arguments; nullopt and the reason when the text is not such an array. An empty or blank
// text is no arguments.
std::optional<std::vector<std::string>> ParseArguments(const std::string& text, std::string& reason);

} // namespace runprogram
