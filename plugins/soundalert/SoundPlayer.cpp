/*
 * Finds a sound player program in PATH and runs it on a file without a shell, keeping the first
 * line of its error output as the reason for a failure. Play walks KnownPlayers in order, resolves
 * each with FindInPath and calls RunPlayer, stopping at the first player that exits with status 0;
 * each failure is appended to PlayResult::detail. RunPlayer spawns the program with stdin and
 * stdout on /dev/null and stderr on a pipe. It reads the pipe until it closes or the deadline
 * passes, then polls waitpid until the child ends, using SIGKILL when time runs out.
 */
#include "SoundPlayer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sound {

namespace {

// Caps the reason so a long line cannot swell the status text, e.g. a 300-character line keeps its
// first 200 characters.
constexpr std::size_t kMaxReason = 200;

// The first line of what the player wrote to its error output.
std::string Reason(const std::string& errors)
{
    // With no newline, find returns npos and substr takes the whole text.
    std::string line = errors.substr(0, errors.find('\n'));
    if (line.size() > kMaxReason)
        line.resize(kMaxReason);
    return line;
}

std::string RunPlayer(const std::string& path, const Player& player, const std::string& file,
                      int limitSeconds, bool& played)
{
    played = false;
    // argv[0] is the bare program name while posix_spawn gets the resolved path. The file is a
    // single element, so spaces, quotes or '$' in it reach the player unchanged.
    std::vector<char*> argv{const_cast<char*>(player.program)};
    for (const char* option : player.options)
        argv.push_back(const_cast<char*>(option));
    argv.push_back(const_cast<char*>(file.c_str()));
    argv.push_back(nullptr);

    int errors[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action gives the child only a copy
    // of the write end, as its stderr.
    if (pipe2(errors, O_CLOEXEC) != 0)
        return "cannot be started (no pipe)";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or the read loop would never see end of file after
    // the player exits.
    close(errors[1]);
    if (spawned != 0) {
        close(errors[0]);
        return "cannot be started (error " + std::to_string(spawned) + ")";
    }

    // Read the error output while waiting, so a talkative player never blocks on a full pipe.
    std::string output;
    // One deadline covers both the read loop and the wait loop, so the player gets limitSeconds in
    // total.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    bool timedOut = false;
    for (bool open = true; open;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // Waits at most the time left; a poll interrupted by a signal still falls through to read.
        pollfd waiting{errors[0], POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        char buffer[512];
        const ssize_t got = read(errors[0], buffer, sizeof buffer);
        // Appending stops once 4096 bytes are held, and the last chunk may overshoot, e.g. 4000 +
        // 512 = 4512. Reading continues past the cap so the pipe keeps draining.
        if (got > 0 && output.size() < 4096)
            output.append(buffer, static_cast<std::size_t>(got));
        // The loop ends on end of file (0) or on a read error other than EINTR.
        open = got > 0 || (got < 0 && errno == EINTR);
    }
    close(errors[0]);
    // The error output closes when the player ends (or hands it on); wait for the player itself.
    int status = 0;
    while (!timedOut) {
        // WNOHANG lets the deadline be checked between tries, which come every 20 ms.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        usleep(20000);
    }
    if (timedOut) {
        // Reaps the killed child, retrying only when the wait is interrupted by a signal.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return "did not finish within " + std::to_string(limitSeconds) + " seconds";
    }
    // Only a normal exit with status 0 counts as played; any other status or a signal is a
    // failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        played = true;
        return std::string();
    }
    std::string text = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                         : "ended by signal " + std::to_string(WTERMSIG(status));
    const std::string reason = Reason(output);
    // E.g. 'exit status 2 (aplay: audio open error)', or just 'exit status 2' when nothing was
    // written to stderr.
    return reason.empty() ? text : text + " (" + reason + ")";
}

} // namespace

const std::vector<Player>& KnownPlayers()
{
    // The order here is the order in which players are tried, and only aplay gets an option (-q).
    static const std::vector<Player> players{
        {"paplay", {}},
        {"pw-play", {}},
        {"aplay", {"-q"}},
    };
    return players;
}

std::string FindInPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    // With PATH unset, only /usr/bin and /bin are searched.
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // '<=' lets the last entry be read. E.g. '/usr/bin:' yields '/usr/bin', then an empty entry
    // that is skipped, and start becomes size + 1, which ends the loop.
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/')
            continue; // a relative PATH entry would depend on the current folder
        const std::string candidate = folder + "/" + program;
        struct stat info
        {
        };
        // Needs a regular file the process may execute, so a directory or a non-executable file of
        // that name is passed over.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

PlayResult Play(const std::string& file, int limitSeconds)
{
    PlayResult result;
    // Starts true and is cleared once any player is found, so it stays true only when none of the
    // known players is on PATH.
    result.noPlayer = true;
    for (const Player& player : KnownPlayers()) {
        const std::string path = FindInPath(player.program);
        if (path.empty())
            continue;
        result.noPlayer = false;
        const std::string failure = RunPlayer(path, player, file, limitSeconds, result.played);
        if (result.played)
            return result;
        // Failures gather in the order tried, e.g. 'paplay: exit status 1 (...); aplay: exit
        // status 2 (...)'.
        result.detail += (result.detail.empty() ? "" : "; ") + std::string(player.program) + ": " + failure;
    }
    return result;
}

} // namespace sound
