// The tree objects through VBScript: logical groups, computers, monitors, filter items, task groups
// and tasks, as console pages walk and edit them.
#include "ScriptingTree.h"
#include "core/WeeklySchedule.h"
#include "platform/CallerContext.h"
#include "platform/ComputerName.h"

namespace {

// One VBScript expression and the exact text its evaluation must give, error texts included.
struct Case
{
    std::string expression;
    std::string expected;
};

class TreeObjectsTest : public ScriptingTreeTest
{
protected:
    // Every test starts from the tree MakeTree builds. The expectations below rely on it having
    // groups G1 and G2, with PC1 and a computer named 42 in G1, and monitors M1 and 7 on PC1.
    TreeObjectsTest() { MakeTree(); }

    void ExpectAll(std::initializer_list<Case> cases)
    {
        // SCOPED_TRACE names the failing expression, and EXPECT_EQ lets the remaining cases run
        // after a failure.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.expression);
            EXPECT_EQ(Eval(c.expression), c.expected);
        }
    }
};

// Script prefix that binds m to monitor M1. It ends in a newline so that further script can be
// appended directly.
constexpr const char* kMonitorM1 = "Set m = LogicalGroups.GetItem(\"G1\").GetItem(\"PC1\").GetItem(\"M1\")\n";

TEST_F(TreeObjectsTest, LogicalGroups_OneBasedIndexNameAndRefusals)
{
    // Indices are one-based, so 0 and 3 both miss with two groups. Name lookup keeps letter case
    // ("g1" misses). Negative and fractional numbers are refused as neither integer nor string,
    // and no argument yields a new group named "Computers".
    ExpectAll({
        {"LogicalGroups.count", "2"},
        {"LogicalGroups.GetItem(1).Name", "G1"},
        {"LogicalGroups.GetItem(CLng(2)).Name", "G2"},
        {"LogicalGroups.GetItem(\"G2\").Name", "G2"},
        {"LogicalGroups.GetItem(0).Name", "ERR: Cannot find logical group."},
        {"LogicalGroups.GetItem(3).Name", "ERR: Cannot find logical group."},
        {"LogicalGroups.GetItem(\"g1\").Name", "ERR: Cannot find logical group."},
        {"LogicalGroups.GetItem(-1).Name",
         "ERR: Invalid parameter found constructing Logical Group object. (Need integer or string)"},
        {"LogicalGroups.GetItem(1.5).Name",
         "ERR: Invalid parameter found constructing Logical Group object. (Need integer or string)"},
        {"LogicalGroups.GetItem().Name", "Computers"},
        {"LogicalGroups.GetItem(1).count", "2"},
        {"LogicalGroups.GetItem(\"G2\").count", "0"},
    });
}

TEST_F(TreeObjectsTest, Computers_DigitOnlyNamesAreIndices)
{
    const std::string thisComputer = platform::GetComputerName();
    // The number 1 gives PC1, but the string "1" gives the computer named 42, and the string "42"
    // fails to load. An unnamed computer, from GetItem() or New(), takes this machine's name.
    ExpectAll({
        {"LogicalGroups.GetItem(1).GetItem(1).Name", "PC1"},
        {"LogicalGroups.GetItem(1).GetItem(\"PC1\").Name", "PC1"},
        {"LogicalGroups.GetItem(1).GetItem(\"1\").Name", "42"},
        {"LogicalGroups.GetItem(1).GetItem(\"42\").Name", "ERR: Error getting computer properties"},
        {"LogicalGroups.GetItem(1).GetItem(0).Name", "ERR: Computer is not member of the group!"},
        {"LogicalGroups.GetItem(1).GetItem(\"pc1\").Name", "ERR: Computer is not member of the group!"},
        {"LogicalGroups.GetItem(1).GetItem(-1).Name", "ERR: Unspecified error"},
        {"LogicalGroups.GetItem(1).GetItem().Name", thisComputer},
        {"LogicalGroups.GetItem(1).New().Name", thisComputer},
        {"LogicalGroups.GetItem(1).GetItem(1).count", "2"},
        {"LogicalGroups.GetItem(1).GetItem(2).count", "0"},
    });
}

TEST_F(TreeObjectsTest, Groups_CommitAddsRenamesAndRefusesDuplicates)
{
    // Trace: a new group is called Computers and does not conflict, and committing it gives 3
    // groups. A second new group with the same name cannot commit. Renaming G1 to G2 conflicts (1)
    // and its commit fails. Back to G1 it commits with Err.Number 0. "Renamed" does not conflict;
    // after the commit it is listed first, there are still 3 groups, and it keeps its 2 computers.
    EXPECT_EQ(Run(R"(
        Set g = LogicalGroups.NewGroup()
        Out.Line g.Name & "|" & g.IsConflict()
        g.Commit
        Out.Line LogicalGroups.count
        On Error Resume Next
        LogicalGroups.NewGroup().Commit
        Out.Line Err.Description
        Err.Clear
        Set g1 = LogicalGroups.GetItem("G1")
        g1.Name = "G2"
        Out.Line g1.IsConflict()
        g1.Commit
        Out.Line Err.Description
        Err.Clear
        g1.Name = "G1"
        g1.Commit
        Out.Line Err.Number & "|" & g1.IsConflict()
        g1.Name = "Renamed"
        Out.Line g1.IsConflict()
        g1.Commit
        Out.Line LogicalGroups.GetItem(1).Name & "|" & LogicalGroups.count & "|" & g1.count
    )"),
              "Computers|0\n"
              "3\n"
              "Error setting properties for LogicalGroup object!\n"
              "1\n"
              "Error setting properties for LogicalGroup object!\n"
              "0|0\n"
              "0\n"
              "Renamed|3|2\n");
}

TEST_F(TreeObjectsTest, Computers_AddRenameAndRemoveByTheNameAtLoad)
{
    // c2 was fetched as SRV and committed as SRV2, yet removing it fails, while c3, fetched as
    // SRV2, is removed. Removal goes by the name the object had when it was loaded. A removed
    // computer reports count -1, and removing a group twice fails the second time.
    EXPECT_EQ(Run(R"(
        Set g = LogicalGroups.GetItem("G2")
        Set c = g.New()
        c.Name = "SRV"
        c.Commit
        Set c2 = g.GetItem("SRV")
        c2.Name = "SRV2"
        c2.Commit
        Out.Line g.count & "|" & g.GetItem(1).Name
        On Error Resume Next
        c2.Remove
        Out.Line Err.Description
        Err.Clear
        Set c3 = g.GetItem("SRV2")
        c3.Remove
        Out.Line g.count & "|" & c3.count
        g.Remove
        Out.Line LogicalGroups.count
        g.Remove
        Out.Line Err.Description
    )"),
              "1|SRV2\n"
              "Cannot remove computer!\n"
              "0|-1\n"
              "1\n"
              "Cannot remove logical group!\n");
}

TEST_F(TreeObjectsTest, Monitors_SelectEditAndCommit)
{
    // Unlike computers, the string "7" names monitor 7. Written flag values read back normalised
    // or ignored: bExitOnTrue 5 stays 5, bIsScheduled 3 reads 1, bPendingOperation 4 reads 1. A
    // new monitor M3 reports count -1 and cannot make items, and removing 7 moves M3 to position
    // 2.
    EXPECT_EQ(Run(R"(
        Set pc = LogicalGroups.GetItem("G1").GetItem("PC1")
        Out.Line pc.count & "|" & pc.GetItem(1).Name & "|" & pc.GetItem(2).Name & "|" & pc.GetItem("7").Name
        Set m = pc.GetItem("M1")
        Out.Line m.count & "|" & m.TimerValue & "|" & m.bIsScheduled & "|" & m.bEnabled & "|" & m.Operator
        m.Operator = "OR"
        m.bExitOnTrue = 5
        m.TimerValue = 600
        m.bIsScheduled = 3
        m.Description = "watched"
        Out.Line m.bPendingOperation
        m.bPendingOperation = 4
        m.Commit
        Set again = pc.GetItem(1)
        Out.Line again.Operator & "|" & again.bExitOnTrue & "|" & again.TimerValue & "|" & again.bIsScheduled & "|" & again.Description & "|" & again.bPendingOperation
        On Error Resume Next
        Set x = pc.GetItem(0)
        Out.Line Err.Description
        Err.Clear
        Set x = pc.GetItem("nope")
        Out.Line Err.Description
        Err.Clear
        Set n = pc.NewGroup()
        n.Name = "M3"
        n.Commit
        Out.Line pc.count & "|" & n.count
        Set x = n.NewItem()
        Out.Line Err.Description
        Err.Clear
        pc.GetItem("7").Remove
        Out.Line pc.count & "|" & pc.GetItem(2).Name
    )"),
              "2|M1|7|7\n"
              "1|10|0|0|AND\n"
              "0\n"
              "OR|5|600|1|watched|1\n"
              "Couldn't create ComPellionGroup object\n"
              "Couldn't create ComPellionGroup object\n"
              "3|-1\n"
              "Couldn't create ComPellionObject object\n"
              "2|M3\n");
}

TEST_F(TreeObjectsTest, Monitors_ScheduleDecodesTheLocalDateAndTime)
{
    // 1 January 2004 at 08:30 was a Thursday, which DayOfWeek reports as 5.
    const int32_t value = core::PackTimerValue({2004, 1, 1, 8, 30});
    EXPECT_EQ(Run(std::string(kMonitorM1) + "m.TimerValue = " + std::to_string(value) +
                  "\nOut.Write m.DayOfWeek & \"|\" & m.Hour & \"|\" & m.Minute"),
              "5|8|30");
}

TEST_F(TreeObjectsTest, Monitors_ListInstalledPlugins)
{
    // List walks either the monitor plugins or the task plugins through the out-parameters until
    // the file name comes back empty. One more Next call then runs with t set to "keep" to show
    // what an exhausted list changes.
    const std::string listed = Run(std::string(kMonitorM1) + R"(
        Sub List(first)
            Dim f, t, v, n
            If first Then m.GetFirstDLL f, t, v, n Else m.GetFirstTaskDll f, t, v, n
            Do While f <> ""
                Out.Line f & ":" & t & ":" & v & ":" & n
                If first Then m.GetNextDll f, t, v, n Else m.GetNextTaskDll f, t, v, n
            Loop
            t = "keep"
            If first Then m.GetNextDll f, t, v, n Else m.GetNextTaskDll f, t, v, n
            Out.Line "end " & t & "|" & f
        End Sub
        List True
        List False
    )");
    EXPECT_NE(listed.find("TestMonitor.dll::"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("NoEntry.dll"), std::string::npos) << listed;
    EXPECT_NE(listed.find("PellionSoundAlert.dll:Sound::Sound alert\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("PellionWakeOnLAN.dll:"), std::string::npos) << listed;
    EXPECT_NE(listed.find("TestTask.dll:"), std::string::npos) << listed;
    // An exhausted list clears only the file name.
    EXPECT_NE(listed.find("end keep|\nPellionSOUNDALERT.dll"), std::string::npos) << listed;
}

TEST_F(TreeObjectsTest, FilterItems_TypedPropertiesEditAddAndRemove)
{
    // Trace: setting an unknown property raises no error even before On Error, but reading it
    // does. GetDefaultProperty and GetPropertyType on an unknown name return empty with Err.Number
    // 0. A missing plugin file and a path outside the plugin folder both fail to load. A new item
    // with a valid file and a name commits as the second item, and removing both items brings the
    // count to 0.
    EXPECT_EQ(Run(std::string(kMonitorM1) + R"(
        Set i = m.GetItem(1)
        Out.Line i.GetProperty("Name") & "|" & i.GetPropertyType("Results") & "|" & TypeName(i.GetProperty("Enabled")) & "|" & TypeName(i.GetProperty("Retry")) & "|" & i.GetPropertyDescription("Results")
        i.SetPropertyLong "Nope", 3
        On Error Resume Next
        x = i.GetProperty("Nope")
        Out.Line Err.Description
        Err.Clear
        x = i.GetPropertyDescription("Nope")
        Out.Line Err.Description
        Err.Clear
        Out.Line "[" & i.GetDefaultProperty("Nope") & "|" & i.GetPropertyType("Nope") & "]" & Err.Number & "|" & i.GetDefaultProperty("Results")
        Set y = m.GetItem("x")
        Out.Line Err.Description
        Err.Clear
        Set y = m.GetItem(0)
        Out.Line Err.Description
        Err.Clear
        i.SetPropertyString "Results", "F"
        i.Commit
        Out.Line m.count & "|" & m.GetItem("I1").GetProperty("Results")
        Set n = m.NewItem()
        n.FileName = "Nope.dll"
        Out.Line Err.Description
        Err.Clear
        n.FileName = "../Monitors/TestMonitor.dll"
        Out.Line Err.Description
        Err.Clear
        n.FileName = "TestMonitor.dll"
        n.SetPropertyString "Name", "I2"
        n.Commit
        Out.Line m.count & "|" & m.GetItem(2).GetProperty("Name") & "|" & (InStr(n.DefineProperties(), "Results") > 0)
        m.GetItem("I2").Remove
        Out.Line m.count & "|" & Err.Number
        m.GetItem("I1").Remove
        Out.Line m.count
    )"),
              "I1|STRING|Boolean|Long|Script of results\n"
              "Unspecified error\n"
              "Invalid property!\n"
              "[|]0|T\n"
              "Couldn't create ComPellionObject object\n"
              "Couldn't create ComPellionObject object\n"
              "1|F\n"
              "Error loading properties!\n"
              "Error loading properties!\n"
              "2|I2|True\n"
              "1|0\n"
              "0\n");
}

TEST_F(TreeObjectsTest, Tasks_GroupsWordsSoundAlertAndRemoval)
{
    const std::string sample = InstallationFolder() + "/resources/sample.wav";
    // Trace: NewTaskGroup("True") cannot create a group. TRUE stays at count 0 while an
    // uncommitted task has no file. The sound plugin's ResourceName defaults to sample.wav under
    // the installation folder, and the differently cased file name gets beep.wav. Removing k2
    // twice fails the second time. Committing k again and then other brings the count to 2.
    // Removing the group succeeds with Err.Number 0, and once m is removed the group can no longer
    // be read.
    EXPECT_EQ(Run(std::string(kMonitorM1) + R"(
        On Error Resume Next
        Set t = m.NewTaskGroup("True")
        Out.Line Err.Description
        Err.Clear
        Set t = m.GetTaskGroup("ERROR")
        t.Description = "Mine"
        t.Enabled = 0
        t.Commit
        Out.Line m.GetTaskGroup("ERROR").Description & "|" & m.GetTaskGroup("ERROR").Enabled
        Set tg = m.GetTaskGroup("TRUE")
        Set k = tg.New()
        x = k.GetName()
        Out.Line tg.count & "|" & Err.Description
        Err.Clear
        k.FileName = "PellionSoundAlert.dll"
        Out.Line k.GetProperty("ResourceName")
        Out.Line k.GetName() & "|" & k.DefineProperties() & "|" & TypeName(k.GetProperty("Gain")) & TypeName(k.GetProperty("Volume")) & TypeName(k.GetProperty("Repeat"))
        k.SetPropertyDouble "Gain", 2.5
        k.SetPropertyBool "Repeat", 0
        k.Commit
        Set k2 = tg.GetItem(1)
        Out.Line tg.count & "|" & k2.GetProperty("Gain") & "|" & k2.GetProperty("Repeat")
        Set other = tg.New()
        other.FileName = "PellionSOUNDALERT.dll"
        Out.Line other.GetProperty("ResourceName")
        x = k2.GetPropertyDescription("Nope")
        Out.Line Err.Description
        Err.Clear
        k2.Remove
        Out.Line tg.count
        k2.Remove
        Out.Line Err.Description
        Err.Clear
        k.Commit
        other.SetPropertyString "Name", "Other"
        other.Commit
        Out.Line tg.count
        tg.Remove
        Out.Line tg.count & "|" & Err.Number
        m.Remove
        x = tg.count
        Out.Line Err.Description
    )"),
              "Couldn't create ComTaskGroup object\n"
              "Group of tasks to execute if an error occures, while verifying the objects to monitor.|0\n"
              "0|Unspecified error\n" +
                  sample + "\n" +
                  "Sound alert|Name,ResourceName,Volume|DoubleLongBoolean\n"
                  "1|2.5|False\n"
                  "beep.wav\n"
                  "Unspecified error\n"
                  "0\n"
                  " Task not found to remove!\n"
                  "2\n"
                  "0|0\n"
                  "Error in taskgroup parameters.\n");
}

TEST_F(TreeObjectsTest, ReadOnlyCallers_ReadTheTreeButChangeNothing)
{
    const char* changes[] = {
        "LogicalGroups.NewGroup",
        "g.Commit",
        "g.Remove",
        "g.New",
        "c.Commit",
        "c.Remove",
        "c.NewGroup",
        "m.Commit",
        "m.Remove",
        "m.NewItem",
        "m.NewTaskGroup(\"TRUE\")",
        "i.Commit",
        "i.Remove",
        "t.Commit",
        "t.Remove",
        "t.New",
        "k.Commit",
        "k.Remove",
    };
    // Runs with the default rights to give the TRUE group one task, so that t.GetItem(1) below
    // finds k.
    ASSERT_EQ(Run(std::string(kMonitorM1) +
                  "Set k = m.GetTaskGroup(\"TRUE\").New()\nk.FileName = \"TestTask.dll\"\nk.Commit\n"),
              "");
    // Both read-only levels must refuse every change. After each refusal the counts must still
    // read 2, 2, 2, 1, 1 for the groups, G1, PC1, M1 and the TRUE group.
    for (LONG rights : {platform::kRightsReadOnly, platform::kRightsReadAccess}) {
        for (const char* change : changes) {
            SCOPED_TRACE(change);
            const std::string script = R"(
                Set g = LogicalGroups.GetItem("G1")
                Set c = g.GetItem("PC1")
                Set m = c.GetItem("M1")
                Set i = m.GetItem(1)
                Set t = m.GetTaskGroup("TRUE")
                Set k = t.GetItem(1)
                On Error Resume Next
                )" + std::string(change) +
                                       R"(
                Out.Line Err.Description
                Out.Write LogicalGroups.count & g.count & c.count & m.count & t.count
            )";
            EXPECT_EQ(Run(script, rights),
                      "Access denied: this account may not change the configuration.\n22211");
        }
    }
}

} // namespace
