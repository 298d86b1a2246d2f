// The form utilities through VBScript: fixed option tables, the complete select elements, the live
// lists from the inventory, the service manager and /proc, and stopping the service.
#include "ScriptHost.h"
#include "core/DllManager.h"
#include "platform/CallerContext.h"
#include "platform/ServiceControl.h"
#include "scripting/ServiceStop.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// An expression and the exact text Eval must return for it.
struct Case
{
    const char* expression;
    const char* expected;
};

class UtilitiesTest : public testing::Test
{
protected:
    // gtest runs this before any fixture of the suite is made, so each test's ScriptHost is
    // created after the registry, service manager and application path point at this folder.
    // mkdtemp replaces the X characters in place, which is why the folder name is read back from
    // pattern.
    static void SetUpTestSuite()
    {
        std::string pattern = testing::TempDir() + "pellion-utilities-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern.data()));
        s_folder = pattern;
        // The service manager keeps its records beside this registry file.
        setenv("PELLION_REGISTRY", (s_folder + "/registry.ini").c_str(), 1);
        setenv("PELLION_SERVICE_MANAGER", "builtin", 1);
        SetAppPath(s_folder);
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    }
    // Removing the inventory after each test lets a later test start without one, which the first
    // check of ComputersAndShares needs.
    void TearDown() override { std::filesystem::remove(s_folder + "/Inventory.ini"); }

    static void WriteInventory(const std::string& text)
    {
        // The temporary stream is flushed and closed at the end of the statement, before any Eval
        // reads the file.
        std::ofstream(s_folder + "/Inventory.ini") << text;
    }

    void Expect(const Case& c)
    {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(m_host.Eval(c.expression), c.expected);
    }

    static inline std::string s_folder;
    ScriptHost m_host;
};

TEST_F(UtilitiesTest, GenerateOptions_ByValueByTextAndRefusals)
{
    // A number selects by value and the options carry their numeric values. Text selects by label
    // and the labels become the values, and "purge" selects nothing because case is kept.
    // Splitting the 17 COM options on their closing tag leaves 18 parts, so UBound is 17; value 15
    // is labelled COM16.
    const Case cases[] = {
        {R"(Utilities.GenerateOptions("ServiceControl", 65535))",
         R"(<option value="65535" selected>Start service</option><option value="1">Stop service</option>)"
         R"(<option value="2">Pause service</option><option value="3">Resume service</option>)"
         R"(<option value="285212683">Uninstall service</option>)"},
        {R"(Utilities.GenerateOptions("ServiceControl", "Stop service"))",
         R"(<option value="Start service">Start service</option>)"
         R"(<option value="Stop service" selected>Stop service</option>)"
         R"(<option value="Pause service">Pause service</option>)"
         R"(<option value="Resume service">Resume service</option>)"
         R"(<option value="Uninstall service">Uninstall service</option>)"},
        // A long integer selects by value as a short one does; the text comparison keeps letter case.
        {R"(Utilities.GenerateOptions("EvlogControl", CLng(0)))",
         R"(<option value="1">Backup</option><option value="0" selected>Purge</option>)"},
        {R"(Utilities.GenerateOptions("EvlogControl", "purge"))",
         R"(<option value="Backup">Backup</option><option value="Purge">Purge</option>)"},
        {R"(Right(Utilities.GenerateOptions("syslogAlertSeverity", 7), 41))",
         R"(<option value="7" selected>Debug</option>)"},
        {R"(UBound(Split(Utilities.GenerateOptions("COMPort", 0), "</option>")))", "16"},
        {R"(InStr(Utilities.GenerateOptions("COMPort", 15), "<option value=""15"" selected>COM16</option>") > 0)",
         "True"},
    };
    for (const Case& c : cases)
        Expect(c);

    // Refused: the section name in another letter case, a fractional number, Empty, and an unknown
    // section. Each answer must begin with "ERR: ".
    for (const char* refused : {R"(Utilities.GenerateOptions("servicestate", 4))",
                                R"(Utilities.GenerateOptions("ServiceState", 4.5))",
                                R"(Utilities.GenerateOptions("ServiceState", Empty))",
                                R"(Utilities.GenerateOptions("NoSuchSection", "x"))"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(m_host.Eval(refused).rfind("ERR: ", 0), 0u);
    }
}

TEST_F(UtilitiesTest, SelectElements_MarkTheChosenValue)
{
    EXPECT_EQ(m_host.Eval("Utilities.ComboEventLogTypeValues(8)"),
              "<select name=\"EventType\" size=1>\r\n"
              "  <option value=1>Errors\r\n"
              "  <option value=2>Warnings\r\n"
              "  <option value=4>Information\r\n"
              "  <option value=8 selected>Audit Success\r\n"
              "  <option value=16>Audit Failure\r\n"
              "</select>\r\n");
    // 3 matches no option value, so no option is marked.
    EXPECT_EQ(m_host.Eval("InStr(Utilities.ComboEventLogTypeValues(3), \"selected\")"), "0");
    EXPECT_EQ(m_host.Eval("Utilities.ComboNetSend(0)"),
              "<select name=\"DestinationType\" size=1>\r\n"
              "   <option value=1>Send to user&nbsp;\r\n"
              "   <option value=0 selected>Send to a computer&nbsp;\r\n"
              "</select>\r\n");
    EXPECT_NE(m_host.Eval("InStr(Utilities.ComboNetSend(1), \"value=1 selected>Send to user\")"), "0");
    EXPECT_EQ(m_host.Eval("Utilities.ComboServiceStatus(32) = Utilities.ComboEventLogFilterType(32)"),
              "True");
    EXPECT_NE(m_host.Eval("InStr(Utilities.ComboServiceStatus(32), \"value=32 selected>Active user\")"), "0");
    EXPECT_EQ(m_host.Eval("Utilities.ComboServiceState(4)"), "");
}

TEST_F(UtilitiesTest, ComputersAndShares_ComeFromTheInventory)
{
    // Without an inventory file the computer list is an error.
    EXPECT_EQ(m_host.Eval("Utilities.ComboComputers(\"\")").rfind("ERR: ", 0), 0u) << "no inventory";

    // The inventory holds a comment needing HTML escaping, a section name containing a quote, and
    // a section without keys.
    WriteInventory("[SRV1]\nComment=Mail <server>\nShares=Data, Public\n"
                   "[ws\"2]\n"
                   "[Lab]\nShares=Tools\n");
    // Selection ignores letter case ("srv1" marks SRV1). A comment is shown in parentheses, and
    // both text and values are HTML-escaped.
    EXPECT_EQ(m_host.Eval("Utilities.ComboComputers(\"srv1\")"),
              "<option value=\"SRV1\" selected>SRV1 ( Mail &lt;server&gt; )</option>\n"
              "<option value=\"ws&quot;2\">ws&quot;2</option>\n"
              "<option value=\"Lab\">Lab</option>\n");
    // A leading backslash pair is accepted before the computer name, and the share choice also
    // ignores case.
    EXPECT_EQ(m_host.Eval("Utilities.ComboShares(\"\\\\srv1\", \"PUBLIC\")"),
              "<option value=\"Data\">Data</option>\n"
              "<option value=\"Public\" selected>Public</option>\n");
    EXPECT_EQ(m_host.Eval("Utilities.ComboShares(\"NotListed\", \"\")").rfind("ERR: ", 0), 0u);
}

TEST_F(UtilitiesTest, Services_OfThisComputerOnly)
{
    auto manager = platform::ServiceManager::Open();
    // Creates the service through the builtin manager, so its records stay in the suite's
    // temporary folder.
    ASSERT_TRUE(
        manager->CreateService("PellionTestSvc", platform::ServiceConfig{"Test <service>", "/bin/true"}));

    const std::string listed = m_host.Eval("Utilities.ComboServices(\"\", \"PellionTestSvc\")");
    EXPECT_NE(listed.find("<option value=\"PellionTestSvc\" selected>Test &lt;service&gt;</option>\n"),
              std::string::npos)
        << listed;
    // Only this computer's services can be listed. Any other computer name is an error.
    EXPECT_EQ(m_host.Eval("Utilities.ComboServices(\"other-computer\", \"\")").rfind("ERR: ", 0), 0u);
    // Deletes the service so the manager's records no longer hold it for later tests.
    manager->OpenService("PellionTestSvc")->Delete();
}

TEST_F(UtilitiesTest, PerformanceObjects_FromProc)
{
    // Empty object names default to Processor. "Instances" lists instances or, for Memory, a
    // single notice. Any other kind, including "instances" in small letters, lists counters.
    const Case cases[] = {
        {R"(InStr(Utilities.ComboPerfObjects("", ""), "<option value=""Processor"" selected>Processor</option>") > 0)",
         "True"},
        {R"(InStr(Utilities.ComboPerfObjects("", "Memory"), "<option value=""Memory"" selected>") > 0)",
         "True"},
        {R"(Utilities.ComboPerfObjectItems("", "Memory", "Instances", ""))",
         "<option>This Object does not support variable instances - this field must be empty</option>"},
        {R"(InStr(Utilities.ComboPerfObjectItems("", "", "Instances", "_Total"), "<option value=""_Total"" selected>") > 0)",
         "True"},
        // Any other kind lists counters; "instances" in small letters is such a kind.
        {R"(InStr(Utilities.ComboPerfObjectItems("", "Memory", "instances", ""), ">Available Bytes</option>") > 0)",
         "True"},
        {R"(InStr(Utilities.ComboPerfObjectItems("", "Network Interface", "Instances", "lo"), "<option value=""lo"" selected>lo</option>") > 0)",
         "True"},
    };
    for (const Case& c : cases)
        Expect(c);
    for (const char* refused : {R"(Utilities.ComboPerfObjects("elsewhere", ""))",
                                R"(Utilities.ComboPerfObjectItems("", "NoSuchObject", "Counters", ""))"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(m_host.Eval(refused).rfind("ERR: ", 0), 0u);
    }
}

TEST_F(UtilitiesTest, PellionStop_NeedsFullAccessAndAStopAction)
{
    int stops = 0;
    // With no stop action set, stopping from the console is refused whatever the rights.
    scripting::SetServiceStopAction(nullptr);
    EXPECT_EQ(m_host.Eval("Utilities.PellionStop()"), "ERR: The service cannot be stopped from the console.");

    scripting::SetServiceStopAction([&] { ++stops; });
    // Read-only rights are refused before the action runs, as stops staying 0 shows.
    EXPECT_EQ(m_host.Eval("Utilities.PellionStop()", platform::kRightsReadOnly),
              "ERR: Access denied: this account may not change the configuration.");
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(m_host.Run("Utilities.PellionStop\nOut.Write \"asked\"", platform::kRightsFullAccess), "asked");
    EXPECT_EQ(stops, 1);
    // The action holds a reference to the local stops, so it is cleared before stops goes out of
    // scope.
    scripting::SetServiceStopAction(nullptr);
}

} // namespace
