// The programs on a terminal, through a pseudo-terminal: the order of the questions, a wrong answer
// asked again, and Ctrl-D cancelling with nothing written.

#include "ToolTestSupport.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using toolstest::ReadText;
using toolstest::WriteText;

// One program on the slave side of a pseudo-terminal; the test types on the master side.
class Terminal
{
public:
    explicit Terminal(const std::vector<std::string>& command)
    {
        // forkpty gives the child a new pseudo-terminal as its standard input, output and error,
        // and gives the parent the master descriptor in m_master; on failure it returns -1, so the
        // destructor sends no kill.
        m_pid = forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            // The argv pointers point into the strings of command, which stay alive until execv
            // replaces the child; command[0] must be a path, because execv does not search PATH.
            std::vector<char*> argv;
            for (const auto& part : command)
                argv.push_back(const_cast<char*>(part.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv fails; _exit skips the forked copy's atexit handlers and
            // stream flushing, and ExitCode then reports 127.
            _exit(127);
        }
    }
    ~Terminal()
    {
        // Only a child that ExitCode has not yet reaped is killed and waited for, so no zombie is
        // left and no pid is waited on twice.
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            close(m_master);
    }

    // Reads until the output holds text (after what was matched before); FALSE on time-out or end.
    bool Expect(const std::string& text)
    {
        // One 20-second deadline covers the whole call, however many reads it takes, and each poll
        // waits only for the time that is left.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // Searching from m_matched makes repeated prompts count once each: after "Please
            // answer yes or no.", the second Expect("Use mail notification (yes/no)") needs a new
            // occurrence, not the first one.
            const auto found = m_output.find(text, m_matched);
            if (found != std::string::npos) {
                m_matched = found + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{m_master, POLLIN, 0};
            // A return of 0 (time-out) or below 0 (error) both end the wait with false.
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[4096];
            // A read may return only part of the program's output, so the loop goes on; 0 or an
            // error (as on Linux once the slave side is closed) ends it with false.
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_output.append(buffer, static_cast<size_t>(n));
        }
    }
    // The newline completes the line, so the terminal hands it to the program as one answer;
    // Type("") sends a bare Enter.
    void Type(const std::string& line) { Write(line + "\n"); }
    // Ctrl-D at the start of a line: the end of the input.
    void EndOfInput() { Write("\x04"); }
    int ExitCode()
    {
        // Drain what is left so the program is not blocked on a full terminal.
        while (Expect("\x01never\x01")) {
        }
        int status = 0;
        // Marks the child as reaped so the destructor neither kills it nor waits for it again.
        waitpid(m_pid, &status, 0);
        m_exited = true;
        // A child ended by a signal gives -1, which is also non-zero, so EXPECT_NE(..., 0) passes
        // for it too.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Output() const { return m_output; }

private:
    void Write(const std::string& text)
    {
        // A short write counts as a failure; ADD_FAILURE records it and lets the test go on.
        if (write(m_master, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "could not type";
    }

    pid_t m_pid = -1;
    int m_master = -1;
    bool m_exited = false;
    std::string m_output;
    // Offset in m_output just past the last match; Expect never looks before it.
    size_t m_matched = 0;
};

// The exact bytes, CRLF line ends included, that ExpectNothingWritten compares the file against
// after a cancelled run.
constexpr const char* kServices =
    "[EventLogConsolidation]\r\nEnabled=1\r\nDSN=PDP1:x\r\n"
    "[History]\r\nEnabled=1\r\nDSN=PDP1:y\r\n[SysLogConsolidation]\r\nEnabled=1\r\n";
constexpr const char* kConfiguration = "[Monitors]\r\nGroup0Name=Mine\r\nGroup0Computer0Name=WEB\r\n"
                                       "Group0Computer0Monitor0TimerValue=60\r\n";

class SetupAssistantTerminal : public ::testing::Test
{
protected:
    // Each test starts with three ini files and a registered, running service, so a cancelled run
    // can be checked as leaving all of them unchanged.
    void SetUp() override
    {
        WriteText(m_installation.File("Services.Ini"), kServices);
        WriteText(m_installation.File("PellionProService.ini"), kConfiguration);
        WriteText(m_installation.File("Inventory.ini"), "[WEB]\r\nAddress=127.0.0.2\r\nServices=sshd\r\n");
        m_installation.RegisterService();
        m_installation.StartService();
    }

    void ExpectNothingWritten()
    {
        EXPECT_EQ(ReadText(m_installation.File("Services.Ini")), kServices);
        EXPECT_EQ(ReadText(m_installation.File("PellionProService.ini")), kConfiguration);
        EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);
    }

    toolstest::TestInstallation m_installation;
};

} // namespace

TEST_F(SetupAssistantTerminal, AsksInOrderAsksAgainAndCtrlDCancelsWithNothingWritten)
{
    Terminal terminal({SETUP_ASSISTANT});
    ASSERT_TRUE(terminal.Expect("Welcome to the Pellion Pro Setup Assistant")) << terminal.Output();
    // Output holds everything read so far, so this fails if any question text came before or with
    // the welcome.
    EXPECT_EQ(terminal.Output().find("notification"), std::string::npos) << "asked before the welcome";
    ASSERT_TRUE(terminal.Expect("(yes/no)"));
    terminal.Type("maybe");
    ASSERT_TRUE(terminal.Expect("Please answer yes or no.")) << terminal.Output();
    terminal.Type("yes");
    ASSERT_TRUE(terminal.Expect("Use mail notification (yes/no)")) << terminal.Output();
    terminal.Type("perhaps");
    ASSERT_TRUE(terminal.Expect("Please answer yes or no.")) << terminal.Output();
    ASSERT_TRUE(terminal.Expect("Use mail notification (yes/no)"));
    terminal.Type("yes");
    ASSERT_TRUE(terminal.Expect("Use net send notification (yes/no)"));
    terminal.Type("no");
    ASSERT_TRUE(terminal.Expect("Server name"));
    terminal.Type("mail.example.com");
    ASSERT_TRUE(terminal.Expect("Account name"));
    terminal.Type("alerts");
    ASSERT_TRUE(terminal.Expect("Password"));
    // An empty password must be refused and asked for again, not accepted.
    terminal.Type("");
    ASSERT_TRUE(terminal.Expect("Password must not be empty")) << terminal.Output();
    ASSERT_TRUE(terminal.Expect("Password"));
    terminal.EndOfInput();
    ASSERT_TRUE(terminal.Expect("Cancelled: nothing was written.")) << terminal.Output();
    EXPECT_NE(terminal.ExitCode(), 0);
    // After ExitCode has drained the terminal, Output holds the whole session, so a missing
    // "Scanning" means the program stopped at the Ctrl-D.
    EXPECT_EQ(terminal.Output().find("Scanning"), std::string::npos) << "went on after Ctrl-D";
    ExpectNothingWritten();
}

TEST_F(SetupAssistantTerminal, CtrlDAtTheFirstQuestionCancels)
{
    Terminal terminal({SETUP_ASSISTANT});
    ASSERT_TRUE(terminal.Expect("(yes/no)")) << terminal.Output();
    terminal.EndOfInput();
    ASSERT_TRUE(terminal.Expect("Cancelled: nothing was written.")) << terminal.Output();
    EXPECT_NE(terminal.ExitCode(), 0);
    ExpectNothingWritten();
}

TEST_F(SetupAssistantTerminal, TheReplacedMonitorsAreCountedAndAskedForBeforeAnythingStops)
{
    Terminal terminal({SETUP_ASSISTANT, "--net-send-computer=ADMINPC"});
    ASSERT_TRUE(terminal.Expect("(yes/no)"));
    terminal.Type("yes");
    ASSERT_TRUE(terminal.Expect("Send to computer"));
    terminal.Type("");
    ASSERT_TRUE(terminal.Expect("Ping monitor")) << terminal.Output();
    ASSERT_TRUE(terminal.Expect("Continue?"));
    terminal.Type("yes");
    ASSERT_TRUE(terminal.Expect("replaces the 1 monitor(s)")) << terminal.Output();
    ASSERT_TRUE(terminal.Expect("(yes/no)"));
    terminal.Type("no");
    ASSERT_TRUE(terminal.Expect("Nothing was written")) << terminal.Output();
    EXPECT_NE(terminal.ExitCode(), 0);
    // Declining the replacement must end the run before the warning about stopping the service is
    // ever printed.
    EXPECT_EQ(terminal.Output().find("This will stop Pellion-Pro Service"), std::string::npos);
    ExpectNothingWritten();
}

TEST(DbInstallerTerminal, AsksTheKindAndAsksAgainOnAWrongOne)
{
    toolstest::TestInstallation installation;
    installation.RegisterService();
    Terminal terminal({DB_INSTALLER, "--dry-run"});
    ASSERT_TRUE(terminal.Expect("Database kind (access, sqlserver, mysql)")) << terminal.Output();
    terminal.Type("oracle");
    ASSERT_TRUE(terminal.Expect("Please answer one of: access, sqlserver, mysql.")) << terminal.Output();
    terminal.Type("mysql");
    ASSERT_TRUE(terminal.Expect("MySQL Server"));
    terminal.EndOfInput();
    ASSERT_TRUE(terminal.Expect("Cancelled: nothing was changed.")) << terminal.Output();
    EXPECT_NE(terminal.ExitCode(), 0);
    // With --dry-run and a cancel, no Services.Ini may be created in the installation, which this
    // test never gave one.
    EXPECT_FALSE(std::filesystem::exists(installation.File("Services.Ini")));
}
