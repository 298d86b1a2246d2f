/*
 * Checks the text that WriteConfiguration, WriteLogicalGroup and InsertEventLogPairs produce. The
 * first test compares the whole output byte for byte with a stored reference file; the others
 * parse the output with platform::IniDocument and look up single keys. TwoServers passes
 * BuildServerLists a two-computer scan with both notification methods switched on, so entries for
 * both task DLLs appear. The event-log test runs InsertEventLogPairs a second time on its own
 * result, which shows that numbering continues from the pairs already present and that earlier
 * read positions are kept.
 */
#include "ToolTestSupport.h"
#include "platform/IniDocument.h"
#include "tools/setupassistant/ConfigurationWriter.h"
#include "tools/setupassistant/EventLogPairs.h"
#include "tools/setupassistant/SetupAssistant.h"

#include <gtest/gtest.h>

using namespace setupassistant;

namespace {

// Two computers, Exchange on one and SQL Server on the other; mail and net send chosen.
ServerLists TwoServers(const std::string& replyAddress = "noreply@example.com")
{
    // Mail and net send are both switched on, so the written file holds task entries for both the
    // net-send DLL and the mail DLL.
    NotificationSettings settings;
    settings.useMail = true;
    settings.mailServer = "mail.example.com";
    settings.accountName = "alerts";
    settings.password = "Secr3t";
    settings.sendTo = "admin@example.com";
    settings.replyAddress = replyAddress;
    settings.useNetSend = true;
    settings.netSendComputer = "ADMINPC";
    // Only the first computer is flagged exchange and only the second sqlServer, so
    // BuildServerLists puts them in groups 0 and 1, as the read-back test checks.
    std::vector<ScannedComputer> computers(2);
    computers[0].name = "EXCH1";
    computers[0].exchange = true;
    computers[1].name = "SQL1";
    computers[1].sqlServer = true;
    // A new PresetNumbering is made on each call, so the UIDs that the reference file and the
    // ErrorUID row depend on do not carry over from an earlier call.
    PresetNumbering numbering;
    return BuildServerLists(computers, settings, numbering);
}

} // namespace

TEST(ConfigurationWriter_, WritesTheExactFileForTwoServers)
{
    // The installation path is fixed so the output can match the stored file exactly; the service
    // read-back test later replaces this path in that file.
    const std::string text = WriteConfiguration("/opt/pellion", TwoServers());
    const std::string expected = toolstest::ReadText(PELLION_TEST_DATA "/two-servers.ini");
    // Fails clearly when the reference file is missing or empty, instead of reporting a long text
    // mismatch.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(text, expected);
}

TEST(ConfigurationWriter_, EveryObjectReadsBackWithAllItsKeys)
{
    // The reply address is passed empty so the marker rows below can be checked: for that value
    // the writer stores "# # #" rather than an empty text.
    const std::string text = WriteConfiguration("/opt/pellion", TwoServers(""));
    platform::IniDocument document;
    document.Parse(text);
    // Reused by each ASSERT_TRUE below, which assigns the pointer and tests it in one step; Find
    // gives null for an absent key.
    const std::string* value = nullptr;
    // Every value is present and non-empty: the service ends a list at an empty one.
    for (const auto& [key, stored] : document.Keys("Monitors"))
        EXPECT_FALSE(stored.empty()) << key;
    ASSERT_TRUE(value = document.Find("ConfigSite", "ConfigPort"));
    EXPECT_EQ(*value, "5005");
    // ConfigRoot is the application path with the config-site folder appended, as the expected
    // value shows.
    ASSERT_TRUE(value = document.Find("ConfigSite", "ConfigRoot"));
    EXPECT_EQ(*value, "/opt/pellion/PellionConfigSite");
    ASSERT_TRUE(value = document.Find("PellionProService", "ApplicationPath"));
    EXPECT_EQ(*value, "/opt/pellion");

    // Keys follow the pattern Group<g>Computer<c>Monitor<m>, then FiltersItem<i>, TrueItem<i> or
    // Error<field>. For example, Group1Computer0Monitor1ErrorUID is the error list of the second
    // monitor on the only computer in group 1.
    const struct
    {
        const char* key;
        const char* value;
    } rows[] = {
        {"Group0Name", "Microsoft Exchange Servers"},
        {"Group1Name", "Microsoft SQL Servers"},
        {"Group2Name", "Microsoft IIS Servers"},
        {"Group3Name", "Microsoft ISA Servers"},
        {"Group0Computer0Name", "EXCH1"},
        {"Group1Computer0Name", "SQL1"},
        {"Group0Computer0Monitor2Pending", "0"},
        {"Group0Computer0Monitor2TimerValue", "120"},
        {"Group0Computer0Monitor1FiltersItem1ServiceName", "POP3Svc"},
        {"Group0Computer0Monitor0TrueItem0DllName", "PellionNetSend.dll"},
        {"Group1Computer0Monitor0TrueItem0DllName", "PellionSendMail.dll"},
        {"Group1Computer0Monitor0TrueItem0ReplyAddress", "# # #"},
        {"Group1Computer0Monitor1ErrorUID", "32"},
        {"Group1Computer0Monitor1ErrorRetryCount", "0"},
        {"Group1Computer0Monitor1ErrorStatusMsg", "# # #"},
    };
    for (const auto& row : rows) {
        value = document.Find("Monitors", row.key);
        ASSERT_TRUE(value) << row.key;
        EXPECT_EQ(*value, row.value) << row.key;
    }
    // Group names are written even for groups with no computers. Group 4 is named here although
    // neither computer belongs to it, and group 2 has a name but no Computer0 entry.
    EXPECT_EQ(*document.Find("Monitors", "Group4Name"), "Linux Servers");
    EXPECT_FALSE(document.Find("Monitors", "Group5Name"));
    EXPECT_FALSE(document.Find("Monitors", "Group2Computer0Name")) << "no IIS server";
    // The first computer's monitors stop at index 2, so no Monitor3 key may exist.
    EXPECT_FALSE(document.Find("Monitors", "Group0Computer0Monitor3Pending"));
}

TEST(ConfigurationWriter_, TextsStayOnOneLine)
{
    // Builds a single server by hand, with monitors from BuildPresets for one product, so
    // WriteLogicalGroup can be checked apart from the full writer.
    Server firewall{"FW1", {}};
    NotificationSettings settings;
    settings.useNetSend = true;
    settings.netSendComputer = "ADMINPC";
    PresetNumbering numbering;
    firewall.monitors = BuildPresets(Product::Isa, "FW1", settings, numbering);
    // The group index is given directly and becomes the Group3 prefix of every key, as the
    // searched line shows.
    const std::string text = WriteLogicalGroup(3, "Microsoft ISA Servers", {firewall});
    // The message is matched whole, double space included, up to its CR LF. A line break inside
    // the text would make find fail.
    EXPECT_NE(
        text.find("Group3Computer0Monitor0TrueItem0Message=Pellion Pro Alert  ISA Server control service on "
                  "server FW1 Is Stopped!\r\n"),
        std::string::npos);
    // Visits every LF in the text and requires a CR right before it, so no line anywhere in the
    // group ends in a bare LF, not just the message line.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r') << "every line ends in CR LF";
}

TEST(EventLogPairs_, AreInsertedBeforeTheHistorySectionAfterThePairsAlreadyThere)
{
    // A minimal services file: the new pairs must go at the end of [EventLogConsolidation],
    // directly before the [History] section line.
    const std::string installer =
        "[EventLogConsolidation]\r\nEnabled=1\r\nDSN=PDP1:abc\r\n[History]\r\nEnabled=1\r\n";
    // Each computer gets two pairs, Application then System, numbered from 0 in the order given.
    // Each pair gets LastTime set to the given time and LastID set to 0.
    auto text = InsertEventLogPairs(installer, {"EXCH1", "SQL1"}, 1700000000);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "[EventLogConsolidation]\r\nEnabled=1\r\nDSN=PDP1:abc\r\n"
                     "Computer0=EXCH1\r\nType0=Application\r\nLastTime0=1700000000\r\nLastID0=0\r\n"
                     "Computer1=EXCH1\r\nType1=System\r\nLastTime1=1700000000\r\nLastID1=0\r\n"
                     "Computer2=SQL1\r\nType2=Application\r\nLastTime2=1700000000\r\nLastID2=0\r\n"
                     "Computer3=SQL1\r\nType3=System\r\nLastTime3=1700000000\r\nLastID3=0\r\n"
                     "[History]\r\nEnabled=1\r\n");

    // A second run adds only what is new, numbered on.
    text = InsertEventLogPairs(*text, {"sql1", "WEB1"}, 1800000000);
    ASSERT_TRUE(text);
    platform::IniDocument document;
    document.Parse(*text);
    // sql1 matches the existing SQL1 without regard to case, so only WEB1 is added, as pairs 4 and
    // 5. Type5 is System and LastTime5 carries the second run's time, while LastTime2 keeps the
    // first run's time.
    EXPECT_EQ(*document.Find("EventLogConsolidation", "Computer4"), "WEB1");
    EXPECT_EQ(*document.Find("EventLogConsolidation", "Type5"), "System");
    EXPECT_EQ(*document.Find("EventLogConsolidation", "LastTime5"), "1800000000");
    EXPECT_FALSE(document.Find("EventLogConsolidation", "Computer6"));
    EXPECT_EQ(*document.Find("EventLogConsolidation", "LastTime2"), "1700000000") << "read positions kept";

    // An empty optional comes back when no [History] section line exists to insert before. Here
    // the file holds only the consolidation section.
    EXPECT_FALSE(InsertEventLogPairs("[EventLogConsolidation]\r\nEnabled=1\r\n", {"EXCH1"}, 1));
    EXPECT_FALSE(InsertEventLogPairs("[Other]\r\nNote=[History]\r\n", {"EXCH1"}, 1))
        << "only a section line counts";
}
