/*
 * Unit tests for the shared tool code, each built on a TestInstallation from ToolTestSupport. They
 * cover the option parser through a table of argument rows, case-insensitive lookup, writes that
 * keep a file's permissions, the message for a missing InstallPath, and stopping and starting a
 * registered test service. A ScriptedDialog records the questions asked and supplies the answers.
 */
#include "ToolTestSupport.h"
#include "platform/AtomicFile.h"
#include "platform/RegistryPath.h"
#include "tools/common/CommandLine.h"
#include "tools/common/SettingsFiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace toolstest;

TEST(CommandLine_, ParsesOptionsSwitchesAndArguments)
{
    const std::vector<tools::OptionSpec> specs{
        {"port", tools::TakesValue::Yes, ""},
        {"yes", tools::TakesValue::No, ""},
    };
    // Each row gives the arguments and the expected result; rows expected to fail check only that
    // an error text was set.
    const struct
    {
        std::vector<std::string> arguments;
        bool ok;
        std::string port;
        bool yes;
        std::vector<std::string> positional;
    } rows[] = {
        {{"--port=5005", "--yes", "site"}, true, "5005", true, {"site"}},
        {{"site", "--port", "80"}, true, "80", false, {"site"}},
        {{"--port="}, true, "", false, {}},
        {{"--port"}, false, "", false, {}},
        {{"--yes=1"}, false, "", false, {}},
        {{"--colour=red"}, false, "", false, {}},
    };
    for (const auto& row : rows) {
        // The first argument names the failing row in the test output.
        SCOPED_TRACE(row.arguments.empty() ? "" : row.arguments[0]);
        tools::CommandLine line;
        std::string error;
        ASSERT_EQ(line.Parse(row.arguments, specs, error), row.ok) << error;
        if (!row.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(line.Value("port").value_or(""), row.port);
        EXPECT_EQ(line.Has("yes"), row.yes);
        EXPECT_EQ(line.Positional(), row.positional);
    }
}

TEST(SettingsFiles_, FindsFilesWithoutLetterCaseAndKeepsAnExistingFilesAccess)
{
    TestInstallation installation;
    // The lookup is expected to return the path spelled as kServicesFile.
    EXPECT_EQ(platform::FindFileNoCase(installation.Folder(), tools::kServicesFile),
              installation.File("Services.Ini"));
    WriteText(installation.File("Services.ini"), "[History]\r\n");
    // Once a file spelled Services.ini exists, the lookup returns that spelling.
    EXPECT_EQ(platform::FindFileNoCase(installation.Folder(), tools::kServicesFile),
              installation.File("Services.ini"));

    // A read-only file is written all the same and keeps its other permissions.
    const std::string path = installation.File("Services.ini");
    // 0440 has no owner write bit; WriteWholeFile adds it, so 0640 is expected afterwards.
    ASSERT_EQ(chmod(path.c_str(), 0440), 0);
    std::string error;
    ASSERT_TRUE(tools::WriteWholeFile(path, "new text", error)) << error;
    EXPECT_EQ(ReadText(path), "new text");
    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A new file gets the mode passed in, here 0600.
    ASSERT_TRUE(tools::WriteWholeFile(installation.File("secret.ini"), "x", error, 0600));
    ASSERT_EQ(stat(installation.File("secret.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A missing parent folder makes the write fail with an error text.
    EXPECT_FALSE(tools::WriteWholeFile(installation.Root() + "/missing/file.ini", "x", error));
    EXPECT_FALSE(error.empty());
    std::string text;
    int number = 0;
    // The errno of a failed open is passed back through the pointer.
    EXPECT_FALSE(tools::ReadWholeFile(installation.File("none.ini"), text, error, &number));
    EXPECT_EQ(number, ENOENT);
}

TEST(SettingsFiles_, AMissingInstallPathIsReportedWithTheRegistryFile)
{
    TestInstallation installation;
    std::string folder;
    std::string message;
    ASSERT_TRUE(tools::ReadInstallFolder(folder, message));
    EXPECT_EQ(folder, installation.Folder());
    // Removing the registry file takes InstallPath away, so the message must name both the value
    // and the file.
    std::remove(platform::GetRegistryFilePath().c_str());
    EXPECT_FALSE(tools::ReadInstallFolder(folder, message));
    EXPECT_NE(message.find("InstallPath"), std::string::npos) << message;
    EXPECT_NE(message.find(platform::GetRegistryFilePath()), std::string::npos) << message;
}

TEST(ServiceSupport_, StopsOnlyWithConsentAndBoundsTheWait)
{
    TestInstallation installation;
    auto service = installation.RegisterService();
    ScriptedDialog dialog;
    // The service is registered but not started, so the stop reports WasStopped without asking.
    EXPECT_EQ(tools::StopServiceForChange(*service, dialog, kFastWait), tools::StopOutcome::WasStopped);
    EXPECT_TRUE(dialog.questions.empty()) << "a stopped service needs no question";

    installation.StartService();
    // One scripted No: the service must keep running and the question must carry the "Warning"
    // caption.
    dialog.answers = {false};
    EXPECT_EQ(tools::StopServiceForChange(*service, dialog, kFastWait), tools::StopOutcome::Declined);
    EXPECT_EQ(installation.ServiceState(), platform::ServiceState::Running);
    EXPECT_EQ(dialog.questions.back(), tools::kStopQuestion);
    EXPECT_EQ(dialog.questionCaptions.back(), "Warning");

    // Expects Stopped, so the dialog's next answer must be Yes.
    EXPECT_EQ(tools::StopServiceForChange(*service, dialog, kFastWait), tools::StopOutcome::Stopped);
    EXPECT_EQ(installation.ServiceState(), platform::ServiceState::Stopped);
    EXPECT_EQ(tools::StartServiceAndWait(*service, kFastWait), tools::StartOutcome::Started);
    // The second start finds the service running and sends no control.
    EXPECT_EQ(tools::StartServiceAndWait(*service, kFastWait), tools::StartOutcome::WasRunning);
}

TEST(ServiceSupport_, AServiceThatIgnoresTheStopTimesOut)
{
    TestInstallation installation;
    auto service = installation.RegisterService(TestInstallation::IgnoreStop::Yes);
    installation.StartService();
    // Waits up to 3000 x 10 ms for the file "ignoring" under the root to appear before the stop is
    // sent.
    for (int i = 0; i < 3000 && !std::filesystem::exists(installation.Root() + "/ignoring"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ScriptedDialog dialog;
    // Polling every 20 ms for at most 300 ms, about 16 queries, keeps the timeout short.
    const tools::ServiceWait shortWait{std::chrono::milliseconds(20), std::chrono::milliseconds(300)};
    EXPECT_EQ(tools::StopServiceForChange(*service, dialog, shortWait), tools::StopOutcome::TimedOut);
}
