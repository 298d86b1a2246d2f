// The console walked in a real browser: the installed service, started here, and headless Chromium
// driven by playwright-core (tests/browser/journeys.mjs), both inside the network namespace ctest
// runs this program in. Each journey saves a screenshot under browser-screenshots/ in the build
// folder, kept as the test's artifact.
#include "Loopback.h"
#include "ServiceInstallation.h"
#include "ServiceProcess.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using servicetest::ServiceInstallation;
using servicetest::ServiceProcess;
using servicetest::WaitForConnections;

constexpr auto kPatience = 60s;
const std::string kAdminPassword = "Lifecycle-Test-1";

TEST(BrowserJourneys, AdministratorsAndReadersWalkTheConsole)
{
    namespace fs = std::filesystem;
    ASSERT_TRUE(fs::exists(PELLION_BROWSER_DIR "/node_modules/playwright-core"))
        << "playwright-core is missing: run scripts/install-deps.sh (it runs npm ci in tests/browser)";
    ASSERT_TRUE(fs::exists(PELLION_CHROMIUM)) << "Chromium is missing: run scripts/install-deps.sh";

    ServiceInstallation installation;
    std::string error;
    ASSERT_TRUE(installation.IsReady(error)) << error;
    installation.ApplyEnvironmentHere();
    installation.WriteConfiguration();

    ServiceProcess process;
    ASSERT_TRUE(process.Start(installation.Program(), {}, installation.Environment()));
    ASSERT_TRUE(process.WaitForLine("Service started", kPatience)) << process.Output();
    ASSERT_TRUE(WaitForConnections(installation.ConsolePort(), kPatience)) << process.Output();

    const std::string shots = PELLION_SCREENSHOT_DIR;
    fs::create_directories(shots);
    std::vector<std::string> environment = installation.Environment();
    environment.push_back("CONSOLE_URL=http://127.0.0.1:" + std::to_string(installation.ConsolePort()));
    environment.push_back("ADMIN_LOGIN=PAdmin");
    environment.push_back("ADMIN_PASSWORD=" + kAdminPassword);
    environment.push_back("SCREENSHOT_DIR=" + shots);
    environment.push_back("CHROMIUM=" PELLION_CHROMIUM);
    ServiceProcess browser;
    ASSERT_TRUE(browser.Start(PELLION_NODE, {PELLION_BROWSER_DIR "/journeys.mjs"}, environment));
    const int status = browser.WaitForExit(400s).value_or(-1);
    const std::string output = browser.Output();

    EXPECT_TRUE(process.Signal(SIGTERM));
    EXPECT_EQ(process.WaitForExit(kPatience), 0) << process.Output();
    EXPECT_EQ(status, 0) << output;
    // The event-log journey switched to a server database named "pellion" and back to a local file.
    EXPECT_FALSE(fs::exists(installation.Path("pellion")))
        << "a database file named after the server's database";
    std::cout << output;
}

} // namespace
