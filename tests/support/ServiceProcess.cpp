/*
 * Runs a program as a child with posix_spawn, with its standard output piped to a reader thread.
 * That thread splits the output into lines under m_lock and wakes waiters through m_changed.
 * WaitForExit polls waitpid, stores the status and joins the reader, so Lines and Output are
 * complete once an exit has been seen. The destructor kills a child that is still running, and
 * RunProgram combines these steps for a program run to its end.
 */
#include "ServiceProcess.h"

#include "platform/Thread.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace servicetest {

namespace {

// The pointers point into texts, which must outlive every use; the list ends in nullptr, as argv
// and envp require.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, int outputFd)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = environment;
    auto argvPointers = Pointers(argv);
    auto envpPointers = Pointers(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicated descriptor does not carry O_CLOEXEC, so the child keeps the pipe as its
    // standard output while the original write end closes on exec.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no signal blocked, whatever the test's threads block.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(), envpPointers.data()) !=
        0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

} // namespace

ServiceProcess::~ServiceProcess()
{
    if (m_pid > 0 && !WaitForExit(std::chrono::milliseconds(0))) {
        ::kill(m_pid, SIGKILL);
        WaitForExit(std::chrono::seconds(30));
    }
    if (m_reader.joinable())
        m_reader.join();
}

bool ServiceProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    m_pid = Spawn(program, arguments, environment, fds[1]);
    ::close(fds[1]);
    if (m_pid <= 0) {
        ::close(fds[0]);
        return false;
    }
    // The thread owns the read end and closes it; joining in WaitForExit or the destructor keeps
    // this alive for as long as the thread uses it.
    m_reader = std::thread([this, fd = fds[0]] {
        platform::SetCurrentThreadName("Service Output");
        ReadOutput(fd);
    });
    return true;
}

void ServiceProcess::ReadOutput(int fd)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(count));
        size_t end;
        // Each complete line is published under the lock and waiters are woken; a partial line
        // waits in pending for more bytes.
        while ((end = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(m_lock);
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            m_changed.notify_all();
        }
    }
    ::close(fd);
    std::lock_guard lock(m_lock);
    // A last line without a newline is kept too; m_outputClosed lets WaitForLine stop waiting once
    // no more lines can come.
    if (!pending.empty())
        m_lines.push_back(pending);
    m_outputClosed = true;
    m_changed.notify_all();
}

bool ServiceProcess::Signal(int signal)
{
    return m_pid > 0 && ::kill(m_pid, signal) == 0;
}

bool ServiceProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    // The predicate also ends the wait when output closes, and the wait returns true in that case
    // too, so the search is repeated.
    return m_changed.wait_for(lock, timeout, [&] {
        return m_outputClosed || std::find(m_lines.begin(), m_lines.end(), text) != m_lines.end();
    }) && std::find(m_lines.begin(), m_lines.end(), text) != m_lines.end();
}

std::optional<int> ServiceProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    // A status already reaped is answered again, since waitpid cannot report the same child twice.
    if (m_exitStatus)
        return WIFEXITED(*m_exitStatus) ? std::optional<int>(WEXITSTATUS(*m_exitStatus)) : std::nullopt;
    if (m_pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exitStatus = status;
            if (m_reader.joinable())
                m_reader.join();
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        // Polls every 10 ms with WNOHANG; a timeout of 0 checks once.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> ServiceProcess::Lines() const
{
    std::lock_guard lock(m_lock);
    return m_lines;
}

std::string ServiceProcess::Output() const
{
    std::string text;
    for (const std::string& line : Lines())
        text += line + "\n";
    return text;
}

std::vector<std::string> LinesAmong(const std::vector<std::string>& lines,
                                    const std::vector<std::string>& wanted)
{
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        // Keeps duplicates and follows the order of lines, not of wanted.
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end())
            found.push_back(line);
    }
    return found;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, std::string* output)
{
    ServiceProcess process;
    if (!process.Start(program, arguments, environment))
        return -1;
    // Output is read after WaitForExit has joined the reader; after a time-out it holds only the
    // lines read so far, and the destructor kills the child.
    const std::optional<int> code = process.WaitForExit(std::chrono::seconds(120));
    if (output)
        *output = process.Output();
    return code.value_or(-1);
}

} // namespace servicetest
