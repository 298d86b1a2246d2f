#pragma once

// The running processes of this computer, from /proc.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace process {

// The processes whose name is the given one: the kernel's short name of the process (at most 15
// characters), or the file name of the program it started as (the first argument without its
// folder), which also matches names longer than 15 characters. Zombies do not count: they no
// longer run. In ascending order of process id; nullopt when the process list cannot be read (no
// /proc), which must not pass for "nothing runs".
std::optional<std::vector<pid_t>> FindProcesses(const std::string& name,
                                                const std::string& procRoot = "/proc");

} // namespace process
