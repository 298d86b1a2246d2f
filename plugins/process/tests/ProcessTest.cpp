// The process monitor as the service runs it, against programs the test starts under names of its
// own: a short one, a renamed first argument, a name longer than the kernel's 15 characters and a
// zombie.
#include "ProcessTable.h"
#include "support/PluginTestSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// posix_spawn takes the environment explicitly; the started programs get the test's own.
extern char** environ;

namespace fs = std::filesystem;
using plugintest::InstalledPlugin;
using plugintest::TakeEvents;

namespace {

// The arguments are taken by value so their char pointers stay valid through the spawn call; the
// result is -1 when spawning fails.
pid_t Start(const std::string& path, std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Reads the state letter the same way the process table does, after the last closing parenthesis;
// it returns '?' when the file is gone or malformed.
char StateOf(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

class Process : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_plugin = new InstalledPlugin(PLUGIN_PATH, "Monitors", "PellionProcess.dll");
    }
    static void TearDownTestSuite() { delete s_plugin; }
    void SetUp() override
    {
        m_item = s_plugin->Make();
        ASSERT_TRUE(m_item);
        m_bin = TestInstallation::Get().Folder() + "/bin";
        fs::create_directories(m_bin);
        TakeEvents();
    }
    void TearDown() override
    {
        // Kills and reaps every program the test started, including the zombie, which is reaped
        // only here.
        for (pid_t pid : m_started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // A copy of a system program under a name of the test's own, started with these arguments.
    pid_t Run(const char* program, const std::string& name, std::vector<std::string> arguments)
    {
        const std::string path = m_bin + "/" + name;
        // The copy carries the test's name, so the kernel's short name of the started process
        // becomes that name.
        fs::copy_file(program, path, fs::copy_options::overwrite_existing);
        const pid_t pid = Start(path, std::move(arguments));
        if (pid > 0)
            m_started.push_back(pid);
        return pid;
    }
    ENUM_JOB_STATUS Check(const std::string& name)
    {
        m_item->GetProperties()->SetStringProperty("ProcessName", name);
        return m_item->PerformJob();
    }
    std::string Status() { return m_item->GetProperties()->GetStringValue("StatusMsg"); }

    static InstalledPlugin* s_plugin;
    std::string m_bin;
    std::vector<pid_t> m_started;
    plugintest::PluginObjectPtr m_item{nullptr, {}};
};

InstalledPlugin* Process::s_plugin = nullptr;

TEST_F(Process, RunningProgramsAreFoundByTheirNamesAndZombiesAreNot)
{
    // Started as plsleep but with a different first argument: the short name matches plsleep and
    // the first argument matches renamed-by-caller.
    const pid_t shortName = Run("/bin/sleep", "plsleep", {"renamed-by-caller", "600"});
    const std::string longName = "pellion-process-probe-long-name";
    // The name is longer than 15 characters, so the kernel's short name is cut off and only the
    // first argument, given with its folder, can match.
    const pid_t longOne = Run("/bin/sleep", longName, {m_bin + "/" + longName, "600"});
    // true exits at once; nobody waits for it before TearDown, so it stays a zombie.
    const pid_t zombie = Run("/bin/true", "plzombie", {"plzombie"});
    ASSERT_GT(shortName, 0);
    ASSERT_GT(longOne, 0);
    ASSERT_GT(zombie, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits up to 60 s for the exit to show as state Z.
    while (StateOf(zombie) != 'Z' && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(StateOf(zombie), 'Z');

    struct Row
    {
        std::string name;
        ENUM_JOB_STATUS expected;
    } rows[] = {
        {"plsleep", JOB_STATUS_TRUE},   {"renamed-by-caller", JOB_STATUS_TRUE}, {longName, JOB_STATUS_TRUE},
        {"plzombie", JOB_STATUS_FALSE}, {"plslee", JOB_STATUS_FALSE},           {"PLSLEEP", JOB_STATUS_FALSE},
    };
    // A prefix of a name and a change of letter case must both fail to match.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Check(row.name), row.expected) << Status();
    }
    EXPECT_EQ(Check("plsleep"), JOB_STATUS_TRUE);
    EXPECT_EQ(Status(), "Process 'plsleep' runs (1 process: " + std::to_string(shortName) + ").");

    // After it is killed and reaped it is gone, and removing it from m_started keeps TearDown from
    // waiting for it again.
    kill(shortName, SIGKILL);
    waitpid(shortName, nullptr, 0);
    std::erase(m_started, shortName);
    EXPECT_EQ(Check("plsleep"), JOB_STATUS_FALSE);
    EXPECT_EQ(Status(), "No process named 'plsleep' runs.");
}

TEST_F(Process, BadNamesAreErrors)
{
    // A single blank trims to nothing, which counts as empty.
    EXPECT_EQ(Check(" "), JOB_STATUS_ERROR);
    EXPECT_EQ(Status(), "ProcessName is empty: give the name of the program to watch.");
    EXPECT_EQ(Check("/usr/sbin/sshd"), JOB_STATUS_ERROR);
    EXPECT_EQ(Status(), "ProcessName '/usr/sbin/sshd' holds a folder: give the program's name only.");
}

// A name may hold blanks and parentheses, so the state is read after the last one.
TEST_F(Process, NamesWithParenthesesAreReadCorrectly)
{
    const fs::path proc = TestInstallation::Get().Folder() + "/fake-proc";
    // Each entry gets comm, an empty cmdline so that only comm can match, and a stat whose name
    // field holds the comm text in parentheses.
    auto add = [&](const std::string& id, const std::string& comm, const std::string& stat) {
        fs::create_directories(proc / id);
        std::ofstream(proc / id / "comm") << comm << "\n";
        std::ofstream(proc / id / "cmdline") << "";
        std::ofstream(proc / id / "stat") << id << " (" << comm << ") " << stat << " 1 1 1\n";
    };
    // The self entry makes the folder pass as a process list; its name is not numeric, so it is
    // never listed.
    add("self", "test", "S");
    // In 41 the name holds ") Z (", so reading after the first closing parenthesis would give Z,
    // while the state after the last one is S, so 41 counts. 42 is a zombie, and 43 has another
    // name.
    add("41", "odd) Z (name", "S");
    add("42", "odd) Z (name", "Z");
    add("43", "odd) S (name", "Z");
    const auto found = process::FindProcesses("odd) Z (name", proc.string());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, std::vector<pid_t>{41});
    fs::remove_all(proc / "self");
    EXPECT_FALSE(process::FindProcesses("odd) Z (name", proc.string()))
        << "a folder without self is no process list";
}

TEST_F(Process, UnreadableProcessListIsAnErrorNotFalse)
{
    std::string skipped;
    std::optional<std::string> answer = plugintest::InChildWithOwnMounts(
        [&]() -> std::string {
            // An empty tmpfs over /proc has no self/stat, so FindProcesses returns nullopt and the
            // check must be an error.
            if (mount("tmpfs", "/proc", "tmpfs", 0, "size=1m") != 0)
                return "cannot hide /proc";
            const ENUM_JOB_STATUS status = Check("init");
            // Status and text are packed into one string so that both come back from the child.
            return std::to_string(status) + "|" + Status();
        },
        skipped);
    if (!answer)
        GTEST_SKIP() << skipped;
    EXPECT_EQ(*answer, std::to_string(JOB_STATUS_ERROR) +
                           "|The process list of this computer cannot be read (/proc is not available).");
}

} // namespace
