// The run-program task as the service runs it, starting a stand-in program built with the tests.
#include "ArgumentList.h"
#include "core/AlertValues.h"
#include "support/PluginTestSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using plugintest::InstalledPlugin;
using plugintest::TakeEvents;

namespace {

// Each test gets a fresh task from a plugin loaded once for the whole suite.
class RunProgram : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Loaded once in SetUpTestSuite and deleted in TearDownTestSuite, so every test shares the
        // same plugin.
        s_plugin = new InstalledPlugin(PLUGIN_PATH, "Tasks", "PellionRunProgram.dll");
    }
    static void TearDownTestSuite() { delete s_plugin; }
    void SetUp() override
    {
        // A fresh task per test, so property values set in one test do not carry into the next.
        m_task = s_plugin->Make();
        ASSERT_TRUE(m_task);
        Set("Program", STANDIN_PATH);
        // Drops the events from setup, so Perform sees only the events of its own run.
        TakeEvents();
    }
    void Set(const char* name, const std::string& value)
    {
        m_task->GetProperties()->SetStringProperty(name, value);
    }
    // The status text that Run's outcome produces is read back from the StatusMsg property.
    std::string Status() { return m_task->GetProperties()->GetStringValue("StatusMsg"); }
    // One run: its result, and the one history event's description equals the status text.
    ENUM_JOB_STATUS Perform()
    {
        const ENUM_JOB_STATUS result = m_task->PerformJob();
        const std::vector<RecordedHistoryEvent> events = TakeEvents();
        // Every run, including one rejected before starting anything, must record exactly one
        // history event.
        EXPECT_EQ(events.size(), 1u);
        if (!events.empty()) {
            EXPECT_EQ(events[0].description, Status());
        }
        return result;
    }

    static InstalledPlugin* s_plugin;
    // Starts empty and is filled by SetUp.
    plugintest::PluginObjectPtr m_task{nullptr, {}};
};

InstalledPlugin* RunProgram::s_plugin = nullptr;

// Shell characters reach the program as plain text, one argument each; the alert's values are in
// its environment and nothing of the service's is.
TEST_F(RunProgram, ShellCharactersArePlainArgumentsAndAlertValuesAreInTheEnvironment)
{
    // If a shell ever expanded "$(touch ...)", this file would exist afterwards. It is removed
    // first so the later check proves something.
    const fs::path marker = fs::temp_directory_path() / "runprogram-must-not-exist";
    fs::remove(marker);
    // Set in the test's own process. The expected "(unset)" shows the program did not inherit the
    // service's environment.
    setenv("PELLION_TEST_PRIVATE", "service-only", 1);
    // Through both C++ and list escaping, the second to last element reaches the program as "dq"
    // in double quotes, and the last as an empty argument, printed as "[]".
    Set("Arguments", "[\"echo\", \"a b\", \"$(touch " + marker.string() +
                         ")\", \"; id\", \"`id`\", \"|\", \"*\", "
                         "\"'q'\", \"\\\"dq\\\"\", \"\"]");
    core::AlertValues values{"Disk C", "SRV1", "FALSE", "TRUE", "2026-12-14 10:00:00", "ok", "true"};
    {
        // The run happens inside this block so the task sees these alert values.
        core::AlertScope scope(values);
        EXPECT_EQ(Perform(), JOB_STATUS_TRUE) << Status();
    }
    EXPECT_EQ(Status(), std::string(STANDIN_PATH) + " exited with status 0: [a b]\n[$(touch " +
                            marker.string() +
                            ")]\n[; id]\n[`id`]\n[|]\n[*]\n['q']\n[\"dq\"]\n[]\nPELLION_MONITOR=Disk C\n"
                            "PELLION_NEW_RESULT=TRUE\nPELLION_RECOVERY=true\nPELLION_TEST_PRIVATE=(unset)");
    EXPECT_FALSE(fs::exists(marker));
    unsetenv("PELLION_TEST_PRIVATE");
}

TEST_F(RunProgram, ExitStatusTimeLimitAndLongOutput)
{
    Set("Arguments", "[\"exit\", \"3\"]");
    EXPECT_EQ(Perform(), JOB_STATUS_ERROR);
    EXPECT_EQ(Status(), std::string(STANDIN_PATH) + " exited with status 3: failing on purpose");

    Set("Arguments", "[\"sleep\"]");
    m_task->GetProperties()->SetLongProperty("TimeLimit", 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Perform(), JOB_STATUS_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // A killed run that printed nothing gets no ": " suffix.
    EXPECT_EQ(Status(), std::string(STANDIN_PATH) + " did not end within 1 s and was stopped");

    Set("Arguments", "[\"flood\"]");
    // TimeLimit was left at 1 by the previous run, so it is raised again before the flood run.
    m_task->GetProperties()->SetLongProperty("TimeLimit", 30);
    EXPECT_EQ(Perform(), JOB_STATUS_TRUE);
    EXPECT_EQ(Status(), std::string(STANDIN_PATH) + " exited with status 0: " + std::string(1000, 'x') +
                            " [output cut]");
}

TEST_F(RunProgram, UnsafeOrWrongSettingsAreErrorsWithoutARun)
{
    const fs::path folder = fs::path(TestInstallation::Get().Folder()) / "programs";
    fs::create_directories(folder);
    const fs::path open = folder / "everyone-writes";
    std::ofstream(open) << "#!/bin/sh\n";
    // perms::all includes write by others, which gives the "can be changed by every user" message.
    fs::permissions(open, fs::perms::all);
    const fs::path plain = folder / "not-executable";
    std::ofstream(plain) << "#!/bin/sh\n";
    // Owner read and write only, so the access check with X_OK fails.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    struct Row
    {
        std::string program;
        std::string arguments;
        std::string text;
    } rows[] = {
        {"", "", "Program is empty: give the full path of the program to run."},
        {"runprogram_standin", "",
         "Program 'runprogram_standin' is not an absolute path: give the full path of the program, e.g. "
         "/usr/local/bin/alert."},
        {(folder / "missing").string(), "",
         "Program '" + (folder / "missing").string() + "' cannot be found: No such file or directory."},
        {folder.string(), "", "Program '" + folder.string() + "' is not a file."},
        {plain.string(), "", "Program '" + plain.string() + "' is not executable."},
        {open.string(), "",
         "Program '" + open.string() +
             "' can be changed by every user: allow only its owner to "
             "write it."},
        {STANDIN_PATH, "echo a",
         "Arguments: give the arguments as a list in brackets, e.g. [\"--to\", \"ops team\"]."},
        {STANDIN_PATH, "[\"a\" \"b\"]",
         "Arguments: arguments are separated by commas and the list ends with ]."},
        {STANDIN_PATH, "[\"a]", "Arguments: a text is not closed with a double quote."},
    };
    // Program and Arguments are both set on every row, so no value carries over from the row
    // before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Set("Program", row.program);
        Set("Arguments", row.arguments);
        EXPECT_EQ(Perform(), JOB_STATUS_ERROR);
        EXPECT_EQ(Status(), row.text);
    }
}

// Calls the parser directly, without a task or a program run.
TEST(RunProgramArguments, ListIsReadAsWritten)
{
    struct Row
    {
        const char* text;
        std::vector<std::string> expected;
    } rows[] = {
        {"", {}},
        {"  []  ", {}},
        {"[\"a b\",\"c\"]", {"a b", "c"}},
        {"[ \"tab\\there\" , \"\\u00e4\\\\\" ]", {"tab\there", "\xC3\xA4\\"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::string reason;
        auto parsed = runprogram::ParseArguments(row.text, reason);
        ASSERT_TRUE(parsed) << reason;
        EXPECT_EQ(*parsed, row.expected);
    }
    // In order, these fail on: no closing bracket, a trailing comma, text after ']', a zero
    // character, an unknown escape, and single quotes. Each must set a reason.
    for (const char* bad : {"[", "[\"a\",]", "[\"a\"] x", "[\"\\u0000\"]", "[\"\\q\"]", "['a']"}) {
        std::string reason;
        EXPECT_FALSE(runprogram::ParseArguments(bad, reason)) << bad;
        EXPECT_FALSE(reason.empty()) << bad;
    }
}

} // namespace
