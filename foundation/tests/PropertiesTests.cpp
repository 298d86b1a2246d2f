/*
 * Tests of the property bag: the order in which names are walked, the text forms, the rule that a
 * name belongs to one type, removal, how copies share definitions, saving to and loading from the
 * settings file, and use from several threads. The file tests run on TempSettingsFileTest, whose
 * m_file names the file and whose Stored reads back a raw value by section and key.
 */
#include "TempSettingsFile.h"
#include "foundation/Properties.h"
#include "platform/Event.h"
#include "platform/Profile.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

namespace {

// The properties an object group defines, with the calls it makes, in its order.
void DefineGroupProperties(CProperties& bag)
{
    // Ten definitions across three types, with no doubles; kGroupOrder below is the walk they must
    // produce.
    bag.AddLongProperty("UID", "Unique ID", 1);
    bag.AddLongProperty("Type", "Object Type", 0);
    bag.AddProperty("Name", "Object Name", "Pellion Object Interface");
    bag.AddProperty("Description", "Object Description", "Pellion Object Interface");
    bag.AddProperty("StatusMsg", "Status Message", "");
    bag.AddBoolProperty("ErrorFlag", "Error flag", 0);
    bag.AddBoolProperty("Enabled", "Enabled or not", 1);
    bag.AddBoolProperty("ExitOnTrue", "Exits when one of the objects completes its job with TRUE", 1);
    bag.AddProperty("Operator", "Operator (AND/OR)", "AND");
    bag.AddLongProperty("RetryCount", "Retry count on error", 0);
}

// BOOL names come first, then LONG, then string, each type's names in its own chain order and not
// in the order of the calls above.
const char kGroupOrder[] =
    "ErrorFlag,Enabled,ExitOnTrue,RetryCount,Type,UID,StatusMsg,Name,Operator,Description";

} // namespace

TEST(Properties_, WalkTypesInFixedOrderAndNamesInHashChainOrder)
{
    CProperties group;
    DefineGroupProperties(group);
    EXPECT_EQ(group.GetPropertyList(), kGroupOrder);
    // ToString pairs each name with its value; BOOLs render as TRUE or FALSE and an empty string
    // as nothing after the colon.
    EXPECT_EQ(group.ToString(), "ErrorFlag:FALSE,Enabled:TRUE,ExitOnTrue:TRUE,RetryCount:0,Type:0,UID:1,"
                                "StatusMsg:,Name:Pellion Object Interface,Operator:AND,"
                                "Description:Pellion Object Interface");

    // StatusMsg and Name share a chain: the later one comes first. Copies keep the order.
    CProperties copy(group);
    // Constructed with its own section, then assigned: names and values are copied but "Monitors"
    // stays its section.
    CProperties assigned("Monitors");
    assigned = group;
    EXPECT_EQ(copy.GetPropertyList(), kGroupOrder);
    EXPECT_EQ(assigned.GetPropertyList(), kGroupOrder);
    EXPECT_EQ(assigned.GetSection(), "Monitors") << "the section is not copied";
    // A bag with no properties yields an empty list.
    EXPECT_EQ(CProperties().GetPropertyList(), "");
}

TEST(Properties_, TextFormsRenderEachType)
{
    CProperties bag;
    bag.AddProperty("Name", "", "x");
    bag.AddBoolProperty("Enabled", "", 1);
    EXPECT_EQ(bag.ToString(), "Enabled:TRUE,Name:x");

    CProperties values;
    // A BOOL of 5 renders TRUE and 2.5 renders with three decimals; the walk places the double
    // between the BOOL and the LONG.
    values.AddBoolProperty("Flag", "", 5);
    values.AddProperty("Ratio", "", 2.5);
    values.AddLongProperty("Port", "", -7);
    EXPECT_EQ(values.ToString(), "Flag:TRUE,Ratio:2.500,Port:-7");

    // Once a list is set, ToString returns that list instead of name:value pairs, and
    // GetPropertyList echoes it.
    values.SetPropertyList("Port,Ratio");
    EXPECT_EQ(values.ToString(), "Port,Ratio") << "an explicit list replaces the values";
    EXPECT_EQ(values.GetPropertyList(), "Port,Ratio");
}

TEST(Properties_, ANameBelongsToOneTypeAndSettersNeverCreate)
{
    CProperties bag;
    ASSERT_TRUE(bag.AddProperty("Port", "Port text", "5001"));
    // Port already exists as a string, so the LONG add fails and the string value stays.
    EXPECT_FALSE(bag.AddLongProperty("Port", "Port number", 5001));
    EXPECT_EQ(bag.GetPropertyType("Port"), kPropertyString);
    EXPECT_EQ(bag.GetStringValue("Port"), "5001");

    ASSERT_TRUE(bag.AddLongProperty("Count", "", 3));
    // Setters look only in the map of their own type and never add a name.
    EXPECT_FALSE(bag.SetBoolProperty("Count", 1)) << "the BOOL map has no Count";
    EXPECT_FALSE(bag.SetProperty("Missing", "x"));
    EXPECT_EQ(bag.GetPropertyType("Missing"), kPropertyNone);
    EXPECT_EQ(bag.GetLongValue("Count"), 3);

    // A getter of the wrong type fails without touching its output; the Value getters return 0,
    // 0.0 or an empty string for a missing name.
    LONG untouched = 42;
    EXPECT_FALSE(bag.GetLongProperty("Port", untouched));
    EXPECT_EQ(untouched, 42);
    EXPECT_EQ(bag.GetBoolValue("Missing"), 0);
    EXPECT_EQ(bag.GetDoubleValue("Missing"), 0.0);
    EXPECT_EQ(bag.GetStringValue("Missing"), "");

    // Setting changes only the current value; the default stays 3, the value given when the
    // property was added.
    EXPECT_TRUE(bag.SetLongProperty("Count", 9));
    LONG defaultValue = 0;
    EXPECT_TRUE(bag.GetDefaultLongProperty("Count", defaultValue));
    EXPECT_EQ(defaultValue, 3);

    const struct
    {
        const char* name;
        LONG type;
    } types[] = {{"Flag", kPropertyBool},
                 {"Count", kPropertyLong},
                 {"Ratio", kPropertyDouble},
                 {"Port", kPropertyString}};
    // With one name of each type present, each reports its own type constant.
    bag.AddBoolProperty("Flag", "", 0);
    bag.AddProperty("Ratio", "", 0.5);
    for (const auto& row : types)
        EXPECT_EQ(bag.GetPropertyType(row.name), row.type) << row.name;
}

TEST(Properties_, RemovedPropertyKeepsDescriptionAndCannotReturnUntilRemoveAll)
{
    CProperties bag;
    bag.AddProperty("Port", "Port text", "5001");
    bag.SetPropertyList("Port");
    // The first removal succeeds and the second finds nothing.
    EXPECT_TRUE(bag.RemoveStringProperty("Port"));
    EXPECT_FALSE(bag.RemoveStringProperty("Port"));
    EXPECT_EQ(bag.GetPropertyType("Port"), kPropertyNone);
    std::string text;
    // Removal drops the value and the type, but the description survives and the name stays
    // reserved, so a new add is refused.
    EXPECT_TRUE(bag.GetPropertyDescription("Port", text));
    EXPECT_EQ(text, "Port text");
    EXPECT_FALSE(bag.AddProperty("Port", "again", "1"));

    // RemoveAll clears descriptions too, leaving text empty, and frees the name; the list set
    // earlier survives.
    bag.RemoveAll();
    EXPECT_FALSE(bag.GetPropertyDescription("Port", text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(bag.AddProperty("Port", "again", "1"));
    EXPECT_EQ(bag.GetPropertyList(), "Port") << "RemoveAll keeps the property list";
}

using PropertiesFile_ = TempSettingsFileTest;

TEST(Properties_, CopiesKeepDefinitionsWhileEachBagAddsAndRemovesOnItsOwn)
{
    CProperties source;
    source.AddLongProperty("Port", "Port to connect to", 80);
    source.AddStringProperty("Host", "Host name of the computer to check", "localhost");
    // first copies source's definitions of Port and Host, then adds a UID of its own.
    CProperties first(source);
    first.AddLongProperty("UID", "Unique ID", 7);
    source.AddLongProperty("Timeout", "Seconds to wait", 5); // after a copy: the copies never see it
    CProperties second;
    // second is assigned from first, so it has Port, Host and UID; setting its Port changes only
    // its value, not the default 80.
    second = first;
    second.SetLongProperty("Port", 8080);

    struct Row
    {
        const char* bag;
        const CProperties& properties;
        bool hasUid, hasTimeout;
    } rows[] = {
        {"source", source, false, true}, {"first", first, true, false}, {"second", second, true, false}};
    // Every bag keeps the defaults and descriptions of Port and Host; UID is seen only in first
    // and in second, assigned after UID was added, and Timeout only in source.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bag);
        LONG number = 0;
        std::string text;
        EXPECT_TRUE(row.properties.GetDefaultLongProperty("Port", number));
        EXPECT_EQ(number, 80);
        EXPECT_TRUE(row.properties.GetDefaultStringProperty("Host", text));
        EXPECT_EQ(text, "localhost");
        EXPECT_TRUE(row.properties.GetPropertyDescription("Host", text));
        EXPECT_EQ(text, "Host name of the computer to check");
        EXPECT_EQ(row.properties.GetDefaultLongProperty("UID", number) != 0, row.hasUid);
        EXPECT_EQ(row.properties.GetPropertyDescription("UID", text) != 0, row.hasUid);
        EXPECT_EQ(row.properties.GetDefaultLongProperty("Timeout", number) != 0, row.hasTimeout);
    }
    // second's 8080 did not reach first.
    EXPECT_EQ(first.GetLongValue("Port"), 80) << "values are each bag's own";

    // A name defined before the copy stays taken in the copy, even with its value removed.
    EXPECT_TRUE(second.RemoveLongProperty("Port"));
    // Port's value is gone but the name is still taken, so no type can add it; UID, copied from
    // first, is taken as well.
    EXPECT_FALSE(second.AddBoolProperty("Port", "", 1));
    EXPECT_FALSE(second.AddLongProperty("UID", "", 1));
    // Emptied, a copy defines anew without touching the bags it shares with.
    second.RemoveAll();
    // After RemoveAll, second can redefine Port as a string, while source still describes its LONG
    // Port and first keeps its UID of 7.
    EXPECT_TRUE(second.AddStringProperty("Port", "Service name", "http"));
    std::string text;
    EXPECT_TRUE(second.GetDefaultStringProperty("Port", text));
    EXPECT_EQ(text, "http");
    LONG number = 0;
    EXPECT_FALSE(second.GetDefaultLongProperty("UID", number));
    EXPECT_TRUE(first.GetDefaultLongProperty("UID", number));
    EXPECT_EQ(number, 7);
    EXPECT_TRUE(source.GetPropertyDescription("Port", text));
    EXPECT_EQ(text, "Port to connect to");
}

TEST_F(PropertiesFile_, SaveWritesEachTypeInItsStoredFormAndLoadReadsItBack)
{
    // Doubles are stored as integer thousandths and divided back on load: 2.5 is stored as "2500",
    // 1.2345 as "1234" and loads as 1.234, and 0.0005 rounds up to "1" while 0.0004 gives "0".
    const struct
    {
        double value;
        const char* stored;
        double loaded;
    } doubles[] = {
        {2.5, "2500", 2.5},    {0.0004, "0", 0.0},   {1.2345, "1234", 1.234},
        {-2.5, "-2500", -2.5}, {0.0005, "1", 0.001},
    };
    for (const auto& row : doubles) {
        SCOPED_TRACE(row.value);
        CProperties bag("Monitors");
        bag.AddProperty("Value", "", row.value);
        EXPECT_TRUE(bag.SaveSettings("G0"));
        EXPECT_EQ(Stored("Monitors", "G0Value"), row.stored);
        // Overwrites the value, so the check after the load shows the value came from the file.
        bag.SetProperty("Value", 99.0);
        EXPECT_TRUE(bag.LoadSettings("G0"));
        EXPECT_DOUBLE_EQ(bag.GetDoubleValue("Value"), row.loaded);
    }

    CProperties bag("Monitors");
    bag.AddBoolProperty("Flag", "", 5);
    bag.AddLongProperty("Port", "", -7);
    bag.AddProperty("Empty", "", "");
    bag.AddProperty("Marker", "", "# # #");
    bag.AddProperty("Text", "", "a,b:c");
    ASSERT_TRUE(bag.SaveSettings("G1C2"));
    // A BOOL given as 5 is stored as 1.
    EXPECT_EQ(Stored("Monitors", "G1C2Flag"), "1");
    EXPECT_EQ(Stored("Monitors", "G1C2Port"), "-7");
    // An empty string is stored as the marker "# # #", and a value equal to the marker loads back
    // empty, so the two read the same after a load.
    EXPECT_EQ(Stored("Monitors", "G1C2Empty"), "# # #");
    EXPECT_EQ(Stored("Monitors", "G1C2Marker"), "# # #");
    // Commas and colons are stored as they are.
    EXPECT_EQ(Stored("Monitors", "G1C2Text"), "a,b:c");
    EXPECT_EQ(GetSettingsFile().GetSection(), "Monitors") << "the bag's section became current";

    CProperties loaded("Monitors");
    loaded.AddBoolProperty("Flag", "", 0);
    loaded.AddLongProperty("Port", "", 0);
    loaded.AddProperty("Empty", "", "x");
    loaded.AddProperty("Marker", "", "x");
    loaded.AddProperty("Text", "", "x");
    ASSERT_TRUE(loaded.LoadSettings("G1C2"));
    // Marker walks before Empty by chain order, and both load as empty strings.
    EXPECT_EQ(loaded.ToString(), "Flag:TRUE,Port:-7,Marker:,Empty:,Text:a,b:c");
    EXPECT_EQ(loaded.GetBoolValue("Flag"), 1) << "a saved BOOL reads back as 1";
}

TEST_F(PropertiesFile_, LoadStopsAtTheFirstMissingKeyKeepingWhatItRead)
{
    CProperties bag("Monitors");
    bag.AddBoolProperty("Enabled", "", 1);
    bag.AddLongProperty("Port", "", 5001);
    bag.AddProperty("Name", "", "before");

    // No key exists under this prefix, so the first read fails and every value stays untouched.
    EXPECT_FALSE(bag.LoadSettings("NoSuchPrefix"));
    EXPECT_EQ(bag.ToString(), "Enabled:TRUE,Port:5001,Name:before") << "nothing changed";

    // Walk order is Enabled, Port, Name: with Port missing, Enabled is read and Name is not.
    platform::WriteProfileValue(m_file, "Monitors", "PEnabled", "0");
    platform::WriteProfileValue(m_file, "Monitors", "PName", "after");
    // A stored key that the bag does not define is never read.
    platform::WriteProfileValue(m_file, "Monitors", "PUnknown", "ignored");
    EXPECT_FALSE(bag.LoadSettings("P"));
    EXPECT_EQ(bag.ToString(), "Enabled:FALSE,Port:5001,Name:before");

    // PPort exists but is empty, and the load still stops there.
    platform::WriteProfileValue(m_file, "Monitors", "PPort", "");
    EXPECT_FALSE(bag.LoadSettings("P")) << "an empty value counts as missing";
    platform::WriteProfileValue(m_file, "Monitors", "PPort", "6000");
    // With all three keys present the load succeeds and sets each value.
    EXPECT_TRUE(bag.LoadSettings("P"));
    EXPECT_EQ(bag.ToString(), "Enabled:FALSE,Port:6000,Name:after");
}

TEST_F(PropertiesFile_, ConcurrentSavesOfBagsWithDifferentSectionsStayInTheirSections)
{
    // Two bags in different sections, with 20 names each and the same names in both.
    CProperties first("First"), second("Second");
    for (int i = 0; i < 20; ++i) {
        first.AddProperty("Name" + std::to_string(i), "", "one");
        second.AddProperty("Name" + std::to_string(i), "", "two");
    }
    platform::Handle go = platform::CreateEvent(platform::ResetMode::Manual);
    // Both threads wait on the manual-reset event so that they start saving together; each save
    // makes its own bag's section current, and the checks below find any value written into the
    // other bag's section.
    auto saveMany = [go](CProperties& bag) {
        platform::WaitForSingleObject(go, platform::kInfinite);
        // The 1500 saves cycle through 50 prefixes, K0 to K49.
        for (int i = 0; i < 1500; ++i)
            bag.SaveSettings("K" + std::to_string(i % 50));
    };
    platform::Handle a = platform::CreateThread("saver1", [&] { saveMany(first); });
    platform::Handle b = platform::CreateThread("saver2", [&] { saveMany(second); });
    platform::SetEvent(go);
    // go is closed here too, once both threads have ended.
    for (platform::Handle t : {a, b, go}) {
        ASSERT_EQ(platform::WaitForSingleObject(t, 60000), platform::kWaitObject0);
        platform::CloseHandle(t);
    }
    for (const auto& [key, value] : platform::GetProfileSection(m_file, "First"))
        ASSERT_EQ(value, "one") << key;
    for (const auto& [key, value] : platform::GetProfileSection(m_file, "Second"))
        ASSERT_EQ(value, "two") << key;
    // 20 names under 50 prefixes give 1000 keys in First.
    EXPECT_EQ(platform::GetProfileSection(m_file, "First").size(), 1000u);
}

TEST(Properties_, OneBagCanBeUsedAndCopiedFromSeveralThreads)
{
    CProperties shared;
    DefineGroupProperties(shared);
    // The writer changes RetryCount and StatusMsg while the main thread copies the bag 2000 times.
    platform::Handle writer = platform::CreateThread("writer", [&] {
        for (LONG i = 0; i < 2000; ++i) {
            shared.SetLongProperty("RetryCount", i);
            shared.SetProperty("StatusMsg", "status " + std::to_string(i));
        }
    });
    for (int i = 0; i < 2000; ++i) {
        CProperties copy;
        copy = shared;
        // Every copy must keep the full walk order and a StatusMsg that is either the empty
        // default or one the writer set.
        ASSERT_EQ(copy.GetPropertyList(), kGroupOrder);
        ASSERT_EQ(copy.GetStringValue("StatusMsg").rfind("status", 0) == 0 ||
                      copy.GetStringValue("StatusMsg").empty(),
                  true);
    }
    ASSERT_EQ(platform::WaitForSingleObject(writer, 60000), platform::kWaitObject0);
    platform::CloseHandle(writer);
    // After the writer has ended, the last value it wrote, 1999, remains.
    EXPECT_EQ(shared.GetLongValue("RetryCount"), 1999);
}
