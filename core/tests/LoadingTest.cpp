// Plug-in loading, the history binding, and groups and monitors saved to and loaded from the
// configuration file, all against real shared objects in a temporary installation folder.
#include "core/DllManager.h"
#include "core/GroupInterface.h"
#include "core/HistoryThread.h"
#include "core/KeyScheme.h"
#include "core/MonitorInterface.h"
#include "foundation/SettingsFile.h"
#include "platform/Profile.h"
#include "platform/Thread.h"
#include "support/ScriptedObject.h"
#include "support/TestInstallation.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Searches /proc/self/maps for the file's canonical path. fs::canonical resolves a relative path
// against the current directory and throws if the file does not exist.
bool Mapped(const std::string& path)
{
    std::string canonical = fs::canonical(path).string();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(canonical) != std::string::npos)
            return true;
    }
    return false;
}

std::string PluginFile(const char* folder, const char* dll)
{
    return TestInstallation::Get().Folder() + "/" + folder + "/" + dll;
}

// Makes a plug-in object the way the console does: a counted load, then the entry point.
CPellionObjectInterface* MakePlugin(const std::string& dll, LONG type, const std::string& name,
                                    const std::string& results)
{
    platform::LibraryHandle module = nullptr;
    // The reference counted here is not released in this function, even when nullptr is returned.
    // The object's owner must balance it with FreeDll, as saveItem does below.
    g_DllManager.LoadDLL(dll, GetPluginPath(type, dll), module);
    auto make = platform::GetProcAddressAs<PfnGetObjectInterface>(module, kGetObjectInterfaceName);
    if (!make)
        return nullptr;
    CPellionObjectInterface* object = make();
    object->GetProperties()->SetStringProperty("Name", name);
    object->GetProperties()->SetStringProperty("Results", results);
    return object;
}

class Loading : public ::testing::Test
{
protected:
    // Runs once for the suite: binds the installation's components and points the core settings at
    // the installation's own ini file, so saved keys land there.
    static void SetUpTestSuite()
    {
        TestInstallation::Get().BindComponents();
        GetCoreSettingsFile().SetFileName(TestInstallation::Get().Folder() + "/PellionProService.ini");
    }
    void SetUp() override
    {
        // Each test starts with an empty Monitors section and no recorded events, so the keys and
        // events it checks come only from itself.
        platform::DeleteProfileSection(File(), "Monitors");
        TestInstallation::Get().TakeEvents();
    }
    static std::string File() { return GetCoreSettingsFile().GetFileName(); }
    static std::string Key(const std::string& key)
    {
        // An absent key reads as <missing>, which no expected value equals, so it fails with a
        // readable value.
        return platform::ReadProfileValue(File(), "Monitors", key).value_or("<missing>");
    }
};

TEST_F(Loading, DllManagerCountsLoadsOfOneName)
{
    const std::string path = PluginFile("Tasks", "TestTask.dll");
    platform::LibraryHandle first = nullptr;
    platform::LibraryHandle second = nullptr;
    // One name loaded twice shares one handle and counts two references. The file stays mapped
    // until both are freed, and a third FreeDll fails because the name is no longer recorded.
    EXPECT_TRUE(g_DllManager.LoadDLL("TestTask.dll", path, first));
    EXPECT_TRUE(g_DllManager.LoadDLL("TestTask.dll", path, second));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(g_DllManager.FreeDll("TestTask.dll"));
    EXPECT_TRUE(Mapped(path)) << "one load is still counted";
    EXPECT_TRUE(g_DllManager.FreeDll("TestTask.dll"));
    EXPECT_FALSE(Mapped(path));
    EXPECT_FALSE(g_DllManager.FreeDll("TestTask.dll"));

    // A failed load is recorded like a success, with a null handle.
    platform::LibraryHandle missing = reinterpret_cast<platform::LibraryHandle>(1);
    // The handle is preset to non-null to show that LoadDLL overwrites it with null. The failed
    // load still returns true and is released by exactly one FreeDll.
    EXPECT_TRUE(g_DllManager.LoadDLL("Missing.dll", PluginFile("Tasks", "Missing.dll"), missing));
    EXPECT_EQ(missing, nullptr);
    EXPECT_TRUE(g_DllManager.FreeDll("Missing.dll"));
    EXPECT_FALSE(g_DllManager.FreeDll("Missing.dll"));
}

TEST_F(Loading, HistoryComponentLackingOneFunctionStaysUnbound)
{
    const fs::path home = fs::current_path();
    // The history library is found relative to the current directory, so the test moves into a
    // folder whose copy lacks one function. The inner scope destroys the object before the
    // directory is restored.
    fs::current_path(TestInstallation::Get().PartialHistoryFolder());
    {
        IHistoryThread partial;
        EXPECT_FALSE(partial.Init());
        EXPECT_FALSE(partial.Startup());
        EXPECT_FALSE(partial.SetEnableHistory(TRUE));
        std::string text = "untouched";
        // Unbound, every call fails, and GetLatestEvents empties its output instead of leaving the
        // old text.
        partial.GetLatestEvents(text);
        EXPECT_EQ(text, "");
        EXPECT_FALSE(Mapped("History/PellionHistory.dll")) << "unloaded after the failed bind";
    }
    fs::current_path(home);
}

TEST_F(Loading, HistoryBindsOnceAndPassesEventsThrough)
{
    IHistoryThread history;
    // An event added before Init reaches no component, so nothing is recorded.
    history.AddHistoryEvent(0, "early", "early", "early", "before Init");
    EXPECT_TRUE(TestInstallation::Get().TakeEvents().empty());

    EXPECT_TRUE(history.Init());
    EXPECT_FALSE(history.Init()) << "a second Init does not reload";
    EXPECT_TRUE(history.Startup());
    EXPECT_TRUE(history.IsRunning());
    history.AddHistoryEvent(1, "computer", "source", "keywords", "description");
    std::vector<RecordedHistoryEvent> events = TestInstallation::Get().TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 1);
    EXPECT_EQ(events[0].computer, "computer");
    EXPECT_EQ(events[0].source, "source");
    EXPECT_EQ(events[0].keywords, "keywords");
    EXPECT_EQ(events[0].description, "description");

    EXPECT_TRUE(history.SetHistoryDSN("DSN=History"));
    std::string dsn;
    history.GetHistoryDSN(dsn);
    EXPECT_EQ(dsn, "DSN=History");
    std::string rows;
    // The test component answers a query with one table row holding the query text.
    EXPECT_TRUE(history.DoExecuteHistoryQuery("SELECT 1", rows));
    EXPECT_EQ(rows, "<tr><td>SELECT 1</td></tr>");
    EXPECT_TRUE(history.Terminate());
}

TEST_F(Loading, GroupSavesItsBagAndItemsAndReloadsThemFromTheirPlugins)
{
    {
        CGroupInterface group("Saved");
        // Each MakePlugin call counts one TestTask.dll reference. The FreeDll check after the
        // scope shows that destroying the group released both.
        ASSERT_TRUE(group.SetObject("first", MakePlugin("TestTask.dll", 2, "first", "TF")));
        ASSERT_TRUE(group.SetObject("second", MakePlugin("TestTask.dll", 2, "second", "E")));
        group.GetProperties()->SetLongProperty("RetryCount", 1);
        EXPECT_TRUE(group.SaveSettings("G"));
    }
    // Group keys are the prefix G plus the property name, and item keys use GItem plus the item
    // index.
    EXPECT_EQ(Key("GName"), "Saved");
    EXPECT_EQ(Key("GStatusMsg"), "# # #");
    EXPECT_EQ(Key("GItem0DllName"), "TestTask.dll");
    EXPECT_EQ(Key("GItem1Type"), "2");
    EXPECT_EQ(Key("GItem1Results"), "E");
    EXPECT_FALSE(g_DllManager.FreeDll("TestTask.dll")) << "the destroyed group released both references";

    {
        CGroupInterface loaded;
        ASSERT_TRUE(loaded.LoadSettings("G"));
        EXPECT_EQ(loaded.GetProperties()->GetLongValue("RetryCount"), 1);
        ASSERT_EQ(loaded.GetItemCount(), 2);
        // The reloaded items behave as their plug-in says: the second fails twice (one retry).
        EXPECT_EQ(loaded.PerformJob(), JOB_STATUS_ERROR);
        std::vector<RecordedHistoryEvent> events = TestInstallation::Get().TakeEvents();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].computer + events[0].description, "firstT");
        EXPECT_EQ(events[1].computer + events[1].description, "secondE");
        EXPECT_EQ(events[2].computer + events[2].description, "secondE");
        EXPECT_TRUE(Mapped(PluginFile("Tasks", "TestTask.dll")));
    }
    EXPECT_FALSE(Mapped(PluginFile("Tasks", "TestTask.dll")));
}

TEST_F(Loading, GroupSkipsItemsWithoutAPluginAndEndsAtAnIncompleteItem)
{
    // Saving an empty group under S writes the group keys; item keys are then written by hand
    // under core::ItemPrefix.
    CGroupInterface("Mixed").SaveSettings("S");
    auto writeItem = [](int index, const char* dll, const char* type) {
        std::string prefix = core::ItemPrefix("S", index);
        platform::WriteProfileValue(File(), "Monitors", prefix + "DllName", dll);
        platform::WriteProfileValue(File(), "Monitors", prefix + "Type", type);
    };
    // Writes a complete item through the plug-in's own SaveSettings, then destroys the object and
    // releases its load, so only the saved keys remain.
    auto saveItem = [](int index, const char* name) {
        CPellionObjectInterface* object = MakePlugin("TestMonitor.dll", 1, name, "T");
        object->SaveSettings(core::ItemPrefix("S", index));
        delete object;
        g_DllManager.FreeDll("TestMonitor.dll");
    };
    // Items 0 to 3 yield no object and are skipped, and item 4 loads as kept. Item 5 lacks its
    // Results key, so loading stops there and item 6 is not loaded.
    writeItem(0, "NoEntry.dll", "1");
    writeItem(1, "Missing.dll", "2");
    writeItem(2, "../Tasks/TestTask.dll", "1");
    writeItem(3, "# # #", "1");
    saveItem(4, "kept");
    saveItem(5, "incomplete");
    platform::DeleteProfileKey(File(), "Monitors", "SItem5Results"); // the plug-in's own property
    saveItem(6, "after the end");

    {
        CGroupInterface group;
        ASSERT_TRUE(group.LoadSettings("S"));
        ASSERT_EQ(group.GetItemCount(), 1);
        EXPECT_EQ(group.GetItemIndex("kept"), 0);
    }
    // Every load attempted during LoadSettings, failed or skipped ones included, was released
    // again.
    for (const char* dll : {"NoEntry.dll", "Missing.dll", "TestMonitor.dll", "TestTask.dll"})
        EXPECT_FALSE(g_DllManager.FreeDll(dll)) << dll << " is left with a reference";

    CGroupInterface absent;
    EXPECT_FALSE(absent.LoadSettings("Nothing"));
}

TEST_F(Loading, MonitorSavesItsBagAndFourGroups)
{
    {
        CMonitorInterface monitor;
        monitor.GetGroup(0)->SetProperty("Name", std::string("Web"));
        // Group 0 is saved under Filters and group 1 under True, as the keys below show. The False
        // and Error groups keep their defaults.
        monitor.SetObject(0, "probe", MakePlugin("TestMonitor.dll", 1, "probe", "T"));
        monitor.SetObject(1, "wake", MakePlugin("TestTask.dll", 2, "wake", "T"));
        EXPECT_TRUE(monitor.SaveSettings("M"));
    }
    struct Row
    {
        const char* key;
        const char* value;
    } rows[] = {
        {"MTimerValue", "10"},
        {"MIsScheduled", "0"},
        {"MPending", "0"},
        {"MFiltersName", "Web"},
        {"MFiltersItem0DllName", "TestMonitor.dll"},
        {"MTrueItem0DllName", "TestTask.dll"},
        {"MTrueItem0Name", "wake"},
        {"MFalseOperator", "AND"},
        {"MErrorRetryCount", "0"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Key(row.key), row.value) << row.key;

    CMonitorInterface loaded;
    ASSERT_TRUE(loaded.LoadSettings("M"));
    EXPECT_EQ(loaded.GetGroup(0)->GetProperties()->GetStringValue("Name"), "Web");
    EXPECT_EQ(loaded.GetGroup(0)->GetItemIndex("probe"), 0);
    EXPECT_EQ(loaded.GetGroup(1)->GetItemIndex("wake"), 0);
    EXPECT_EQ(loaded.GetGroup(2)->GetItemCount(), 0);

    // Without the Pending key the saved monitor counts as incomplete.
    platform::DeleteProfileKey(File(), "Monitors", "MPending");
    CMonitorInterface incomplete;
    EXPECT_FALSE(incomplete.LoadSettings("M"));
}

// The console releases a removed item's plug-in right after DelObjectAt returns; when the removal
// had to be deferred, the item still exists until the check ends and must keep its code.
TEST_F(Loading, DeferredRemovalKeepsThePluginLoadedUntilTheItemIsGone)
{
    const std::string path = PluginFile("Monitors", "TestMonitor.dll");
    CMonitorInterface monitor("removing");
    auto* slow = new ScriptedObject("slow", "B");
    monitor.SetObject(0, "slow", slow);
    monitor.SetObject(0, "plugin", MakePlugin("TestMonitor.dll", 1, "plugin", "T"));
    // With TimerValue 0 the started check reaches the blocking item. The value is then raised to
    // 3600 so that no further check falls due while the test waits.
    monitor.GetProperties()->SetLongProperty("TimerValue", 0);
    ASSERT_TRUE(monitor.Start());
    ASSERT_TRUE(slow->WaitUntilBlocked());
    monitor.GetProperties()->SetLongProperty("TimerValue", 3600);

    // Removing item 1 during the check is accepted but deferred. The item still exists, so the
    // plug-in stays mapped even after the console-style FreeDll.
    EXPECT_TRUE(monitor.DelObjectAt(0, 1));
    g_DllManager.FreeDll("TestMonitor.dll"); // as the console does
    EXPECT_TRUE(Mapped(path));
    EXPECT_EQ(monitor.GetGroup(0)->GetItemCount(), 2);

    slow->Release();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Pending clears once the deferred change is applied after the check, and the loop gives up
    // after 30 seconds rather than hang.
    while (monitor.GetProperties()->GetBoolValue("Pending") && std::chrono::steady_clock::now() < deadline)
        platform::Sleep(2);
    EXPECT_EQ(monitor.GetGroup(0)->GetItemCount(), 1);
    // Destroying the removed item released the last reference, which unmapped the plug-in.
    EXPECT_FALSE(Mapped(path));
    monitor.Stop();
}

// A replacement is copied into the item of that name; the object handed in, with the plug-in
// reference taken for it, is then the monitor's to destroy, applied at once or after a check.
TEST_F(Loading, MonitorReleasesTheObjectHandedInForAReplacement)
{
    // Runs the replacement once with the monitor idle, where it applies at once, and once with a
    // check blocked, where it is deferred and Pending is set.
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "deferred" : "at once");
        {
            CMonitorInterface monitor("replacing");
            auto* slow = new ScriptedObject("slow", "B");
            monitor.SetObject(0, "slow", slow);
            monitor.SetObject(0, "probe", MakePlugin("TestMonitor.dll", 1, "probe", "T"));
            if (busy) {
                monitor.GetProperties()->SetLongProperty("TimerValue", 0);
                ASSERT_TRUE(monitor.Start());
                ASSERT_TRUE(slow->WaitUntilBlocked());
                monitor.GetProperties()->SetLongProperty("TimerValue", 3600);
            }
            CPellionObjectInterface* replacement = MakePlugin("TestMonitor.dll", 1, "probe", "F");
            replacement->GetProperties()->SetStringProperty("Description", "replaced");
            // The replacement shares the name probe, so it is copied into item 1 rather than
            // added. Description shows that the item holds the replacement's values, and the count
            // stays two.
            ASSERT_TRUE(monitor.SetObject(0, "probe", replacement));
            EXPECT_EQ(monitor.GetProperties()->GetBoolValue("Pending"), busy ? 1 : 0);
            if (busy) {
                slow->Release();
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (monitor.GetProperties()->GetBoolValue("Pending") &&
                       std::chrono::steady_clock::now() < deadline)
                    platform::Sleep(2);
                monitor.Stop();
            }
            CPellionObjectInterface* item = nullptr;
            ASSERT_TRUE(monitor.GetGroup(0)->GetItemAt(1, item));
            EXPECT_EQ(item->GetProperties()->GetStringValue("Description"), "replaced");
            EXPECT_EQ(monitor.GetGroup(0)->GetItemCount(), 2);
        }
        // The item's own reference went with the monitor; none may be left over.
        EXPECT_FALSE(g_DllManager.FreeDll("TestMonitor.dll"));
    }
}

} // namespace
