/*
 * Runs the whole assistant against a scratch installation and a scripted dialog that records what
 * was shown, asked and reported. Covered are the Tasks page rules, the scan and its grouping, a
 * missing inventory, a save with the service stopped and restarted, failures that leave files and
 * service untouched, and replacing monitors only after consent and a backup. Every run passes
 * kFastWait as the service wait.
 */
#include "ToolTestSupport.h"
#include "platform/Clock.h"
#include "platform/IniDocument.h"
#include "tools/setupassistant/SetupAssistant.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace setupassistant;
using toolstest::ReadText;
using toolstest::WriteText;

namespace {

// Services.Ini as the installer leaves it: three sections, each with Enabled and DSN, in CRLF
// lines. A file without the [History] section makes the run fail as invalid database support. The
// History DSN must survive a save unchanged.
constexpr const char* kInstallerSettings = "[EventLogConsolidation]\r\nEnabled=1\r\nDSN=PDP1:x\r\n"
                                           "[History]\r\nEnabled=1\r\nDSN=PDP1:y\r\n"
                                           "[SysLogConsolidation]\r\nEnabled=1\r\nDSN=PDP1:z\r\n";

// The smallest page that proceeds: net send checked, the default Computer destination, and its
// field filled.
TasksPage NetSendPage()
{
    TasksPage page;
    page.netSendChecked = true;
    page.netSendComputer = "ADMINPC";
    return page;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Each test gets its own installation folder and dialog, so files, service state and recorded
// answers never carry over.
class SetupAssistantTest : public ::testing::Test
{
protected:
    void WriteInventory(const std::string& text) { WriteText(m_installation.File("Inventory.ini"), text); }

    toolstest::TestInstallation m_installation;
    toolstest::ScriptedDialog m_dialog;
};

} // namespace

TEST(TasksPage_, ProceedsOnlyWithACompleteNotificationMethod)
{
    TasksPage mail;
    mail.mailChecked = true;
    mail.mailServer = "mail";
    mail.accountName = "alerts";
    mail.password = "pw";
    mail.sendTo = "admin@example";

    TasksPage incompleteMail = mail;
    incompleteMail.password.clear();
    TasksPage userSelectedComputerFilled = NetSendPage();
    userSelectedComputerFilled.selected = NetSendDestination::User;
    TasksPage uncheckedMail = mail;
    uncheckedMail.mailChecked = false;
    TasksPage both = mail;
    both.netSendChecked = true;
    both.selected = NetSendDestination::User;
    both.netSendUser = "jdoe";

    // The "empty field of the selected button" row fills the computer but selects User, so the
    // empty user field counts and the page stays. The "mail only, No" row shows that mail alone
    // asks one question, and a No keeps the page without any message.
    const struct
    {
        const char* name;
        TasksPage page;
        bool answer;
        bool proceeds;
        bool useMail;
        bool useNetSend;
        const char* message;
    } rows[] = {
        {"nothing", TasksPage{}, true, false, false, false,
         "You must introduce at least one method of notification"},
        {"incomplete mail", incompleteMail, true, false, false, false,
         "You must introduce at least one method of notification"},
        {"empty field of the selected button", userSelectedComputerFilled, true, false, false, false,
         "You must introduce at least one method of notification"},
        {"unchecked box", uncheckedMail, true, false, false, false,
         "You must introduce at least one method of notification"},
        {"mail only, No", mail, false, false, true, false, ""},
        {"mail only, Yes", mail, true, true, true, false, ""},
        {"net send only", NetSendPage(), true, true, false, true, ""},
        {"both", both, true, true, true, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The constructor argument is the answer the dialog gives to each question.
        toolstest::ScriptedDialog dialog(row.answer);
        NotificationSettings settings;
        EXPECT_EQ(ApplyTasksPage(row.page, dialog, settings), row.proceeds);
        EXPECT_EQ(dialog.messages.empty() ? "" : dialog.messages[0], std::string(row.message));
        // Rows refused with a message leave the settings unchecked.
        if (*row.message)
            continue;
        EXPECT_EQ(settings.useMail, row.useMail);
        EXPECT_EQ(settings.useNetSend, row.useNetSend);
        // Only mail without net send asks a question; every other proceeding row asks none.
        EXPECT_EQ(dialog.questions.size(), row.useMail && !row.useNetSend ? 1u : 0u);
    }
}

TEST_F(SetupAssistantTest, ScanShowsEveryComputerAndWhatWasDetected)
{
    // Computers come from the section names, in file order. NOLIST has no Services key but is
    // still a computer. MULTI lists two SQL Server services, so that product is reported twice.
    WriteInventory("[EXCH1]\nServices=MSExchangeSA,MSExchangeIS\n"
                   "[MULTI]\nServices=MSSQLSERVER,MSSQLSERVERADHELPER,IISADMIN,isactrl\n"
                   "[PLAIN]\nServices=Spooler\n"
                   "[NOLIST]\n");
    std::vector<ScannedComputer> computers;
    ASSERT_EQ(ScanNetwork(m_installation.Folder(), m_dialog, computers), ScanResult::Scanned);
    EXPECT_EQ(m_dialog.shown,
              (std::vector<std::string>{
                  "Scanning computers in your network:",
                  "EXCH1\r\n\t...detected Microsoft Exchange Server",
                  "MULTI\r\n\t...detected Microsoft SQL Server\r\n\t...detected Microsoft SQL Server"
                  "\r\n\t...detected Microsoft IIS Server\r\n\t...detected Microsoft ISA Server",
                  "PLAIN",
                  "NOLIST",
              }));
    ASSERT_EQ(computers.size(), 4u);
    EXPECT_TRUE(computers[0].exchange && !computers[0].sqlServer);
    EXPECT_TRUE(computers[1].sqlServer && computers[1].iis && computers[1].isa && !computers[1].exchange);
    EXPECT_FALSE(computers[2].AnyProduct());
    EXPECT_FALSE(computers[3].AnyProduct());

    // A computer with several products is in several groups; its event-log pairs once.
    PresetNumbering numbering;
    NotificationSettings settings;
    settings.useNetSend = true;
    settings.netSendComputer = "ADMINPC";
    // MULTI appears in three groups. The event-log list holds only computers with a product, EXCH1
    // and MULTI, each once.
    const ServerLists lists = BuildServerLists(computers, settings, numbering);
    EXPECT_EQ(lists.sqlServer.size(), 1u);
    EXPECT_EQ(lists.iis.size(), 1u);
    EXPECT_EQ(lists.isa.size(), 1u);
    EXPECT_EQ(lists.eventLog, (std::vector<std::string>{"EXCH1", "MULTI"}));
}

TEST_F(SetupAssistantTest, WithoutAnInventoryTheNetworkIsUnavailable)
{
    // The service is registered but Inventory.ini is missing. The run exits 1 with two messages,
    // the missing-file reason first and then the scan error.
    m_installation.RegisterService();
    EXPECT_EQ(RunSetupAssistant(NetSendPage(), m_dialog, toolstest::kFastWait), 1);
    EXPECT_TRUE(Contains(m_dialog.shown, "Error! Network unavailable!"));
    ASSERT_EQ(m_dialog.messages.size(), 2u);
    EXPECT_NE(m_dialog.messages[0].find(m_installation.File("Inventory.ini") + " does not exist"),
              std::string::npos)
        << m_dialog.messages[0];
    EXPECT_EQ(m_dialog.messages[1], "ERROR: Could not scan the network!");

    // An inventory whose only section is [Inventory] yields no computers. The run stops with that
    // single error, and the configuration file reads back empty.
    WriteInventory("[Inventory]\nPorts=1\n");
    m_dialog.messages.clear();
    EXPECT_EQ(RunSetupAssistant(NetSendPage(), m_dialog, toolstest::kFastWait), 1);
    EXPECT_EQ(m_dialog.messages,
              (std::vector<std::string>{"ERROR: Could not detect any computers in the network!"}));
    EXPECT_EQ(ReadText(m_installation.File("PellionProService.ini")), "");
}

TEST_F(SetupAssistantTest, SavesWhileTheServiceIsStoppedAndStartsItAgain)
{
    // The save reads the clock, so it is fixed before the run and released after it. LastTime0
    // must then hold exactly 1700000000.
    platform::ManualClock clock;
    clock.Set(std::chrono::system_clock::from_time_t(1700000000));
    platform::SetClock(&clock);
    WriteInventory("[EXCH1]\nServices=MSExchangeSA\n[SQL1]\nServices=MSSQLSERVER\n");
    WriteText(m_installation.File("Services.Ini"), kInstallerSettings);
    // The old file's group must be gone after the save, since the whole file is rewritten.
    WriteText(m_installation.File("PellionProService.ini"), "[Monitors]\nGroup9Name=old\n");
    m_installation.RegisterService();
    m_installation.StartService();

    EXPECT_EQ(RunSetupAssistant(NetSendPage(), m_dialog, toolstest::kFastWait), 0);
    platform::SetClock(nullptr);
    EXPECT_TRUE(m_dialog.messages.empty()) << m_dialog.messages[0];
    EXPECT_TRUE(Contains(m_dialog.questions, tools::kStopQuestion));
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);
    EXPECT_TRUE(Contains(m_dialog.shown, "    Application EventLog on SQL1"));
    EXPECT_TRUE(Contains(m_dialog.shown, "      OnTRUE: Net Send Alert"));

    const std::string configuration = ReadText(m_installation.File("PellionProService.ini"));
    EXPECT_EQ(configuration.find("Group9Name"), std::string::npos) << "the file is replaced whole";
    // SQL1 lands in group 1, after the Exchange group, matching the page order.
    EXPECT_NE(configuration.find("Group1Computer0Name=SQL1\r\n"), std::string::npos);
    platform::IniDocument settings;
    settings.Parse(ReadText(m_installation.File("Services.Ini")));
    EXPECT_EQ(*settings.Find("EventLogConsolidation", "Computer3"), "SQL1");
    EXPECT_EQ(*settings.Find("EventLogConsolidation", "LastTime0"), "1700000000");
    // Only the event-log section is rewritten; the History DSN stays as the installer wrote it.
    EXPECT_EQ(*settings.Find("History", "DSN"), "PDP1:y");
}

TEST_F(SetupAssistantTest, SaveFailuresLeaveTheFilesAndTheServiceAsTheyWere)
{
    // Without a registered service the run stops with one error before asking anything.
    WriteInventory("[EXCH1]\nServices=MSExchangeSA\n");
    // No service registered.
    EXPECT_EQ(RunSetupAssistant(NetSendPage(), m_dialog, toolstest::kFastWait), 1);
    ASSERT_EQ(m_dialog.messages.size(), 1u);
    EXPECT_TRUE(
        m_dialog.messages[0].starts_with("ERROR: Could not open Pellion Pro Service! It is not registered"));

    // No database settings yet: found before anything stops; nothing is written.
    m_installation.RegisterService();
    m_installation.StartService();
    toolstest::ScriptedDialog accept;
    EXPECT_EQ(RunSetupAssistant(NetSendPage(), accept, toolstest::kFastWait), 1);
    ASSERT_EQ(accept.messages.size(), 1u);
    EXPECT_TRUE(accept.messages[0].starts_with("ERROR: Invalid database support!")) << accept.messages[0];
    EXPECT_NE(accept.messages[0].find("Services.Ini has no [History] section"), std::string::npos);
    EXPECT_FALSE(Contains(accept.questions, tools::kStopQuestion));
    EXPECT_FALSE(std::filesystem::exists(m_installation.File("PellionProService.ini")));
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);

    // Declining the stop writes nothing.
    WriteText(m_installation.File("Services.Ini"), kInstallerSettings);
    toolstest::ScriptedDialog decline;
    // The answers are taken in order; the third, a No, answers the question to stop the service.
    decline.answers = {true, true, false};
    EXPECT_EQ(RunSetupAssistant(NetSendPage(), decline, toolstest::kFastWait), 1);
    EXPECT_EQ(decline.messages,
              (std::vector<std::string>{
                  "Nothing was changed: Pellion Pro Service keeps running (the answer was No)."}));
    EXPECT_FALSE(std::filesystem::exists(m_installation.File("PellionProService.ini")));
    EXPECT_EQ(ReadText(m_installation.File("Services.Ini")), kInstallerSettings);
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);
}

TEST_F(SetupAssistantTest, MonitorsAreReplacedOnlyWhenTheAdministratorSaysSoAndAfterABackup)
{
    // Two Monitor<n> prefixes make two monitors; the FiltersItem key adds none to the count.
    const std::string configuration =
        "[Monitors]\r\nGroup0Name=Mine\r\nGroup0Computer0Name=WEB\r\n"
        "Group0Computer0Monitor0TimerValue=60\r\nGroup0Computer0Monitor1TimerValue=60\r\n"
        "Group0Computer0Monitor1FiltersItem0Name=x\r\n";
    EXPECT_EQ(CountMonitors(configuration), 2);
    WriteText(m_installation.File("PellionProService.ini"), configuration);
    WriteText(m_installation.File("Services.Ini"), kInstallerSettings);
    WriteInventory("[WEB]\nServices=sshd,nginx\n");
    m_installation.RegisterService();
    m_installation.StartService();

    const struct
    {
        const char* name;
        Replace replace;
        bool answer;
        bool replaced;
    } rows[] = {
        {"--yes without --replace", Replace::Refuse, true, false},
        {"asked, No", Replace::Ask, false, false},
        {"--replace", Replace::Yes, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        toolstest::ScriptedDialog dialog;
        // The third answer is the replace question in the Ask row; the other rows keep the default
        // answers.
        dialog.answers = {true, true, row.answer};
        AssistantOptions options;
        options.replace = row.replace;
        EXPECT_EQ(RunSetupAssistant(NetSendPage(), dialog, toolstest::kFastWait, options),
                  row.replaced ? 0 : 1);
        const std::string text = ReadText(m_installation.File("PellionProService.ini"));
        EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);
        if (!row.replaced) {
            ASSERT_FALSE(dialog.messages.empty());
            const std::string said =
                row.replace == Replace::Ask ? dialog.questions.back() : dialog.messages[0];
            EXPECT_NE(said.find("replaces the 2 monitor(s)"), std::string::npos) << said;
            EXPECT_EQ(text, configuration);
            continue;
        }
        EXPECT_EQ(text.find("Mine"), std::string::npos);
        // The backup holds the replaced file byte for byte, private to its owner.
        const std::string backups = m_installation.File("Backups");
        ASSERT_TRUE(std::filesystem::is_directory(backups));
        // The first entry under Backups is taken as the backup folder.
        const auto folder = std::filesystem::directory_iterator(backups)->path();
        // Masking with perms::all leaves the permission bits, which must be owner read, write and
        // execute only.
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        EXPECT_EQ(ReadText((folder / "PellionProService.ini").string()), configuration);
        EXPECT_EQ(ReadText((folder / "Services.Ini").string()), kInstallerSettings);
        EXPECT_TRUE(Contains(dialog.shown, "The settings files were backed up to " + folder.string()));
    }
}
