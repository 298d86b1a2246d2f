// "-Service", "-RegServer" and "-UnregServer" against the built-in service manager of a temporary
// registry: install, start, stop, remove.

#include "Loopback.h"
#include "ServiceInstallation.h"
#include "ServiceProcess.h"
#include "platform/Registry.h"
#include "platform/ServiceControl.h"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using namespace servicetest;
using namespace std::chrono_literals;

namespace {

// Shared limit for every wait in this file; each wait loop gives up after this long even if the
// expected state never comes.
constexpr auto kPatience = 60s;

// Polls the service's status every 50 ms and returns true as soon as the reported state equals the
// wanted one. A failed query counts as "not yet", so the function returns false only once the
// deadline has passed.
bool WaitForState(const platform::Service& service, platform::ServiceState state)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        platform::ServiceStatus status;
        if (service.QueryStatus(status) && status.currentState == state)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

// Reads the LocalService value under the program's AppID key in the machine hive. It returns
// nullopt when either the key or the value is absent. The test expects "PellionPro" after -Service
// and nullopt after -RegServer.
std::optional<std::string> LocalService()
{
    auto key =
        platform::RegistryKey::Open(platform::RegistryHive::LocalMachine,
                                    "Software\\Classes\\AppID\\{57F5D037-A00C-4140-9457-8AE1872D3D65}");
    std::string value;
    if (!key || !key->QueryValue("LocalService", value))
        return std::nullopt;
    return value;
}

TEST(RegistrationSwitches, ServiceIsInstalledStartedStoppedAndRemoved)
{
    ServiceInstallation installation;
    std::string error;
    ASSERT_TRUE(installation.IsReady(error)) << error;
    installation.WriteConfiguration();
    // The service manager and the service it starts see the same registry and manager.
    installation.ApplyEnvironmentHere();
    const std::vector<std::string> environment = installation.Environment();
    const std::string program = installation.Program();

    std::string output;
    ASSERT_EQ(RunProgram(program, {"-Service"}, environment, &output), 0) << output;
    EXPECT_EQ(LocalService(), "PellionPro");
    // Opened once, after -Service has run, and reused after -RegServer and -UnregServer to check
    // whether the service entry still exists.
    auto manager = platform::ServiceManager::Open();
    auto service = manager->OpenService("PellionPro");
    ASSERT_NE(service, nullptr);
    platform::ServiceConfig config;
    ASSERT_TRUE(service->QueryConfig(config));
    // The registered command line is the bare program path, with no switch added.
    EXPECT_EQ(config.commandLine, program);
    std::string installPath;
    // The install path that registration records must be the installation's own folder.
    EXPECT_TRUE(platform::ReadInstallPath(installPath));
    EXPECT_EQ(installPath, installation.Folder());

    // Started by the manager it runs as a service: the console answers and a stop saves the settings.
    ASSERT_TRUE(service->Start()) << platform::GetServiceError();
    ASSERT_TRUE(WaitForState(*service, platform::ServiceState::Running));
    // If the console never answers, the failure message shows the service's own log from the
    // temporary registry.
    ASSERT_TRUE(WaitForConnections(installation.ConsolePort(), kPatience))
        << installation.Read("../registry/services/PellionPro.log");
    EXPECT_FALSE(installation.Read("Accounts.Ini").empty());
    // Removing the file first proves that the Accounts.Ini found after the stop was written by the
    // stop itself.
    installation.Remove("Accounts.Ini");
    ASSERT_TRUE(service->Stop());
    ASSERT_TRUE(WaitForState(*service, platform::ServiceState::Stopped));
    EXPECT_NE(installation.Read("Accounts.Ini").find("PAdmin"), std::string::npos);
    EXPECT_FALSE(AcceptsConnections(installation.ConsolePort()));

    // "-RegServer" leaves a local server without the service.
    ASSERT_EQ(RunProgram(program, {"-RegServer"}, environment, &output), 0) << output;
    // -RegServer on an installed program removes the service entry and the LocalService value, and
    // still exits with 0.
    EXPECT_EQ(manager->OpenService("PellionPro"), nullptr);
    EXPECT_EQ(LocalService(), std::nullopt);

    // "-UnregServer" removes a service that runs, and everything else.
    ASSERT_EQ(RunProgram(program, {"-Service"}, environment, &output), 0) << output;
    service = manager->OpenService("PellionPro");
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(service->Start());
    ASSERT_TRUE(WaitForConnections(installation.ConsolePort(), kPatience));
    // The lower-case, slash-prefixed form must be accepted just like -UnregServer, even while the
    // service is running.
    ASSERT_EQ(RunProgram(program, {"/unregserver"}, environment, &output), 0) << output;
    EXPECT_EQ(manager->OpenService("PellionPro"), nullptr);
    // The whole AppID key is gone, not only its LocalService value.
    EXPECT_FALSE(
        platform::RegistryKey::Open(platform::RegistryHive::LocalMachine,
                                    "Software\\Classes\\AppID\\{57F5D037-A00C-4140-9457-8AE1872D3D65}"));
    // The running service may still be shutting down when the switch returns, so the console port
    // is polled every 50 ms until it closes or the patience runs out.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (AcceptsConnections(installation.ConsolePort()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(AcceptsConnections(installation.ConsolePort()));
}

// Lines on standard output show a plain process; as a service they would go to syslog.
TEST(RegistrationSwitches, ProgramStartedByHandRunsAsAPlainProcess)
{
    // One row per way of starting the program outside a service manager; each row gets its own
    // installation.
    struct Row
    {
        const char* name;
        bool registered;
        // A shell started by a service manager passes its variables on.
        const char* inheritedInvocation;
    };
    // The first row is registered but started directly. The second is unregistered but carries an
    // INVOCATION_ID; in neither case may the program behave as a service.
    const Row rows[] = {
        {"registered as the service, started by hand", true, nullptr},
        {"not registered, from a shell a service manager started", false, "0123456789abcdef"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceInstallation installation;
        std::string error;
        ASSERT_TRUE(installation.IsReady(error)) << error;
        installation.WriteConfiguration();
        installation.ApplyEnvironmentHere();
        std::string output;
        if (row.registered)
            ASSERT_EQ(RunProgram(installation.Program(), {"-Service"}, installation.Environment(), &output),
                      0)
                << output;
        if (row.inheritedInvocation)
            installation.SetVariable("INVOCATION_ID", row.inheritedInvocation);
        // Started with no arguments, as a user would start it.
        ServiceProcess process;
        ASSERT_TRUE(process.Start(installation.Program(), {}, installation.Environment()));
        EXPECT_TRUE(process.WaitForLine("Service started", kPatience)) << process.Output();
        ASSERT_TRUE(WaitForConnections(installation.ConsolePort(), kPatience));
        // SIGTERM must end a plain process with exit code 0, and its last shut-down line must
        // appear on standard output.
        ASSERT_TRUE(process.Signal(SIGTERM));
        EXPECT_EQ(process.WaitForExit(kPatience), 0);
        EXPECT_TRUE(process.WaitForLine("Shutting down Timers and History", kPatience)) << process.Output();
        // Undoes this row's -Service before the installation goes out of scope.
        if (row.registered)
            ASSERT_EQ(
                RunProgram(installation.Program(), {"-UnregServer"}, installation.Environment(), &output), 0)
                << output;
    }
}

} // namespace
