/*
 * Checks that a program file is fit to run, then runs it and collects what it prints. CheckProgram
 * is meant to be called before RunProgram and returns the first problem it finds. RunProgram
 * starts the file with posix_spawn and reads the merged output from a pipe until every writer
 * closes it or the deadline passes. It then waits for the exit, or kills the program's process
 * group. The small RAII wrappers release the spawn objects and the descriptors on every return
 * path.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace runprogram {

namespace {

// Pairs init with destroy so that each early return in RunProgram frees the file actions.
struct SpawnActions
{
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes
{
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// Owns one descriptor and closes it once. -1 means none, and copying is deleted so the same
// descriptor is never closed twice.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The value turns zero or negative once the deadline has passed, and callers treat that as the
// time being up.
std::chrono::milliseconds Left(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

} // namespace

// The checks run in this order and the first failure is the message. For example, a mode 0777 file
// passes stat, S_ISREG and X_OK, then fails on S_IWOTH.
std::string CheckProgram(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return "is not an absolute path: give the full path of the program, e.g. /usr/local/bin/alert";
    struct stat file = {};
    if (stat(path.c_str(), &file) != 0)
        return std::string("cannot be found: ") + std::strerror(errno);
    if (!S_ISREG(file.st_mode))
        return "is not a file";
    if (access(path.c_str(), X_OK) != 0)
        return "is not executable";
    if (file.st_mode & S_IWOTH)
        return "can be changed by every user: allow only its owner to write it";
    struct stat folder = {};
    const std::string parent = std::filesystem::path(path).parent_path().string();
    // A sticky folder is accepted even if everyone can write it, because there only a file's
    // owner, the folder's owner or root can remove or rename the file. The folder check is applied
    // only when stat of the folder succeeds.
    if (stat(parent.c_str(), &folder) == 0 && (folder.st_mode & S_IWOTH) && !(folder.st_mode & S_ISVTX))
        return "is in a folder every user can change: move it to a folder only administrators can write";
    return std::string();
}

ProgramResult RunProgram(const ProgramRun& run)
{
    ProgramResult result;
    int channel[2];
    // O_CLOEXEC keeps both pipe ends out of the program. The dup2 actions below install the write
    // end as 1 and 2, and those duplicates do not carry the flag.
    if (pipe2(channel, O_CLOEXEC) != 0) {
        result.error = std::string("no pipe: ") + std::strerror(errno);
        return result;
    }
    Descriptor reading(channel[0]);
    Descriptor writing(channel[1]);

    SpawnActions actions;
    // A program that reads input sees end of file at once and never reads the service's standard
    // input.
    posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.actions, writing.Get(), STDOUT_FILENO);
    // Both streams share one pipe, so error text comes back mixed with the output in the order it
    // was written.
    posix_spawn_file_actions_adddup2(&actions.actions, writing.Get(), STDERR_FILENO);
    // Sockets and files of the service stay with the service.
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);
    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so these three are reset to their default action.
    // The empty mask keeps the service's blocked signals from being inherited.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    // Group 0 puts the child in a new group whose id is its own pid. This is what lets
    // kill(-child) below reach it and any descendants that stay in the group.
    posix_spawnattr_setpgroup(&attributes.attributes, 0);
    posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // argv[0] is the path. The pointers borrow from run's strings, which outlive the spawn call,
    // and posix_spawn takes non-const pointers only for its signature.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(run.path.c_str()));
    for (const std::string& argument : run.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The program's environment is exactly run.environment, so nothing of the service's
    // environment is passed on.
    std::vector<char*> envp;
    for (const std::string& entry : run.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t child = -1;
    const int failed = posix_spawn(&child, run.path.c_str(), &actions.actions, &attributes.attributes,
                                   argv.data(), envp.data());
    // The parent's copy of the write end must be closed, or read would never return 0 while this
    // process still holds a writer. It is closed on the failure path too.
    writing.Close();
    if (failed != 0) {
        // posix_spawn returns the error number itself instead of setting errno.
        result.error = std::strerror(failed);
        return result;
    }
    result.started = true;

    // The deadline counts from the spawn and covers both the reading loop and the later wait for
    // exit.
    const auto deadline = std::chrono::steady_clock::now() + run.timeLimit;
    char buffer[4096];
    bool open = true;
    while (open) {
        const auto left = Left(deadline);
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd wait{reading.Get(), POLLIN, 0};
        // Waits in slices of at most 1000 ms, so the deadline is checked again at least once a
        // second.
        const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        // A slice that expired (0) or an interrupted poll loops back to check the deadline.
        if (ready <= 0)
            continue;
        const ssize_t got = read(reading.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // read returning 0 means every writer has closed the pipe.
        if (got <= 0) {
            open = false;
            break;
        }
        // Past the limit the output is read and dropped, so the program never blocks on a full pipe.
        const std::size_t room = run.outputLimit - std::min(run.outputLimit, result.output.size());
        result.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
        if (static_cast<std::size_t>(got) > room)
            result.outputCut = true;
    }

    int status = 0;
    if (!result.timedOut) {
        // The output closed; the program may still be running (it closed its output, or a child of
        // its keeps the pipe): wait out the rest of the limit for it.
        for (;;) {
            // Checked every 10 ms without blocking, so the deadline still applies after the output
            // has closed.
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child)
                break;
            if (done < 0 && errno != EINTR) {
                result.error = std::strerror(errno);
                return result;
            }
            if (Left(deadline).count() <= 0) {
                result.timedOut = true;
                break;
            }
            usleep(10000);
        }
    }
    if (result.timedOut) {
        // The negative pid sends SIGKILL to the whole group. The blocking waitpid then reaps the
        // child, retrying when a signal interrupts it.
        kill(-child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // When status shows neither an exit nor a signal, exitStatus stays -1 and signal stays 0.
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace runprogram
