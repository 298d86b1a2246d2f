// What the administration programs write, read by the service's own code: the configuration file
// of the setup assistant loaded into the configuration tree with the real plug-ins, the database
// settings of the installer (with the assistant's event-log pairs) loaded into the components, and
// the accounts file of the configuration utility used to log in.

#include "EVConsolidation.h"
#include "SysLogConsolidation.h"
#include "ToolTestSupport.h"
#include "core/HistoryThread.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/DataProtection.h"
#include "platform/Profile.h"
#include "service/DatabaseSettings.h"
#include "service/MainThread.h"
#include "service/ServiceFiles.h"
#include "support/TestInstallation.h"
#include "tools/config/ConfigUtility.h"
#include "tools/dbinstaller/DbInstaller.h"
#include "tools/setupassistant/SetupAssistant.h"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>

using toolstest::ReadText;
using toolstest::WriteText;

namespace {

// Loading a configuration starts its enabled monitors, and the presets name other computers: the
// program runs in a network of its own, so nothing they try can leave the machine.
bool g_isolated = false;

class PrivateNetwork : public testing::Environment
{
public:
    void SetUp() override { g_isolated = unshare(CLONE_NEWNET) == 0; }
};
[[maybe_unused]] testing::Environment* const g_privateNetwork =
    testing::AddGlobalTestEnvironment(new PrivateNetwork);

// Two computers, Exchange on one and SQL Server on the other; mail and net send chosen.
setupassistant::TasksPage MailAndNetSend()
{
    setupassistant::TasksPage page;
    page.mailChecked = true;
    page.mailServer = "mail.example.com";
    page.accountName = "alerts";
    page.password = "Secr3t";
    page.sendTo = "admin@example.com";
    page.replyAddress = "noreply@example.com";
    page.netSendChecked = true;
    page.netSendComputer = "ADMINPC";
    return page;
}

// The presets the assistant builds for the scanned computers, in the assistant's own way.
setupassistant::ServerLists Presets(const std::vector<setupassistant::ScannedComputer>& computers,
                                    const setupassistant::TasksPage& page)
{
    toolstest::ScriptedDialog dialog;
    setupassistant::NotificationSettings settings;
    EXPECT_TRUE(setupassistant::ApplyTasksPage(page, dialog, settings));
    setupassistant::PresetNumbering numbering;
    return setupassistant::BuildServerLists(computers, settings, numbering);
}

std::vector<setupassistant::ScannedComputer> TwoServers()
{
    std::vector<setupassistant::ScannedComputer> computers(2);
    computers[0].name = "EXCH1";
    computers[0].exchange = true;
    computers[1].name = "SQL1";
    computers[1].sqlServer = true;
    return computers;
}

// A value as the loaded object holds it: the empty marker reads as an empty text, and the mail
// task keeps its password protected from the moment it is loaded.
std::string Loaded(const CProperties& bag, const std::string& name)
{
    std::string value = bag.GetStringValue(name);
    if (name == "Password" && platform::IsProtected(value)) {
        std::string clear;
        EXPECT_TRUE(platform::Unprotect(value, clear)) << value;
        return clear;
    }
    return value;
}

// A stored value as the profile functions read it back: without blanks around it.
std::string Expected(const std::string& value)
{
    if (value == "# # #")
        return {};
    const auto first = value.find_first_not_of(" \t");
    return first == std::string::npos ? std::string()
                                      : value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// Every value of a preset record (from the given positions on) is in the bag, with its type.
void ExpectValues(const setupassistant::PresetObject& preset, const CProperties& bag,
                  std::size_t firstBool = 0, std::size_t firstLong = 0)
{
    for (std::size_t i = firstBool; i < preset.bools.size(); ++i) {
        const auto& [name, value] = preset.bools[i];
        BOOL loaded = -1;
        EXPECT_TRUE(bag.GetBoolProperty(name, loaded)) << name;
        EXPECT_EQ(loaded, value) << name;
    }
    for (std::size_t i = firstLong; i < preset.longs.size(); ++i) {
        const auto& [name, value] = preset.longs[i];
        LONG loaded = -1;
        EXPECT_TRUE(bag.GetLongProperty(name, loaded)) << name;
        EXPECT_EQ(loaded, value) << name;
    }
    for (const auto& [name, value] : preset.doubles)
        EXPECT_DOUBLE_EQ(bag.GetDoubleValue(name), value) << name;
    for (const auto& [name, value] : preset.strings) {
        std::string loaded;
        EXPECT_TRUE(bag.GetStringProperty(name, loaded)) << name;
        EXPECT_EQ(Loaded(bag, name), Expected(value)) << name;
    }
}

class ServiceReadBackTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { TestInstallation::Get().BindComponents(); }

    ServiceReadBackTest()
    {
        // The plug-ins the presets name, where the service looks for them.
        const struct
        {
            const char* built;
            const char* folder;
        } plugins[] = {{SERVICES_PLUGIN_PATH, "Monitors"},
                       {NETSEND_PLUGIN_PATH, "Tasks"},
                       {SENDMAIL_PLUGIN_PATH, "Tasks"}};
        for (const auto& plugin : plugins) {
            const std::filesystem::path built(plugin.built);
            const std::filesystem::path folder =
                std::filesystem::path(m_installation.Folder()) / plugin.folder;
            std::filesystem::create_directories(folder);
            std::filesystem::copy_file(built, folder / built.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        setenv("PELLION_ADMIN_PASSWORD", "admin-secret", 1);
        ClearComponents();
    }
    ~ServiceReadBackTest() override
    {
        unsetenv("PELLION_ADMIN_PASSWORD");
        ClearComponents();
    }

    static void ClearComponents()
    {
        EVConsolidation.SetEnableEVConsolidation(FALSE);
        iHistory.SetEnableHistory(FALSE);
        SysLogConsolidation.SetEnableSysLogConsolidation(FALSE);
        EVConsolidation.SetEVConsolidationDSN("");
        iHistory.SetHistoryDSN("");
        SysLogConsolidation.SetSysLogConsolidationDSN("");
        EVConsolidation.ClearArrays();
    }

    service::ServiceFiles Files() const { return service::ServiceFiles::InFolder(m_installation.Folder()); }

    // The whole tree against the presets: groups in order, their computers, each computer's
    // monitors with their filter items and the tasks of their three lists.
    static void ExpectTree(CMainThread& tree, const setupassistant::ServerLists& lists)
    {
        const auto& groups = setupassistant::LogicalGroups();
        ASSERT_EQ(tree.GetLogicalGroupCount(), static_cast<LONG>(groups.size()));
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const std::string group = groups[g].name;
            SCOPED_TRACE(group);
            CProperties bag;
            ASSERT_TRUE(tree.GetLogicalGroupProperties(static_cast<LONG>(g), bag));
            EXPECT_EQ(bag.GetStringValue("Name"), group);
            const std::vector<setupassistant::Server>& servers = lists.*groups[g].servers;
            ASSERT_EQ(tree.GetLogicalGroupSize(group), static_cast<LONG>(servers.size()));
            for (std::size_t c = 0; c < servers.size(); ++c) {
                const setupassistant::Server& server = servers[c];
                ASSERT_TRUE(tree.GetComputerProperties(group, static_cast<LONG>(c), bag));
                EXPECT_EQ(bag.GetStringValue("Name"), server.name);
                ASSERT_EQ(tree.GetComputerSize(group, server.name),
                          static_cast<LONG>(server.monitors.size()));
                for (std::size_t m = 0; m < server.monitors.size(); ++m)
                    ExpectMonitor(tree, group, server.name, static_cast<LONG>(m), server.monitors[m]);
            }
        }
    }

    static void ExpectMonitor(CMainThread& tree, const std::string& group, const std::string& computer,
                              LONG index, const setupassistant::PresetMonitor& preset)
    {
        const std::string monitor = preset.String("Name");
        SCOPED_TRACE(computer + ": " + monitor);
        CProperties bag;
        ASSERT_TRUE(tree.GetFilterGroup(group, computer, index, bag));
        EXPECT_EQ(bag.GetStringValue("Name"), monitor);
        // The first two BOOL values and the first LONG value belong to the monitor itself.
        EXPECT_EQ(tree.IsMonitorScheduled(group, computer, index), preset.bools.at(0).second);
        EXPECT_EQ(tree.GetMonitorPending(group, computer, monitor), preset.bools.at(1).second);
        EXPECT_EQ(tree.GetMonitorTimer(group, computer, index), preset.longs.at(0).second);
        ExpectValues(preset, bag, 2, 1);

        ASSERT_EQ(tree.GetFilterGroupSize(group, computer, monitor),
                  static_cast<LONG>(preset.filters.size()));
        for (std::size_t i = 0; i < preset.filters.size(); ++i) {
            SCOPED_TRACE(preset.filters[i].String("Name"));
            ASSERT_TRUE(tree.GetFilterItem(group, computer, monitor, static_cast<LONG>(i), bag));
            ExpectValues(preset.filters[i], bag);
        }

        const struct
        {
            const char* forWhat;
            const std::vector<setupassistant::PresetObject>* tasks;
            LONG uidOffset;
        } lists[] = {{"OnTrue", &preset.trueTasks, 1},
                     {"OnFalse", &preset.falseTasks, 2},
                     {"OnError", &preset.errorTasks, 3}};
        for (const auto& list : lists) {
            SCOPED_TRACE(list.forWhat);
            ASSERT_TRUE(tree.GetTaskGroup(group, computer, monitor, list.forWhat, bag));
            EXPECT_EQ(bag.GetStringValue("Name"), "Pellion Object Interface");
            EXPECT_EQ(bag.GetStringValue("Operator"), "AND");
            EXPECT_EQ(bag.GetLongValue("UID"), preset.Long("UID") + list.uidOffset);
            ASSERT_EQ(tree.GetTaskGroupSize(group, computer, monitor, list.forWhat),
                      static_cast<LONG>(list.tasks->size()));
            for (std::size_t t = 0; t < list.tasks->size(); ++t) {
                SCOPED_TRACE((*list.tasks)[t].String("Name"));
                ASSERT_TRUE(
                    tree.GetTaskItem(group, computer, monitor, list.forWhat, static_cast<LONG>(t), bag));
                ExpectValues((*list.tasks)[t], bag);
            }
        }
    }

    toolstest::TestInstallation m_installation;
};

} // namespace

TEST_F(ServiceReadBackTest, TheReviewedConfigurationLoadsWithEveryPresetObject)
{
    if (!g_isolated)
        GTEST_SKIP() << "needs a network namespace of its own (root)";
    // The reviewed file, moved into this installation.
    std::string text = ReadText(PELLION_TEST_DATA "/two-servers.ini");
    ASSERT_FALSE(text.empty());
    for (std::size_t at; (at = text.find("/opt/pellion")) != std::string::npos;)
        text.replace(at, 12, m_installation.Folder());
    WriteText(Files().configurationFile, text);

    CMainThread tree(Files());
    ASSERT_TRUE(tree.LoadSettings());
    EXPECT_EQ(tree.GetApplicationPath(), m_installation.Folder());
    ExpectTree(tree, Presets(TwoServers(), MailAndNetSend()));
}

TEST_F(ServiceReadBackTest, WhatTheInstallerAndTheAssistantWriteIsWhatTheServiceLoads)
{
    if (!g_isolated)
        GTEST_SKIP() << "needs a network namespace of its own (root)";
    m_installation.RegisterService();
    m_installation.StartService();

    // The database installer first (a server that has the database already), ...
    dbinstaller::InstallerFields fields;
    fields.kind = dbinstaller::DatabaseKind::SqlServer;
    fields.sqlServer = "db.example.com,1433";
    fields.sqlUser = "pellion";
    fields.sqlPassword = fields.sqlConfirm = "S3cret pass=word!";
    struct ExistingDatabase final : dbinstaller::DatabaseSession
    {
        bool Open(const std::string&) override { return true; }
        bool Execute(const std::string& statement) override { return statement.rfind("CREATE", 0) != 0; }
        std::string LastError() const override { return "[SQL Server]Database 'PellionPro' already exists."; }
    };
    toolstest::ScriptedDialog installerDialog;
    ASSERT_EQ(dbinstaller::RunInstaller(
                  fields, installerDialog, [] { return std::make_unique<ExistingDatabase>(); },
                  toolstest::kFastWait),
              0);
    EXPECT_EQ(installerDialog.messages,
              (std::vector<std::string>{"Using existing database. Its tables are all there."}));

    // ... then the setup assistant over an inventory whose reply address is left empty.
    platform::ManualClock clock;
    clock.Set(std::chrono::system_clock::from_time_t(1700000000));
    platform::SetClock(&clock);
    WriteText(m_installation.File("Inventory.ini"),
              "[EXCH1]\nServices=MSExchangeSA\n[SQL1]\nServices=MSSQLSERVER\n");
    setupassistant::TasksPage page = MailAndNetSend();
    page.replyAddress.clear();
    toolstest::ScriptedDialog assistantDialog;
    const int assistant = setupassistant::RunSetupAssistant(page, assistantDialog, toolstest::kFastWait);
    platform::SetClock(nullptr);
    ASSERT_EQ(assistant, 0) << (assistantDialog.messages.empty() ? "" : assistantDialog.messages[0]);

    // The service starts: its tree, ...
    CMainThread tree(Files());
    ASSERT_TRUE(tree.LoadSettings());
    ExpectTree(tree, Presets(TwoServers(), page));

    // ... its database services with the installer's connection strings, ...
    const dbinstaller::ConnectionStrings written =
        dbinstaller::BuildConnectionStrings(fields, m_installation.Folder());
    std::string history;
    iHistory.GetHistoryDSN(history);
    EXPECT_EQ(EVConsolidation.GetDSN(), written.eventLog);
    EXPECT_EQ(history, written.history);
    EXPECT_EQ(SysLogConsolidation.GetDSN(), written.sysLog);
    EXPECT_TRUE(EVConsolidation.IsEnableEVConsolidation() && iHistory.IsEnabledHistory() &&
                SysLogConsolidation.IsEnableSysLogConsolidation());
    FillDatabaseDriverList();
    CDatabaseSettings settings;
    ASSERT_TRUE(settings.ParseConnectionString(history));
    const std::array<std::pair<const char*, std::string>, 4> keywords = {{{"SERVER", fields.sqlServer},
                                                                          {"DATABASE", "PellionPro"},
                                                                          {"UID", fields.sqlUser},
                                                                          {"PWD", fields.sqlPassword}}};
    for (const auto& [keyword, value] : keywords) {
        std::string loaded;
        settings.GetKeyword(keyword, loaded);
        EXPECT_EQ(loaded, value) << keyword;
    }

    // ... and the event-log pairs of both computers.
    const std::vector<std::array<std::string, 2>> expected = {
        {"EXCH1", "Application"}, {"EXCH1", "System"}, {"SQL1", "Application"}, {"SQL1", "System"}};
    ASSERT_EQ(EVConsolidation.GetElementCount(), static_cast<LONG>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::string computer, log;
        DWORD lastTime = 0, lastId = 1;
        ASSERT_TRUE(EVConsolidation.GetElement(static_cast<LONG>(i), computer, log, lastTime, lastId));
        EXPECT_EQ((std::array<std::string, 2>{computer, log}), expected[i]);
        EXPECT_EQ(lastTime, 1700000000u);
        EXPECT_EQ(lastId, 0u);
    }

    // The service stops (rewriting its files), a third computer is added, and it starts again:
    // the earlier pairs keep their read positions and the new ones follow.
    ASSERT_TRUE(tree.SaveSettings());
    const std::string servicesFile = Files().servicesFile;
    ASSERT_TRUE(platform::WriteProfileValue(servicesFile, "EventLogConsolidation", "LastID0", "42"));
    ASSERT_TRUE(platform::FlushProfile(servicesFile));
    WriteText(m_installation.File("Inventory.ini"),
              "[EXCH1]\nServices=MSExchangeSA\n[SQL1]\nServices=MSSQLSERVER\n[WEB1]\nServices=IISADMIN\n");
    toolstest::ScriptedDialog again;
    ASSERT_EQ(setupassistant::RunSetupAssistant(page, again, toolstest::kFastWait), 0);
    ClearComponents();
    CMainThread restarted(Files());
    ASSERT_TRUE(restarted.LoadSettings());
    ASSERT_EQ(EVConsolidation.GetElementCount(), 6);
    std::string computer, log;
    DWORD lastTime = 0, lastId = 0;
    ASSERT_TRUE(EVConsolidation.GetElement(0, computer, log, lastTime, lastId));
    EXPECT_EQ(lastId, 42u);
    ASSERT_TRUE(EVConsolidation.GetElement(5, computer, log, lastTime, lastId));
    EXPECT_EQ(computer + "/" + log, "WEB1/System");
    EXPECT_EQ(restarted.GetLogicalGroupSize("Microsoft IIS Servers"), 1);
}
