/*
 * Exercises CMainThread's in-memory tree of logical groups, computers, monitors (filter groups),
 * filter items and task groups through the TreeTest fixture's m_tree and its MakePath, MakeItem
 * and bag helpers. Objects are looked up by name or by index. The tests fix the failure value each
 * call gives when one level of a path is missing, and the rename rule shared by groups and
 * computers. They also cover how monitors are appended, edited, renamed and deleted, and how an
 * enabled monitor's thread starts and stops. The remaining tests show how filter items and task
 * groups are added, replaced and removed.
 */
#include "core/GroupInterface.h"
#include "fixtures/TreeFixture.h"
#include "platform/ComputerName.h"
#include "service/PluginObjectWrapper.h"

#include <functional>

namespace {

TEST_F(TreeTest, MissingPathLevels_GiveEachOperationsFailureResult)
{
    MakePath();
    CProperties bag;
    // Each path below differs from the built G/PC/M path in the case of one level only, so the
    // tests also show that names must match case exactly.
    struct Path
    {
        const char* group;
        const char* computer;
        const char* monitor;
    };
    // paths[0] misses the group, paths[1] the computer and paths[2] the monitor, in the same order
    // as a Row's three expected values.
    const Path paths[] = {{"g", "PC", "M"}, {"G", "pc", "M"}, {"G", "PC", "m"}};
    // result(path) and what it must give when the path's missing level is the group, the
    // computer or the monitor.
    struct Row
    {
        const char* operation;
        std::function<LONG(const Path&)> result;
        LONG missingGroup, missingComputer, missingMonitor;
    };
    // All three SetFilterItem calls below are expected to fail, so the tree never keeps this
    // object and the same one serves every path.
    CTaskObjectWrapper unused(PluginFolder());
    // A level below the one a call reads does not matter. GetLogicalGroupSize reads only the
    // group, so it still gives 1 when the computer or monitor is wrong. GetComputerIndex gives 0
    // for a wrong monitor because PC sits at index 0, and GetComputerSize gives 1 for the single
    // monitor M.
    const Row rows[] = {
        {"GetLogicalGroupSize", [&](const Path& p) { return m_tree.GetLogicalGroupSize(p.group); }, 0, 1, 1},
        {"GetComputerIndex", [&](const Path& p) { return m_tree.GetComputerIndex(p.group, p.computer); }, -1,
         -1, 0},
        {"GetComputerSize", [&](const Path& p) { return m_tree.GetComputerSize(p.group, p.computer); }, -1,
         -1, 1},
        {"GetFilterGroupSize",
         [&](const Path& p) { return m_tree.GetFilterGroupSize(p.group, p.computer, p.monitor); }, -1, -1,
         -1},
        {"GetTaskGroupSize",
         [&](const Path& p) { return m_tree.GetTaskGroupSize(p.group, p.computer, p.monitor, "OnTrue"); }, -1,
         -1, -1},
        {"GetMonitorTimer",
         [&](const Path& p) { return m_tree.GetMonitorTimer(p.group, p.computer, p.monitor); }, -1, -1, -1},
        {"IsMonitorScheduled",
         [&](const Path& p) { return m_tree.IsMonitorScheduled(p.group, p.computer, p.monitor); }, 0, 0, 0},
        {"GetFilterGroup",
         [&](const Path& p) { return m_tree.GetFilterGroup(p.group, p.computer, p.monitor, bag); }, 0, 0, 0},
        {"GetTaskGroup",
         [&](const Path& p) { return m_tree.GetTaskGroup(p.group, p.computer, p.monitor, "OnError", bag); },
         0, 0, 0},
        {"SetTaskGroup",
         [&](const Path& p) { return m_tree.SetTaskGroup(p.group, p.computer, p.monitor, "OnError", bag); },
         0, 0, 0},
        {"GetFilterItem",
         [&](const Path& p) { return m_tree.GetFilterItem(p.group, p.computer, p.monitor, LONG{0}, bag); }, 0,
         0, 0},
        {"SetFilterItem",
         [&](const Path& p) {
             return m_tree.SetFilterItem(p.group, p.computer, p.monitor, "", &unused.GetObject());
         },
         0, 0, 0},
        {"DelFilterItem",
         [&](const Path& p) { return m_tree.DelFilterItem(p.group, p.computer, p.monitor, "x"); }, 0, 0, 0},
        {"DelTaskItem",
         [&](const Path& p) { return m_tree.DelTaskItem(p.group, p.computer, p.monitor, "OnTrue", "x"); }, 0,
         0, 0},
        // Deleting a monitor that is not there succeeds once group and computer exist.
        {"DelFilterGroup",
         [&](const Path& p) { return m_tree.DelFilterGroup(p.group, p.computer, p.monitor); }, 0, 0, 1},
        {"DelComputer", [&](const Path& p) { return m_tree.DelComputer(p.group, p.computer); }, 0, 0, 1},
    };
    for (const Row& row : rows) {
        // Picks the expected value for the path whose index equals the missing level.
        const LONG expected[] = {row.missingGroup, row.missingComputer, row.missingMonitor};
        for (int level = 0; level < 3; ++level) {
            SCOPED_TRACE(std::string(row.operation) + " missing level " + std::to_string(level));
            EXPECT_EQ(row.result(paths[level]), expected[level]);
        }
    }
}

// Logical groups and computers share one rule: a bag may keep its own name or take a free one.
TEST_F(TreeTest, SetLogicalGroupAndComputer_FollowTheNameConflictRule)
{
    // "Parent" holds the computers under test and takes index 0 among the logical groups, which is
    // why that level's listing starts at 1.
    ASSERT_TRUE(m_tree.SetLogicalGroup("Parent", GroupBag("Parent")));
    struct Level
    {
        const char* name;
        std::function<BOOL(const std::string&, const CProperties&)> set;
        std::function<BOOL(LONG, CProperties&)> get;
        std::function<CProperties(const std::string&)> bag;
    };
    const Level levels[] = {
        {"logical groups",
         [&](const std::string& n, const CProperties& b) { return m_tree.SetLogicalGroup(n, b); },
         [&](LONG i, CProperties& b) { return m_tree.GetLogicalGroupProperties(i, b); }, GroupBag},
        {"computers",
         [&](const std::string& n, const CProperties& b) {
             return m_tree.SetComputerProperties("Parent", n, b);
         },
         [&](LONG i, CProperties& b) { return m_tree.GetComputerProperties("Parent", i, b); }, ComputerBag},
    };
    for (const Level& level : levels) {
        SCOPED_TRACE(level.name);
        const int first = level.name == std::string("logical groups") ? 1 : 0; // "Parent" comes first
        auto names = [&] {
            std::vector<std::string> found;
            CProperties bag;
            // Walks indices from first until get fails, collecting each bag's Name.
            for (LONG i = first; level.get(i, bag); ++i)
                found.push_back(bag.GetStringValue("Name"));
            return found;
        };
        // Trace: A and B are added; A with its own name changes nothing; giving A or "new" the
        // taken name B fails; A becomes C in place; the unknown name "gone" appends under its
        // bag's name D, so the list reads C, B, D.
        EXPECT_TRUE(level.set("A", level.bag("A")));
        EXPECT_TRUE(level.set("B", level.bag("B")));
        EXPECT_TRUE(level.set("A", level.bag("A")));  // keeps its name: no change
        EXPECT_FALSE(level.set("A", level.bag("B"))); // another's name
        EXPECT_FALSE(level.set("new", level.bag("B")));
        EXPECT_TRUE(level.set("A", level.bag("C")));    // renamed in place
        EXPECT_TRUE(level.set("gone", level.bag("D"))); // appended under the bag's name
        EXPECT_EQ(names(), (std::vector<std::string>{"C", "B", "D"}));
        CProperties bag;
        // Index first + 3 is one past the three entries and -1 is below the range; both fail.
        EXPECT_FALSE(level.get(first + 3, bag));
        EXPECT_FALSE(level.get(-1, bag));
    }
    // The first delete removes C, so the second finds nothing. Parent, B and D are the three
    // groups left, and Parent still holds computers C, B and D.
    EXPECT_TRUE(m_tree.DelLogicalGroup("C"));
    EXPECT_FALSE(m_tree.DelLogicalGroup("C"));
    EXPECT_EQ(m_tree.GetLogicalGroupCount(), 3);
    EXPECT_EQ(m_tree.GetLogicalGroupSize("Parent"), 3);
    EXPECT_TRUE(m_tree.DelComputer("Parent", "B"));
    // Deleting B moves D from index 2 down to 1.
    EXPECT_EQ(m_tree.GetComputerIndex("Parent", "D"), 1);
}

TEST_F(TreeTest, NewObjects_CarryTheirDefaultNames)
{
    EXPECT_EQ(CLogicalGroup().GetName(), "Computers");
    const std::string computer = CComputer().GetName();
    EXPECT_FALSE(computer.empty());
    // A new computer takes the host's name cut to at most 15 characters.
    EXPECT_EQ(computer, platform::GetComputerName().substr(0, 15));
}

TEST_F(TreeTest, SetFilterGroup_AppendsUpdatesAndRefusesConflictsOrUnknownNames)
{
    MakePath();
    // An empty monitor name appends, and MakePath already made M, so the computer now has 2
    // monitors.
    EXPECT_TRUE(m_tree.SetFilterGroup("G", "PC", "", MonitorBag("N", FALSE), 60, FALSE));
    EXPECT_EQ(m_tree.GetComputerSize("G", "PC"), 2);
    // Adding N again, renaming M to the taken name N, and naming an absent monitor all fail. M's
    // timer staying at 1 shows the failed calls changed nothing.
    EXPECT_FALSE(m_tree.SetFilterGroup("G", "PC", "", MonitorBag("N", FALSE), 5, FALSE));
    EXPECT_FALSE(m_tree.SetFilterGroup("G", "PC", "M", MonitorBag("N", FALSE), 5, FALSE));
    EXPECT_FALSE(m_tree.SetFilterGroup("G", "PC", "unknown", MonitorBag("X", FALSE), 5, FALSE));
    EXPECT_EQ(m_tree.GetMonitorTimer("G", "PC", "M"), 1);

    CProperties edited = MonitorBag("M", FALSE);
    edited.SetStringProperty("Description", "edited");
    // Editing under M's own name works in place: index 0 is M with timer 42 and scheduled, index 1
    // is the unscheduled N, and index 2 is out of range at -1.
    EXPECT_TRUE(m_tree.SetFilterGroup("G", "PC", "M", edited, 42, TRUE));
    EXPECT_EQ(m_tree.GetMonitorTimer("G", "PC", "M"), 42);
    EXPECT_EQ(m_tree.GetMonitorTimer("G", "PC", LONG{0}), 42);
    EXPECT_TRUE(m_tree.IsMonitorScheduled("G", "PC", LONG{0}));
    EXPECT_FALSE(m_tree.IsMonitorScheduled("G", "PC", LONG{1}));
    EXPECT_EQ(m_tree.GetMonitorTimer("G", "PC", LONG{2}), -1);
    CProperties bag;
    ASSERT_TRUE(m_tree.GetFilterGroup("G", "PC", LONG{0}, bag));
    EXPECT_EQ(bag.GetStringValue("Description"), "edited");

    // Renaming frees the old name, so a lookup of M now finds no monitor.
    EXPECT_TRUE(m_tree.SetFilterGroup("G", "PC", "M", MonitorBag("Renamed", FALSE), 42, TRUE));
    EXPECT_EQ(m_tree.GetMonitorTimer("G", "PC", "M"), -1);
    EXPECT_TRUE(m_tree.DelFilterGroup("G", "PC", "Renamed"));
    EXPECT_TRUE(m_tree.DelFilterGroup("G", "PC", "N"));
    EXPECT_EQ(m_tree.GetComputerSize("G", "PC"), 0);
}

TEST_F(TreeTest, EnabledMonitor_RunsRestartsOnEveryChangeAndIsStoppedWhenDisabledOrDeleted)
{
    MakePath(TRUE);
    CPellionObjectInterface* item = MakeItem("runner");
    ASSERT_TRUE(m_tree.SetFilterItem("G", "PC", "M", "", item));
    EXPECT_GE(RunsOf("runner", 2), 2u);

    // Each update stops the running thread and starts one anew; it keeps checking.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_tree.SetFilterGroup("G", "PC", "M", MonitorBag("M", TRUE), 1, FALSE));
    // Runs recorded before the five updates are counted away here, so the next count shows the
    // monitor still checking after its restarts.
    RunsOf("runner");
    EXPECT_GE(RunsOf("runner", 1), 1u);

    // Disabled: its thread has ended when the call returns, so nothing runs after it.
    ASSERT_TRUE(m_tree.SetFilterGroup("G", "PC", "M", MonitorBag("M", FALSE), 1, FALSE));
    RunsOf("runner");
    // With a 1 s timer, 2.5 s would show at least two checks if the disabled monitor's thread were
    // still alive.
    platform::Sleep(2500);
    EXPECT_EQ(RunsOf("runner"), 0u);

    ASSERT_TRUE(m_tree.SetFilterGroup("G", "PC", "M", MonitorBag("M", TRUE), 1, FALSE));
    EXPECT_GE(RunsOf("runner", 1), 1u);
    ASSERT_TRUE(m_tree.DelFilterGroup("G", "PC", "M"));
    RunsOf("runner");
    platform::Sleep(2500);
    EXPECT_EQ(RunsOf("runner"), 0u);
}

TEST_F(TreeTest, FilterItems_AddOnlyWithAnEmptyNameReplaceByNameAndRemove)
{
    MakePath();
    CPellionObjectInterface* first = MakeItem("first");
    // An empty name is the only way to add an item.
    ASSERT_TRUE(m_tree.SetFilterItem("G", "PC", "M", "", first)); // the tree owns it now
    CPellionObjectInterface* stray = MakeItem("stray");
    // A name that matches no item fails, and the tree does not take stray, so it can still be used
    // below.
    EXPECT_FALSE(m_tree.SetFilterItem("G", "PC", "M", "missing", stray));
    EXPECT_EQ(m_tree.GetFilterGroupSize("G", "PC", "M"), 1);

    // Replacing by name: the item takes a copy; the tree destroys the object handed in and
    // releases its plug-in reference.
    stray->GetProperties()->SetStringProperty("Name", "first");
    stray->GetProperties()->SetStringProperty("Description", "replaced");
    EXPECT_TRUE(m_tree.SetFilterItem("G", "PC", "M", "first", stray));
    CProperties bag;
    ASSERT_TRUE(m_tree.GetFilterItem("G", "PC", "M", "first", bag));
    EXPECT_EQ(bag.GetStringValue("Description"), "replaced");
    ASSERT_TRUE(m_tree.GetFilterItem("G", "PC", "M", LONG{0}, bag));
    EXPECT_EQ(bag.GetStringValue("Name"), "first");
    // The replacement did not add a second item: index 1 and any other name both fail.
    EXPECT_FALSE(m_tree.GetFilterItem("G", "PC", "M", LONG{1}, bag));
    EXPECT_FALSE(m_tree.GetFilterItem("G", "PC", "M", "second", bag));

    // The live object is used under the tree lock.
    std::string seen;
    // The callback runs while the tree lock is held.
    EXPECT_TRUE(m_tree.UseFilterItemObject(
        "G", "PC", "M", "first", [&](CPellionObjectInterface& object) { seen = object.GetName(); }));
    EXPECT_EQ(seen, "first");
    // UnInitFilterItem succeeds only for an item that exists.
    EXPECT_TRUE(m_tree.UnInitFilterItem("G", "PC", "M", "first"));
    EXPECT_FALSE(m_tree.UnInitFilterItem("G", "PC", "M", "second"));

    EXPECT_FALSE(m_tree.DelFilterItem("G", "PC", "M", "second"));
    EXPECT_TRUE(m_tree.DelFilterItem("G", "PC", "M", "first"));
    // Releases the monitor library by name once its last item is deleted.
    g_DllManager.FreeDll("TestMonitor.dll");
    EXPECT_EQ(m_tree.GetFilterGroupSize("G", "PC", "M"), 0);
}

TEST_F(TreeTest, TaskGroups_AreChosenByTheExactForWhatText)
{
    MakePath();
    CPellionObjectInterface* task = MakeItem("wake", "TestTask.dll");
    // The ForWhat text must match exactly: "onfalse" is refused and the task goes in only under
    // "OnFalse".
    EXPECT_FALSE(m_tree.SetTaskItem("G", "PC", "M", "onfalse", "", task));
    ASSERT_TRUE(m_tree.SetTaskItem("G", "PC", "M", "OnFalse", "", task));
    EXPECT_EQ(m_tree.GetTaskGroupSize("G", "PC", "M", "OnTrue"), 0);
    EXPECT_EQ(m_tree.GetTaskGroupSize("G", "PC", "M", "OnFalse"), 1);
    EXPECT_EQ(m_tree.GetTaskGroupSize("G", "PC", "M", "OnError"), 0);
    // An unknown ForWhat text gives -1, while a known but empty task group gives 0.
    EXPECT_EQ(m_tree.GetTaskGroupSize("G", "PC", "M", "ontrue"), -1);

    CProperties bag;
    EXPECT_FALSE(m_tree.GetTaskGroup("G", "PC", "M", "ontrue", bag));
    EXPECT_FALSE(m_tree.GetTaskGroup("G", "PC", "M", "True", bag));
    ASSERT_TRUE(m_tree.GetTaskGroup("G", "PC", "M", "OnTrue", bag));
    bag.SetStringProperty("Description", "on true");
    // A trailing space is enough to make the text unknown.
    EXPECT_FALSE(m_tree.SetTaskGroup("G", "PC", "M", "OnTrue ", bag));
    EXPECT_TRUE(m_tree.SetTaskGroup("G", "PC", "M", "OnTrue", bag));
    CProperties back;
    ASSERT_TRUE(m_tree.GetTaskGroup("G", "PC", "M", "OnTrue", back));
    EXPECT_EQ(back.GetStringValue("Description"), "on true");
    ASSERT_TRUE(m_tree.GetTaskGroup("G", "PC", "M", "OnFalse", back));
    // Editing OnTrue's bag left the OnFalse group's description unchanged.
    EXPECT_NE(back.GetStringValue("Description"), "on true");

    ASSERT_TRUE(m_tree.GetTaskItem("G", "PC", "M", "OnFalse", "wake", bag));
    EXPECT_EQ(bag.GetStringValue("DllName"), "TestTask.dll");
    // The OnFalse group holds "wake" at index 0; OnTrue is empty, so index 0 fails there.
    EXPECT_TRUE(m_tree.GetTaskItem("G", "PC", "M", "OnFalse", LONG{0}, bag));
    EXPECT_FALSE(m_tree.GetTaskItem("G", "PC", "M", "OnTrue", LONG{0}, bag));
    // A wrong item name and the right name in the wrong group both fail to delete.
    EXPECT_FALSE(m_tree.DelTaskItem("G", "PC", "M", "OnFalse", "sleep"));
    EXPECT_FALSE(m_tree.DelTaskItem("G", "PC", "M", "OnTrue", "wake"));
    EXPECT_TRUE(m_tree.DelTaskItem("G", "PC", "M", "OnFalse", "wake"));
    g_DllManager.FreeDll("TestTask.dll");
    EXPECT_EQ(m_tree.GetTaskGroupSize("G", "PC", "M", "OnFalse"), 0);
}

} // namespace
