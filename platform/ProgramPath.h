#pragma once

// Where the running program lives: the full path of its file and the folder that holds it.

#include <string>

namespace platform {

// e.g. "/opt/pellion/PellionProService"; empty if it cannot be determined.
std::string GetProgramPath();

// e.g. "/opt/pellion" (no trailing slash).
std::string GetProgramFolder();

} // namespace platform
