#pragma once

// The service program started by hand, as an administrator would in a terminal: its standard
// output read line by line on a thread of this object ("Service Output"), its standard error left
// to the test's own. The process is killed if it is still running when the object goes.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace servicetest {

class ServiceProcess
{
public:
    ServiceProcess() = default;
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment);

    pid_t Pid() const { return m_pid; }
    bool Signal(int signal);

    // True once a line equal to text has been written (any line so far counts).
    bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout);
    // The exit code, or nullopt when the process did not end in time (or died from a signal).
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

    std::vector<std::string> Lines() const;
    std::string Output() const;

private:
    void ReadOutput(int fd);

    pid_t m_pid = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_outputClosed = false;
    std::optional<int> m_exitStatus;
};

// The lines of `lines` that are in `wanted`, in the order they were written.
std::vector<std::string> LinesAmong(const std::vector<std::string>& lines,
                                    const std::vector<std::string>& wanted);

// Runs a program to its end; its exit code (-1 when it could not run), its standard output in output.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, std::string* output = nullptr);

} // namespace servicetest
