#pragma once

// One program run to its end or to its time limit: started directly (no shell) in a process group
// of its own, with standard input from /dev/null, standard output and error together into a pipe
// of which the first bytes are kept, and no other descriptor of the service. At the time limit the
// whole group is killed.

#include <chrono>
#include <string>
#include <vector>

namespace runprogram {

struct ProgramRun
{
    std::string path; // absolute
    std::vector<std::string> arguments;
    std::vector<std::string> environment; // "NAME=value"
    std::chrono::milliseconds timeLimit{30000};
    std::size_t outputLimit = 1000;
};

struct ProgramResult
{
    bool started = false;
    std::string error; // why it did not start
    bool timedOut = false;
    int exitStatus = -1; // when it exited
    int signal = 0;      // when a signal ended it
    std::string output;  // at most outputLimit bytes
    bool outputCut = false;
};

ProgramResult RunProgram(const ProgramRun& run);

// Why the file cannot be run safely, or empty: it must be an absolute path to an executable
// regular file that neither it nor its folder lets every user write (else any local user could
// put their own program in its place).
std::string CheckProgram(const std::string& path);

} // namespace runprogram
