/*
 * Tests the built-in service manager with real child processes. The fixture's ScopedRegistry sets
 * up a temporary folder and forces the built-in manager before SetUp opens it. Most services are
 * shell commands that record their name and argument and then sleep. The tests drive start, stop,
 * status, config changes, database locking, listing and deletion, and check each failure through
 * the code GetServiceError returns after the failing call. Separate tests cover how account names
 * map to local users and how the environment tells whether a service manager started the program.
 */
#include "ScopedRegistry.h"
#include "platform/ServiceControl.h"
#include "tests/support/Eventually.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <pwd.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

std::string CurrentUser()
{
    const passwd* entry = getpwuid(geteuid());
    // getpwuid returns null when the effective uid has no passwd entry, and the name then falls
    // back to "root".
    return entry ? entry->pw_name : "root";
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Generous: the machine may be loaded.
bool WaitFor(const std::function<bool()>& condition)
{
    // Polls the condition every 20 milliseconds, giving up after 30 seconds.
    return testsupport::Eventually(condition, std::chrono::seconds(30), std::chrono::milliseconds(20));
}

ServiceState StateOf(const Service& service)
{
    ServiceStatus status;
    // A failed query marks the test as failed but still returns whatever currentState the default
    // ServiceStatus holds.
    EXPECT_TRUE(service.QueryStatus(status)) << GetServiceError();
    return status.currentState;
}

bool WaitForState(const Service& service, ServiceState state)
{
    return WaitFor([&] { return StateOf(service) == state; });
}

class ServiceControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_manager = ServiceManager::Open();
        // ScopedRegistry is a member, so it has already set PELLION_SERVICE_MANAGER to "builtin"
        // before Open runs; this assertion confirms Open honoured it.
        ASSERT_EQ(m_manager->Kind(), ServiceManagerKind::BuiltIn);
    }

    // A service that writes the name it was started under, then runs until stopped.
    std::unique_ptr<Service> CreateSleeper(const std::string& name)
    {
        ServiceConfig config;
        config.displayName = "Test " + name;
        // Inside the -c script, $0 is the first argument after the script, here the single
        // argument "two words". exec makes sleep take over the shell's process, so the recorded
        // pid stays the one that runs until stopped.
        config.commandLine = "/bin/sh -c \"echo $PELLION_SERVICE_NAME $0 > " + m_registry.Folder() + "/" +
                             name + ".started; exec sleep 300\" \"two words\"";
        return m_manager->CreateService(name, config);
    }

    // Declared before m_manager, so it is built first and destroyed last, and its destructor kills
    // any leftover process groups after the manager has gone.
    ScopedRegistry m_registry;
    std::unique_ptr<ServiceManager> m_manager;
};

} // namespace

TEST_F(ServiceControlTest, StartStopAndQueryFollowTheProcess)
{
    auto service = CreateSleeper("Sleeper");
    ASSERT_TRUE(service) << GetServiceError();
    EXPECT_EQ(StateOf(*service), ServiceState::Stopped);

    ASSERT_TRUE(service->Start()) << FormatServiceError(GetServiceError());
    ServiceStatus status;
    ASSERT_TRUE(service->QueryStatus(status));
    EXPECT_EQ(status.currentState, ServiceState::Running);
    EXPECT_GT(status.processId, 0u);
    // It leads its own process group, so the stop control reaches everything it started.
    EXPECT_EQ(getpgid(static_cast<pid_t>(status.processId)), static_cast<pid_t>(status.processId));
    const std::string started = m_registry.Folder() + "/Sleeper.started";
    // The shell writes the file after Start returns, so the test waits for it to appear.
    ASSERT_TRUE(WaitFor([&] { return ReadText(started).size() > 0; }));
    // The expected text is the name from the environment followed by $0, which shows that the
    // quoted argument reached the shell as one word.
    EXPECT_EQ(ReadText(started), "Sleeper two words\n") << "name in the environment, quoted argument kept";

    EXPECT_FALSE(service->Start());
    EXPECT_EQ(GetServiceError(), kErrorServiceAlreadyRunning);
    EXPECT_EQ(FormatServiceError(kErrorServiceAlreadyRunning),
              "An instance of the service is already running.");

    // Another program's handle sees the same state.
    auto other = ServiceManager::Open()->OpenService("Sleeper");
    ASSERT_TRUE(other);
    // A handle from a freshly opened manager reports the state the first handle started.
    EXPECT_EQ(StateOf(*other), ServiceState::Running);

    ASSERT_TRUE(service->Stop());
    EXPECT_TRUE(WaitForState(*service, ServiceState::Stopped));
    // Stopping a service that is already stopped fails with the not-active code.
    EXPECT_FALSE(service->Stop());
    EXPECT_EQ(GetServiceError(), kErrorServiceNotActive);

    // Started again after a stop; a process killed behind the manager's back reads as stopped.
    ASSERT_TRUE(service->Start()) << GetServiceError();
    ASSERT_TRUE(service->QueryStatus(status));
    // The process is killed directly, bypassing Stop, so the reported state has to follow the
    // process itself.
    ASSERT_EQ(kill(static_cast<pid_t>(status.processId), SIGKILL), 0);
    EXPECT_TRUE(WaitForState(*service, ServiceState::Stopped));
}

TEST_F(ServiceControlTest, ReportsTheErrorsCallersShow)
{
    ASSERT_TRUE(CreateSleeper("Twice"));
    // A second create under the same name fails with the already-exists code.
    EXPECT_FALSE(CreateSleeper("Twice"));
    EXPECT_EQ(GetServiceError(), kErrorServiceExists);

    EXPECT_FALSE(m_manager->OpenService("Missing"));
    EXPECT_EQ(GetServiceError(), kErrorServiceDoesNotExist);
    // A name holding "../" is reported as an invalid name, not as a missing service.
    EXPECT_FALSE(m_manager->OpenService("../registry"));
    EXPECT_EQ(GetServiceError(), kErrorInvalidName);

    ServiceConfig config;
    config.commandLine = m_registry.Folder() + "/no-such-program";
    // Creating the service succeeds even though the program does not exist; the missing file only
    // shows when Start runs.
    auto missing = m_manager->CreateService("NoProgram", config);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->Start());
    EXPECT_EQ(GetServiceError(), kErrorFileNotFound);
    // The failed start leaves the service stopped.
    EXPECT_EQ(StateOf(*missing), ServiceState::Stopped);

    ServiceConfigChange disable;
    disable.startType = ServiceStartType::Disabled;
    // Only startType is set, so the change touches nothing else.
    ASSERT_TRUE(missing->ChangeConfig(disable));
    EXPECT_FALSE(missing->Start());
    EXPECT_EQ(GetServiceError(), kErrorServiceDisabled);

    config.account = "WORKGROUP\\no-such-user-pellion";
    // An account naming an unknown user is refused both at creation and in a config change.
    EXPECT_FALSE(m_manager->CreateService("BadAccount", config));
    EXPECT_EQ(GetServiceError(), kErrorInvalidServiceAccount);
    ServiceConfigChange badAccount;
    badAccount.account = config.account;
    EXPECT_FALSE(missing->ChangeConfig(badAccount));
    EXPECT_EQ(GetServiceError(), kErrorInvalidServiceAccount);

    ServiceConfigChange twoLines;
    // After the newline, "StartType=2" would land on a line of its own, so the change is refused
    // as an invalid parameter.
    twoLines.displayName = "one\nStartType=2";
    EXPECT_FALSE(missing->ChangeConfig(twoLines));
    EXPECT_EQ(GetServiceError(), kErrorInvalidParameter);
}

TEST_F(ServiceControlTest, ConfigChangesPersistWithoutAnyPassword)
{
    auto service = CreateSleeper("Configured");
    ASSERT_TRUE(service);
    ServiceConfigChange change;
    change.startType = ServiceStartType::Automatic;
    // Runs the service as the current user, so starting it works without root.
    change.account = "WORKGROUP\\" + CurrentUser();
    change.password = "Secret-Pa55";
    ASSERT_TRUE(service->ChangeConfig(change)) << GetServiceError();

    ServiceConfig config;
    // The config is read through a new manager, so the values come from what was stored, not from
    // the handle that changed them.
    ASSERT_TRUE(ServiceManager::Open()->OpenService("Configured")->QueryConfig(config));
    EXPECT_EQ(config.startType, ServiceStartType::Automatic);
    EXPECT_EQ(config.account, "WORKGROUP\\" + CurrentUser());
    EXPECT_EQ(config.displayName, "Test Configured") << "untouched fields stay";
    // The password is accepted but must not appear in the service's stored file.
    EXPECT_EQ(ReadText(m_registry.Folder() + "/services/Configured.service").find("Secret-Pa55"),
              std::string::npos);

    // The account's user runs the service.
    ASSERT_TRUE(service->Start()) << FormatServiceError(GetServiceError());
    ServiceStatus status;
    ASSERT_TRUE(service->QueryStatus(status));
    struct stat info = {};
    // The owner of a process's /proc entry is the user the process runs as.
    ASSERT_EQ(stat(("/proc/" + std::to_string(status.processId)).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    ASSERT_TRUE(service->Stop());
    EXPECT_TRUE(WaitForState(*service, ServiceState::Stopped));
}

TEST_F(ServiceControlTest, LockedDatabaseRefusesASecondLockAndStarts)
{
    auto service = CreateSleeper("Locked");
    ASSERT_TRUE(service);
    {
        auto lock = m_manager->LockServiceDatabase();
        ASSERT_TRUE(lock) << GetServiceError();
        // While one manager holds the lock, a second manager cannot take it and Start is refused
        // with the same code.
        EXPECT_FALSE(ServiceManager::Open()->LockServiceDatabase());
        EXPECT_EQ(GetServiceError(), kErrorServiceDatabaseLocked);
        EXPECT_FALSE(service->Start());
        EXPECT_EQ(GetServiceError(), kErrorServiceDatabaseLocked);
    }
    auto again = m_manager->LockServiceDatabase();
    EXPECT_TRUE(again);
    // The lock must be released before Start, or Start fails with the locked code as it did inside
    // the block above.
    again.reset();
    ASSERT_TRUE(service->Start()) << GetServiceError();
    ASSERT_TRUE(service->Stop());
    EXPECT_TRUE(WaitForState(*service, ServiceState::Stopped));
}

TEST_F(ServiceControlTest, ListsServicesAndDeletingARunningOneStopsIt)
{
    auto running = CreateSleeper("Alpha");
    auto idle = CreateSleeper("Beta");
    ASSERT_TRUE(running && idle);
    ASSERT_TRUE(running->Start());
    std::vector<ServiceEntry> services;
    ASSERT_TRUE(m_manager->EnumServices(services));
    std::map<std::string, ServiceEntry> byName;
    for (const auto& entry : services)
        byName[entry.name] = entry;
    // The folder is new, so only the two services created here exist. The size is checked before
    // the lookups below, because map operator[] would insert an empty entry for a missing name.
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName["Alpha"].state, ServiceState::Running);
    EXPECT_EQ(byName["Alpha"].displayName, "Test Alpha");
    EXPECT_EQ(byName["Beta"].state, ServiceState::Stopped);

    ServiceStatus status;
    ASSERT_TRUE(running->QueryStatus(status));
    const pid_t pid = static_cast<pid_t>(status.processId);
    ASSERT_TRUE(running->Delete());
    EXPECT_FALSE(m_manager->OpenService("Alpha"));
    EXPECT_TRUE(WaitFor([&] {
        std::string state = ReadText("/proc/" + std::to_string(pid) + "/stat");
        // Empty text means the /proc entry is gone. A state of "Z" after the command name means
        // the process has exited but has not been reaped yet. Either case counts as ended.
        return state.empty() || state.find(") Z") != std::string::npos;
    })) << "the deleted service's process ends";
}

TEST(ServiceAccount_, MapsAccountNamesToLocalUsers)
{
    const struct
    {
        std::string account;
        std::optional<std::string> user;
    } rows[] = {
        {"LocalSystem", "root"},       {"", "root"},     {"WORKGROUP\\root", "root"},
        {".\\root", "root"},           {"root", "root"}, {"WORKGROUP\\no-such-user-pellion", std::nullopt},
        {"WORKGROUP\\", std::nullopt},
    };
    // LocalSystem, the empty name, a domain prefix, a ".\\" prefix and a bare name all map to
    // root. An unknown user, or a domain with no user after it, maps to no user.
    for (const auto& row : rows)
        EXPECT_EQ(ResolveServiceAccount(row.account), row.user) << row.account;
}

TEST(ServiceEnvironment_, TellsWhetherAServiceManagerStartedTheProgram)
{
    // With neither variable set there is no service name. With only INVOCATION_ID set the result
    // is present but empty. With PELLION_SERVICE_NAME set as well, that name is returned.
    unsetenv("PELLION_SERVICE_NAME");
    unsetenv("INVOCATION_ID");
    EXPECT_FALSE(GetServiceNameFromEnvironment());
    setenv("INVOCATION_ID", "abc", 1);
    EXPECT_EQ(GetServiceNameFromEnvironment(), "");
    setenv("PELLION_SERVICE_NAME", "PellionPro", 1);
    EXPECT_EQ(GetServiceNameFromEnvironment(), "PellionPro");
    // Clears both variables so later tests in the process do not see them.
    unsetenv("PELLION_SERVICE_NAME");
    unsetenv("INVOCATION_ID");
}
