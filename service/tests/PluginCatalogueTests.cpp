/*
 * Tests CPluginCatalogue, which enumerates plug-in libraries in an installation's Monitors and
 * Tasks folders. It also tests the wrappers' LoadDefaults, which copies a plug-in object's
 * properties into the wrapper's bag. Enumerate drives the GetFirstPlugin/GetNextPlugin cursor
 * until it returns false and collects each file, type, version and name. Most tests use the shared
 * TestInstallation folder; one builds an empty TempInstallation.
 */
#include "fixtures/TempInstallation.h"
#include "service/PluginCatalogue.h"
#include "service/PluginObjectWrapper.h"
#include "support/TestInstallation.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

struct Plugin
{
    // The version starts as "unset" so the test can see that enumeration overwrites it, here with
    // an empty string.
    std::string file, type, version = "unset", name;
};

std::vector<Plugin> Enumerate(CPluginCatalogue& catalogue, const std::string& folder)
{
    std::vector<Plugin> found;
    Plugin plugin;
    for (BOOL more = catalogue.GetFirstPlugin(folder, plugin.file, plugin.type, plugin.version, plugin.name);
         more;
         more = catalogue.GetNextPlugin(folder, plugin.file, plugin.type, plugin.version, plugin.name)) {
        found.push_back(plugin);
        // The fields are reset so values from one plug-in cannot carry over into the next.
        plugin = Plugin();
    }
    return found;
}

const std::string& Installed()
{
    return TestInstallation::Get().Folder();
}

TEST(PluginCatalogueTest, EnumerationSkipsFilesWithoutTheEntryPoint)
{
    // Monitors holds NoEntry.dll (no GetObjectInterface) and TestMonitor.dll.
    CPluginCatalogue catalogue(Installed());
    const std::vector<Plugin> monitors = Enumerate(catalogue, "Monitors");
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].file, "TestMonitor.dll");
    EXPECT_EQ(monitors[0].name, "Test object");
    EXPECT_EQ(monitors[0].type, "");
    EXPECT_EQ(monitors[0].version, "");

    std::string file = "x", type, version, name;
    // Once the cursor is exhausted, GetNextPlugin returns false and leaves the outputs as they
    // were.
    EXPECT_FALSE(catalogue.GetNextPlugin("Monitors", file, type, version, name));
    EXPECT_EQ(file, "x");

    const std::vector<Plugin> tasks = Enumerate(catalogue, "Tasks");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].file, "TestTask.dll");
}

TEST(PluginCatalogueTest, EmptyOrMissingFolderYieldsNothing)
{
    TempInstallation installation;
    std::filesystem::create_directory(installation.Path("Monitors"));
    installation.WriteFile("Monitors/readme.txt", "not a plug-in");
    // Neither a text file nor an upper-case .DLL that fails to load counts as a plug-in.
    installation.WriteFile("Monitors/broken.DLL", "not a shared object");
    CPluginCatalogue catalogue(installation.Folder());
    std::string file, type, version, name;
    EXPECT_FALSE(catalogue.GetFirstPlugin("Monitors", file, type, version, name));
    EXPECT_FALSE(catalogue.GetNextPlugin("Monitors", file, type, version, name));
    EXPECT_FALSE(catalogue.GetFirstPlugin("Tasks", file, type, version, name));
    CPluginCatalogue fresh(installation.Folder());
    // GetNextPlugin on a catalogue that never called GetFirstPlugin returns false.
    EXPECT_FALSE(fresh.GetNextPlugin("Monitors", file, type, version, name));
}

TEST(PluginCatalogueTest, TwoCallersEnumerateIndependently)
{
    // Each catalogue keeps its own cursor, so enumerating Tasks in one leaves Monitors in the
    // other untouched. GetFirstPlugin restarts from the beginning.
    CPluginCatalogue first(Installed()), second(Installed());
    std::string file, type, version, name;
    ASSERT_TRUE(first.GetFirstPlugin("Monitors", file, type, version, name));
    ASSERT_TRUE(second.GetFirstPlugin("Tasks", file, type, version, name));
    EXPECT_EQ(file, "TestTask.dll");
    EXPECT_FALSE(first.GetNextPlugin("Monitors", file, type, version, name));
    ASSERT_TRUE(first.GetFirstPlugin("Monitors", file, type, version, name));
    EXPECT_EQ(file, "TestMonitor.dll");
    EXPECT_FALSE(second.GetNextPlugin("Tasks", file, type, version, name));
}

TEST(PluginWrapperTest, LoadDefaultsCopiesThePluginObjectsStateOrLeavesTheBagAlone)
{
    CFilterItemWrapper filter(Installed());
    EXPECT_EQ(filter.GetObject().GetName(), "Filter Item");
    const CProperties before = filter.GetProperties();
    const struct
    {
        const char* file;
        const char* why;
    } refused[] = {{"", "empty"},
                   {"Missing.dll", "not there"},
                   {"NoEntry.dll", "no entry point"},
                   {"TestTask.dll", "not in Monitors"},
                   {"../Tasks/TestTask.dll", "a path"}};
    // LoadDefaults refuses each of these and leaves the bag exactly as it was, compared through
    // ToString.
    for (const auto& row : refused) {
        SCOPED_TRACE(row.why);
        EXPECT_FALSE(filter.LoadDefaults(row.file));
        EXPECT_EQ(filter.GetProperties().ToString(), before.ToString());
    }

    ASSERT_TRUE(filter.LoadDefaults("TestMonitor.dll"));
    EXPECT_EQ(filter.GetFileName(), "TestMonitor.dll");
    CProperties& bag = filter.GetProperties();
    EXPECT_EQ(bag.GetStringValue("Name"), "Test object");
    EXPECT_EQ(bag.GetStringValue("Results"), "T");
    EXPECT_EQ(bag.GetLongValue("Type"), 1);
    // A successful load also replaces the wrapped object, whose name now comes from the plug-in.
    EXPECT_EQ(filter.GetObject().GetName(), "Test object");

    CTaskObjectWrapper task(Installed());
    ASSERT_TRUE(task.LoadDefaults("TestTask.dll"));
    EXPECT_EQ(task.GetProperties().GetLongValue("Type"), 2);
    // Each copy is a new object.
    EXPECT_NE(task.GetObject().GetID(), filter.GetObject().GetID());
    // A task wrapper refuses a monitor library, just as the filter wrapper refused the task
    // library.
    EXPECT_FALSE(task.LoadDefaults("TestMonitor.dll"));
}

} // namespace
