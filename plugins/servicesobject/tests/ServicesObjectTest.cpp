// The service filter item as the service runs it: found by the catalogue, reloaded from the keys
// the setup assistant's presets store, asking the built-in service manager of a temporary
// registry folder about this computer's services and a loopback port named in the inventory about
// another computer's.
#include "platform/ComputerName.h"
#include "platform/ServiceControl.h"
#include "platform/Thread.h"
#include "support/LoopbackListener.h"
#include "support/PluginTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using plugintest::InstalledPlugin;
using plugintest::TakeEvents;

namespace {

// The unit these tests create in the built-in service manager; TearDownTestSuite deletes it again.
constexpr const char* kServiceName = "pellion-watched";

class ServicesObject : public ::testing::Test
{
protected:
    // Loads the plug-in once for the whole suite and sets environment variables that select a
    // registry file under the test installation and the built-in service manager. These must be in
    // place before any ServiceManager::Open.
    static void SetUpTestSuite()
    {
        s_plugin = new InstalledPlugin(PLUGIN_PATH, "Monitors", "PellionServicesObject.dll");
        s_registry = TestInstallation::Get().Folder() + "/etc";
        fs::create_directories(s_registry);
        setenv("PELLION_REGISTRY", (s_registry + "/registry.ini").c_str(), 1);
        setenv("PELLION_SERVICE_MANAGER", "builtin", 1);
    }
    // Deletes the test service if a test left it behind, so that a later run can create it again.
    static void TearDownTestSuite()
    {
        if (auto service = platform::ServiceManager::Open()->OpenService(kServiceName))
            service->Delete();
        delete s_plugin;
    }
    // Each test gets a fresh item, and TakeEvents clears events left by earlier work so that each
    // test counts only its own.
    void SetUp() override
    {
        m_item = s_plugin->Make();
        ASSERT_TRUE(m_item);
        TakeEvents();
    }

    void Set(const char* service, const char* computer, LONG status)
    {
        m_item->GetProperties()->SetStringProperty("ServiceName", service);
        m_item->GetProperties()->SetStringProperty("ComputerName", computer);
        m_item->GetProperties()->SetLongProperty("ServiceStatus", status);
    }
    // The item's last status message, read from its StatusMsg property.
    std::string Status() { return m_item->GetProperties()->GetStringValue("StatusMsg"); }

    // ProbeRemoteService reads Inventory.ini from this installation folder.
    static void WriteInventory(const std::string& text)
    {
        std::ofstream(TestInstallation::Get().Folder() + "/Inventory.ini") << text;
    }

    // Polls every 20 ms for up to 60 seconds, since Start and Stop can return before the state has
    // changed.
    static bool WaitForState(platform::Service& service, platform::ServiceState wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        platform::ServiceStatus status;
        while (std::chrono::steady_clock::now() < deadline) {
            if (service.QueryStatus(status) && status.currentState == wanted)
                return true;
            platform::Sleep(20);
        }
        return false;
    }

    static InstalledPlugin* s_plugin;
    static std::string s_registry;
    plugintest::PluginObjectPtr m_item{nullptr, {}};
};

InstalledPlugin* ServicesObject::s_plugin = nullptr;
std::string ServicesObject::s_registry;

// The loader drops an item whose stored keys miss one of the plug-in's properties: the preset keys
// must cover the whole bag.
TEST_F(ServicesObject, PresetItemReloadsFromTheKeysThePresetsStore)
{
    // Every key of the three-property bag is present, so the loader keeps the item; the count and
    // values checked below show that it did.
    auto group = s_plugin->LoadStoredItem({
        {"Name", "Microsoft SQL Service filter"},
        {"Enabled", "1"},
        {"Retry", "1"},
        {"Type", "1"},
        {"UID", "5"},
        {"State", "1"},
        {"PlpName", "sql_service.plp"},
        {"DllName", "PellionServicesObject.dll"},
        {"ShortName", "Performance"},
        {"StatusMsg", "# # #"},
        {"ServiceStatus", "1"},
        {"ServiceName", "MSSQLSERVER"},
        {"ComputerName", "SRV1"},
        {"Description", "Pellion Object Interface"},
    });
    ASSERT_EQ(group->GetItemCount(), 1);
    CProperties* bag = plugintest::FirstItem(*group)->GetProperties();
    EXPECT_EQ(bag->GetStringValue("ServiceName"), "MSSQLSERVER");
    EXPECT_EQ(bag->GetStringValue("ComputerName"), "SRV1");
    EXPECT_EQ(bag->GetLongValue("ServiceStatus"), 1);
}

TEST_F(ServicesObject, FollowsALocalServiceAndWritesHistoryWhenItsStateChanges)
{
    // A long sleep gives the service a process that outlives the whole test.
    platform::ServiceConfig config;
    config.commandLine = "/bin/sleep 600";
    auto service = platform::ServiceManager::Open()->CreateService(kServiceName, config);
    ASSERT_TRUE(service) << platform::GetServiceError();
    ASSERT_TRUE(service->Start());
    ASSERT_TRUE(WaitForState(*service, platform::ServiceState::Running));

    // The first three rows name this computer in different ways and expect running; the third also
    // takes the retry without the ".service" suffix. The last row asks for stopped while the
    // service runs, so the item is false.
    const std::string self = platform::GetComputerName();
    struct Row
    {
        const char* service;
        std::string computer;
        LONG status;
        ENUM_JOB_STATUS expected;
    } running[] = {
        {kServiceName, "", 4, JOB_STATUS_TRUE},
        {kServiceName, self, 4, JOB_STATUS_TRUE},
        {"pellion-watched.service", "localhost", 4, JOB_STATUS_TRUE},
        {kServiceName, "\\\\" + self, 1, JOB_STATUS_FALSE},
    };
    for (const Row& row : running) {
        SCOPED_TRACE(row.service + (" on '" + row.computer + "'"));
        Set(row.service, row.computer.c_str(), row.status);
        EXPECT_EQ(m_item->PerformJob(), row.expected);
    }
    // The status message comes from the last row.
    EXPECT_EQ(Status(), "Service 'pellion-watched' on this computer is running.");

    // Three runs with one result: one event; the change to stopped: one more.
    Set(kServiceName, "", 1);
    TakeEvents();
    // A new item starts with no previous result, so its first run counts as a change and writes
    // one event.
    m_item = s_plugin->Make();
    Set(kServiceName, "", 1);
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_FALSE);
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_FALSE);
    ASSERT_TRUE(service->Stop());
    ASSERT_TRUE(WaitForState(*service, platform::ServiceState::Stopped));
    // With ServiceStatus 1, a stopped service makes the item true.
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_TRUE);
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_TRUE);
    std::vector<RecordedHistoryEvent> events = TakeEvents();
    // Two events: one for the first false result and one for the change to true. Repeating an
    // equal result adds none.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, 1) << "running is false here: a warning";
    EXPECT_EQ(events[0].description, "Service 'pellion-watched' on this computer is running.");
    EXPECT_EQ(events[1].type, 2);
    EXPECT_EQ(events[1].description, "Service 'pellion-watched' on this computer is stopped.");
    EXPECT_EQ(events[1].source, "Service filter");
    EXPECT_EQ(events[1].computer, self);
    EXPECT_EQ(events[1].keywords, "Service filter,pellion-watched,Service Object");
}

TEST_F(ServicesObject, AnotherComputerIsAskedThroughThePortTheInventoryNames)
{
    plugintest::LoopbackListener listener;
    ASSERT_TRUE(listener.Listening());
    // SRV1's ServicePorts has a first entry that does not match and a second whose name differs
    // from the service only in case. SRV2 has no ServicePorts, and SRV9 is not listed at all.
    WriteInventory("[SRV1]\nAddress=127.0.0.1\nServices=MSSQLSERVER\nServicePorts=W3SVC:1, mssqlserver:" +
                   std::to_string(listener.Port()) + "\n[SRV2]\nAddress=127.0.0.1\n");

    Set("MSSQLSERVER", "SRV1", 4);
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_TRUE);
    EXPECT_EQ(Status(), "Service 'MSSQLSERVER' on computer 'SRV1' is running (port " +
                            std::to_string(listener.Port()) + " of 127.0.0.1 accepted the connection).");
    // Once the listener is closed, the loopback port refuses, so the service reads as stopped:
    // false against 4, then true against 1. The lower-case "srv1" still finds SRV1's section.
    listener.Close();
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_FALSE);
    Set("MSSQLSERVER", "srv1", 1);
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_TRUE) << Status();
    EXPECT_NE(Status().find("is stopped (port"), std::string::npos) << Status();
    TakeEvents();

    // Both cases end in the same advice message and one error event, type 0, for that computer.
    for (const char* computer : {"SRV2", "SRV9"}) {
        SCOPED_TRACE(computer);
        Set("MSSQLSERVER", computer, 1);
        EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_ERROR);
        EXPECT_EQ(Status(), std::string("The state of service 'MSSQLSERVER' on computer '") + computer +
                                "' cannot be asked from this computer: list '" + computer +
                                "' in Inventory.ini with a ServicePorts entry that names the TCP port of the "
                                "service (MSSQLSERVER:port).");
        std::vector<RecordedHistoryEvent> events = TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, 0);
        EXPECT_EQ(events[0].computer, computer);
    }
    // Removing the inventory keeps it from affecting later tests.
    fs::remove(TestInstallation::Get().Folder() + "/Inventory.ini");
}

// Each row fails before or at the probe. The rows are a blank name that trims to empty, a state
// out of range, an unknown unit, and a name with a slash that also reads as not installed.
TEST_F(ServicesObject, RefusesWhatItCannotCheck)
{
    struct Row
    {
        const char* service;
        LONG status;
        const char* text;
    } rows[] = {
        {"  ", 4, "ServiceName is empty: give the name of the service to watch."},
        {"sshd", 0,
         "ServiceStatus 0 is not a service state: use 1 (stopped), 2 (starting), 3 (stopping) or 4 "
         "(running)."},
        {"pellion-not-installed", 4, "Service 'pellion-not-installed' is not installed on this computer."},
        {"bad/name", 4, "Service 'bad/name' is not installed on this computer."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Set(row.service, "", row.status);
        EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_ERROR);
        EXPECT_EQ(Status(), row.text);
        std::vector<RecordedHistoryEvent> events = TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, 0);
        EXPECT_EQ(events[0].description, row.text);
    }
}

// A disabled item returns an error and logs one event of type 1. Its message carries the item name
// and "Status:" ahead of the text.
TEST_F(ServicesObject, DisabledItemWarnsAndIsAnError)
{
    Set(kServiceName, "", 4);
    m_item->Disable();
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_ERROR);
    std::vector<RecordedHistoryEvent> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 1);
    EXPECT_EQ(events[0].description, "Object was notified, but it is disabled!");
    EXPECT_EQ(m_item->GetMessage(), "Service filter: Status: Object was notified, but it is disabled!");
}

} // namespace
