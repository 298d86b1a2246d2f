/*
 * Round-trips a CMainThread tree through the configuration file's Monitors section, where each
 * object is a flat key whose prefix numbers its place, such as Group0Computer0Monitor0. Most tests
 * build a tree, save it, and load it into a second CMainThread over the same installation files to
 * compare sizes, timers and items. Others delete keys with the platform profile calls to open
 * gaps, then check that a gap ends a list at load and that the next save drops everything behind
 * it. The last two tests check that loading starts enabled monitors and saving stops them, and
 * that a missing application path falls back to the installation folder.
 */
#include "fixtures/TreeFixture.h"

#include <algorithm>

namespace {

class TreeLoadSaveTest : public TreeTest
{
protected:
    // An admin password is put in the environment for the length of each test and TearDown takes
    // it out again, so no later test inherits it.
    void SetUp() override { setenv("PELLION_ADMIN_PASSWORD", "admin", 1); }
    void TearDown() override { unsetenv("PELLION_ADMIN_PASSWORD"); }

    const std::string& ConfigurationFile() const { return m_installation.Files().configurationFile; }

    std::vector<std::string> MonitorsKeys() const
    {
        std::vector<std::string> keys;
        for (const auto& [key, value] : platform::GetProfileSection(ConfigurationFile(), "Monitors"))
            keys.push_back(key);
        return keys;
    }
    // rfind(prefix, 0) == 0 searches only at position 0, making it a starts-with test. "Group1"
    // would also match "Group10", but these trees have fewer than ten groups.
    bool HasKeysUnder(const std::string& prefix) const
    {
        const std::vector<std::string> keys = MonitorsKeys();
        return std::any_of(keys.begin(), keys.end(),
                           [&](const std::string& key) { return key.rfind(prefix, 0) == 0; });
    }
    void DeleteKeysUnder(const std::string& prefix) const
    {
        for (const std::string& key : MonitorsKeys()) {
            if (key.rfind(prefix, 0) == 0)
                platform::DeleteProfileKey(ConfigurationFile(), "Monitors", key);
        }
        // Flushed so the deletions are on disk before the next CMainThread opens the file.
        platform::FlushProfile(ConfigurationFile());
    }

    // Three groups; the first with three computers, its first computer with two monitors, the first
    // of them with a filter item and a task.
    void BuildTree(CMainThread& tree)
    {
        for (const char* group : {"G0", "G1", "G2"})
            ASSERT_TRUE(tree.SetLogicalGroup(group, GroupBag(group)));
        for (const char* computer : {"PC0", "PC1", "PC2"})
            ASSERT_TRUE(tree.SetComputerProperties("G0", computer, ComputerBag(computer)));
        // M0 has a timer of 1 and is not scheduled, while M1 has 77 and is scheduled. Both are
        // built disabled, so neither starts a thread.
        ASSERT_TRUE(tree.SetFilterGroup("G0", "PC0", "", MonitorBag("M0", FALSE), 1, FALSE));
        ASSERT_TRUE(tree.SetFilterGroup("G0", "PC0", "", MonitorBag("M1", FALSE), 77, TRUE));
        ASSERT_TRUE(tree.SetFilterItem("G0", "PC0", "M0", "", MakeItem("stored item")));
        ASSERT_TRUE(
            tree.SetTaskItem("G0", "PC0", "M0", "OnError", "", MakeItem("stored task", "TestTask.dll")));
    }
};

TEST_F(TreeLoadSaveTest, SaveThenLoad_GivesTheSameTreeAndTheSectionHoldsExactlyIt)
{
    BuildTree(m_tree);
    ASSERT_TRUE(m_tree.SaveSettings());
    // The task went into the OnError group, so only Error keys exist for it and no True key.
    EXPECT_EQ(
        TempInstallation::Stored(ConfigurationFile(), "Monitors", "Group0Computer0Monitor0TrueItem0DllName"),
        "<missing>");
    EXPECT_EQ(
        TempInstallation::Stored(ConfigurationFile(), "Monitors", "Group0Computer0Monitor0ErrorItem0DllName"),
        "TestTask.dll");

    CMainThread loaded(m_installation.Files());
    EXPECT_TRUE(loaded.LoadSettings());
    EXPECT_EQ(loaded.GetApplicationPath(), PluginFolder());
    EXPECT_EQ(loaded.GetLogicalGroupCount(), 3);
    EXPECT_EQ(loaded.GetLogicalGroupSize("G0"), 3);
    EXPECT_EQ(loaded.GetComputerSize("G0", "PC0"), 2);
    EXPECT_EQ(loaded.GetMonitorTimer("G0", "PC0", "M1"), 77);
    EXPECT_TRUE(loaded.IsMonitorScheduled("G0", "PC0", "M1"));
    CProperties bag;
    ASSERT_TRUE(loaded.GetFilterItem("G0", "PC0", "M0", "stored item", bag));
    EXPECT_EQ(bag.GetStringValue("DllName"), "TestMonitor.dll");
    ASSERT_TRUE(loaded.GetTaskItem("G0", "PC0", "M0", "OnError", "stored task", bag));

    // Deleted objects leave no keys behind.
    const std::vector<std::string> before = MonitorsKeys();
    // With M1, PC2 and G1 deleted, G2 moves into slot 1. The save must therefore write
    // Group1Name=G2 and remove every Group2, Group0Computer2 and Group0Computer0Monitor1 key.
    ASSERT_TRUE(loaded.DelFilterGroup("G0", "PC0", "M1"));
    ASSERT_TRUE(loaded.DelComputer("G0", "PC2"));
    ASSERT_TRUE(loaded.DelLogicalGroup("G1"));
    ASSERT_TRUE(loaded.SaveSettings());
    EXPECT_FALSE(HasKeysUnder("Group0Computer0Monitor1"));
    EXPECT_FALSE(HasKeysUnder("Group0Computer2"));
    EXPECT_FALSE(HasKeysUnder("Group2"));
    EXPECT_EQ(TempInstallation::Stored(ConfigurationFile(), "Monitors", "Group1Name"), "G2");
    EXPECT_LT(MonitorsKeys().size(), before.size());
}

TEST_F(TreeLoadSaveTest, GapsEndEachListAndTheNextSaveDropsWhatWasBehindThem)
{
    BuildTree(m_tree);
    m_tree.SaveLogicalGroups();
    // The Group1 gap hides G2, the Group0Computer1 gap hides PC2, and the missing Pending key
    // makes monitor 0 incomplete, which also hides M1 behind it.
    DeleteKeysUnder("Group1");
    DeleteKeysUnder("Group0Computer1");
    platform::DeleteProfileKey(ConfigurationFile(), "Monitors", "Group0Computer0Monitor0Pending");
    platform::FlushProfile(ConfigurationFile());

    CMainThread loaded(m_installation.Files());
    loaded.LoadSettings();
    EXPECT_EQ(loaded.GetLogicalGroupCount(), 1);
    EXPECT_EQ(loaded.GetLogicalGroupSize("G0"), 1);
    EXPECT_EQ(loaded.GetComputerSize("G0", "PC0"), 0); // a monitor without a key ends the list

    // The second save writes only what loaded, G0 with PC0 and no monitors, so the keys of G2, PC2
    // and both monitors must be gone.
    loaded.SaveLogicalGroups();
    EXPECT_EQ(TempInstallation::Stored(ConfigurationFile(), "Monitors", "Group0Name"), "G0");
    EXPECT_FALSE(HasKeysUnder("Group2"));
    EXPECT_FALSE(HasKeysUnder("Group0Computer2"));
    EXPECT_FALSE(HasKeysUnder("Group0Computer0Monitor"));
}

TEST_F(TreeLoadSaveTest, Load_StartsEnabledMonitorsAndSaveStopsThem)
{
    // Counts recorded events whose computer field equals the item name, which is how the test
    // items identify their own checks.
    auto runs = [](const std::vector<RecordedHistoryEvent>& events, const std::string& item) {
        return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.computer == item; });
    };
    ASSERT_TRUE(m_tree.SetLogicalGroup("G", GroupBag("G")));
    ASSERT_TRUE(m_tree.SetComputerProperties("G", "PC", ComputerBag("PC")));
    ASSERT_TRUE(m_tree.SetFilterGroup("G", "PC", "", MonitorBag("on", TRUE), 1, FALSE));
    ASSERT_TRUE(m_tree.SetFilterGroup("G", "PC", "", MonitorBag("off", FALSE), 1, FALSE));
    ASSERT_TRUE(m_tree.SetFilterItem("G", "PC", "on", "", MakeItem("loaded on")));
    ASSERT_TRUE(m_tree.SetFilterItem("G", "PC", "off", "", MakeItem("loaded off")));
    EXPECT_GE(RunsOf("loaded on", 1), 1u);

    // Saving stops every monitor: once it returns, no check runs any more.
    ASSERT_TRUE(m_tree.SaveSettings());
    // Draining first means the count below covers only the 2.5 s after the save; with a 1 s timer,
    // a monitor still running would show about two checks.
    TestInstallation::Get().TakeEvents();
    platform::Sleep(2500);
    EXPECT_EQ(runs(TestInstallation::Get().TakeEvents(), "loaded on"), 0);

    CMainThread loaded(m_installation.Files());
    loaded.LoadSettings();
    // "loaded off" belongs to a disabled monitor, so it must not run even though its item loaded.
    const std::vector<RecordedHistoryEvent> events = TestInstallation::Get().WaitForEvents(2);
    EXPECT_GE(runs(events, "loaded on"), 1);
    EXPECT_EQ(runs(events, "loaded off"), 0);
}

TEST_F(TreeLoadSaveTest, ApplicationPath_FallsBackToTheInstallationFolder)
{
    // Without the key, LoadSettings reports failure but still sets the installation folder as the
    // path, both in the tree and globally. The global path is put back to the plug-in folder
    // afterwards for later tests.
    platform::DeleteProfileKey(ConfigurationFile(), "PellionProService", "ApplicationPath");
    EXPECT_FALSE(m_tree.LoadSettings());
    EXPECT_EQ(m_tree.GetApplicationPath(), m_installation.Folder());
    EXPECT_EQ(GetAppPath(), m_installation.Folder());
    SetAppPath(PluginFolder());
}

} // namespace
