/*
 * Checks CPellionObjectInterface directly: the defaults of a fresh object, how its ID counter
 * advances on construction, assignment and copying, and message composition through protected
 * members made reachable by a small subclass. It also checks the enum text functions,
 * CConnectionBase defaults, and a monitor whose timer component is missing.
 */
#include "core/ObjectInterface.h"

#include "core/ConnectionBase.h"
#include "core/MonitorInterface.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

// Turning the comma list into a set makes the property comparison ignore order.
std::set<std::string> Names(const std::string& list)
{
    std::set<std::string> names;
    std::stringstream stream(list);
    for (std::string name; std::getline(stream, name, ',');)
        names.insert(name);
    return names;
}

TEST(ObjectInterface, FreshObjectHasTheBaseProperties)
{
    CPellionObjectInterface object("X", OBJECT_TYPE_TASK);
    CProperties* bag = object.GetProperties();
    EXPECT_EQ(object.GetName(), "X");
    EXPECT_EQ(object.GetObjectType(), OBJECT_TYPE_TASK);
    EXPECT_EQ(bag->GetStringValue("Description"), "Pellion Object Interface");
    EXPECT_EQ(object.IsEnabled(), 1);
    EXPECT_EQ(object.GetState(), OBJ_STATE_DISABLED);
    EXPECT_EQ(bag->GetLongValue("Retry"), 1);
    EXPECT_EQ(object.GetVersion(), "2.5");
    EXPECT_EQ(Names(object.DefineProperties()),
              (std::set<std::string>{"ShortName", "Type", "Description", "Name", "StatusMsg", "DllName",
                                     "Enabled", "Retry", "UID", "State", "PlpName"}));
    object.Disable();
    EXPECT_EQ(object.IsEnabled(), 0);
}

// Each construction and each assignment draws the next counter value. first is N, second N+1,
// third N+2, the assignment N+3. The copy constructor draws N+4 while defining properties and N+5
// while assigning.
TEST(ObjectInterface, EveryObjectAndCopyTakesTheNextCounterValue)
{
    CPellionObjectInterface first("a", OBJECT_TYPE_MONITOR);
    CPellionObjectInterface second("b", OBJECT_TYPE_MONITOR);
    EXPECT_EQ(second.GetID(), first.GetID() + 1);

    CPellionObjectInterface third("c", OBJECT_TYPE_TASK);
    third = first;
    EXPECT_EQ(third.GetName(), "a");
    EXPECT_EQ(third.GetID(), first.GetID() + 3) << "assignment takes a new UID";

    // The copy constructor defines the properties (one value), then assigns (another).
    CPellionObjectInterface copy(first);
    EXPECT_EQ(copy.GetID(), first.GetID() + 5);
    EXPECT_EQ(copy.GetName(), "a");
}

// Reaches the protected operations the way a plug-in does.
class Messenger : public CPellionObjectInterface
{
public:
    Messenger() : CPellionObjectInterface("Messenger", OBJECT_TYPE_TASK) {}
    using CPellionObjectInterface::BuildMessage;
    using CPellionObjectInterface::SetErrorFlag;
};

// SetErrorFlag leaves the property list unchanged. BuildMessage composes "name: Status: text" and
// then empties StatusMsg. LoadSettings returns TRUE even for a section name with no settings.
TEST(ObjectInterface, BuildMessageKeepsTheComposedTextAndClearsTheStatus)
{
    Messenger object;
    std::string before = object.GetProperties()->GetPropertyList();
    object.SetErrorFlag();
    EXPECT_EQ(object.GetProperties()->GetPropertyList(), before) << "no ErrorFlag property appears";

    object.GetProperties()->SetProperty("StatusMsg", std::string("disk full"));
    object.BuildMessage();
    EXPECT_EQ(object.GetMessage(), "Messenger: Status: disk full");
    EXPECT_EQ(object.GetProperties()->GetStringValue("StatusMsg"), "");
    EXPECT_EQ(object.LoadSettings("Nowhere"), TRUE);
}

// Any value outside the known enumerators maps to "UNKNOWN!".
TEST(ObjectInterface, EnumerationTexts)
{
    struct Row
    {
        const char* text;
        const char* expected;
    } rows[] = {
        {ObjectTypeText(OBJECT_TYPE_MONITOR), "Monitor"},
        {ObjectTypeText(OBJECT_TYPE_TASK), "Task"},
        {ObjectTypeText(OBJECT_TYPE_SERVICE), "Service"},
        {ObjectTypeText(0), "UNKNOWN!"},
        {ObjectTypeText(7), "UNKNOWN!"},
        {ObjectStateText(OBJ_STATE_DISABLED), "DISABLED"},
        {ObjectStateText(OBJ_STATE_ENABLED), "ENABLED"},
        {ObjectStateText(2), "UNKNOWN!"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(row.text, row.expected);
}

TEST(ConnectionBase, NamesTheLocalComputerByDefault)
{
    CConnectionBase connection;
    EXPECT_EQ(connection.GetProperties()->GetStringValue("Computer"), "localhost");
    EXPECT_EQ(connection.GetProperties()->GetLongValue("ReferenceCounter"), 0);
}

// This program has no timer component beside it.
TEST(MonitorWithoutTimer, StartTimerFailsAndTheThreadStillStops)
{
    CMonitorInterface monitor;
    // StartTimer fails here, yet Start and Stop still succeed.
    EXPECT_FALSE(monitor.StartTimer());
    ASSERT_TRUE(monitor.Start());
    EXPECT_TRUE(monitor.Stop());
}

} // namespace
