#pragma once

// This computer's name: the short host name (the host name up to its first dot).

#include <string>

namespace platform {

std::string GetComputerName();

} // namespace platform
