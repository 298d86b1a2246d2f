/*
 * Prepares the component tree the scripting tests run against. Suite setup binds the components to
 * the shared test installation, fills the database driver list, and copies the built plug-ins into
 * the installation's Tasks folder. Each fixture instance points the profile's ApplicationPath at
 * the installation and makes its tree the global g_pMainThread until the fixture is destroyed.
 * MakeTree adds two groups, two computers, two disabled monitors and one filter item taken from
 * the test monitor plug-in.
 */
#include "ScriptingTree.h"

#include "core/DllManager.h"
#include "core/MonitorInterface.h"
#include "platform/Library.h"
#include "platform/Profile.h"
#include "service/Computer.h"
#include "service/DatabaseSettings.h"
#include "service/LogicalGroup.h"
#include "service/MonitorEntry.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Creates the destination folder first, then overwrites any copy left there by an earlier run.
void Place(const char* built, const fs::path& destination)
{
    fs::create_directories(destination.parent_path());
    fs::copy_file(built, destination, fs::copy_options::overwrite_existing);
}

// Takes the bag by value, so the caller's bag stays unchanged and the named copy is returned.
CProperties Named(CProperties bag, const std::string& name)
{
    bag.SetStringProperty("Name", name);
    return bag;
}

} // namespace

void ScriptingTreeTest::SetUpTestSuite()
{
    TestInstallation& installation = TestInstallation::Get();
    installation.BindComponents();
    // The service fills it at start-up; the viewers' drivers are checked against it.
    FillDatabaseDriverList();
    const fs::path tasks = fs::path(installation.Folder()) / "Tasks";
    Place(SOUND_ALERT_PLUGIN_PATH, tasks / "PellionSoundAlert.dll");
    // The same plug-in under another letter case: it loads, but is not the sound alert by name.
    Place(SOUND_ALERT_PLUGIN_PATH, tasks / "PellionSOUNDALERT.dll");
    Place(WAKE_ON_LAN_PLUGIN_PATH, tasks / "PellionWakeOnLAN.dll");
}

ScriptingTreeTest::ScriptingTreeTest()
{
    // Loading keeps the core pointed at the test installation.
    platform::WriteProfileValue(m_installation.Files().configurationFile, "PellionProService",
                                "ApplicationPath", InstallationFolder());
    // Viewer and product objects reach the tree through this global, so it has to be set before a
    // test runs any script.
    g_pMainThread = &m_tree;
}

ScriptingTreeTest::~ScriptingTreeTest()
{
    // Cleared so that no later code sees the tree of a fixture that no longer exists.
    g_pMainThread = nullptr;
}

void ScriptingTreeTest::MakeTree()
{
    ASSERT_TRUE(m_tree.SetLogicalGroup("G1", Named(CLogicalGroup().GetProperties(), "G1")));
    ASSERT_TRUE(m_tree.SetLogicalGroup("G2", Named(CLogicalGroup().GetProperties(), "G2")));
    ASSERT_TRUE(m_tree.SetComputerProperties("G1", "PC1", Named(CComputer().GetProperties(), "PC1")));
    ASSERT_TRUE(m_tree.SetComputerProperties("G1", "42", Named(CComputer().GetProperties(), "42")));
    // Both monitors are added disabled, with interval 10, under G1/PC1 with an empty parent; the
    // product count test relies on none being enabled.
    for (const char* monitor : {"M1", "7"}) {
        CMonitorEntry entry;
        CProperties filter = Named(*entry.GetFilterGroup().GetProperties(), monitor);
        filter.SetLongProperty("Type", OBJECT_TYPE_MONITOR);
        filter.SetBoolProperty("Enabled", FALSE);
        ASSERT_TRUE(m_tree.SetFilterGroup("G1", "PC1", "", filter, 10, FALSE));
    }
    platform::LibraryHandle library = nullptr;
    // Only the entry point is asserted; if loading fails, the lookup gives null and the assertion
    // stops the setup.
    g_DllManager.LoadDLL("TestMonitor.dll", GetPluginPath(OBJECT_TYPE_MONITOR, "TestMonitor.dll"), library);
    auto entry = platform::GetProcAddressAs<PfnGetObjectInterface>(library, kGetObjectInterfaceName);
    ASSERT_NE(entry, nullptr);
    CPellionObjectInterface* item = entry();
    item->GetProperties()->SetStringProperty("Name", "I1");
    // The plug-in's object is named I1 and attached under monitor M1.
    ASSERT_TRUE(m_tree.SetFilterItem("G1", "PC1", "M1", "", item));
}
