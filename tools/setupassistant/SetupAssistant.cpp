#include "tools/setupassistant/SetupAssistant.h"

#include "platform/LocalTime.h"
#include "tools/common/SettingsFiles.h"
#include "tools/setupassistant/EventLogPairs.h"

#include <cerrno>
#include <cstdio>

namespace setupassistant {

namespace {

constexpr const char* kWelcome = "Welcome to the Pellion Pro Setup Assistant.\n"
                                 "It scans your network for servers, shows the monitors it will create for them "
                                 "and writes a first configuration.\nContinue?";
constexpr const char* kFinish = "The assistant will now stop Pellion Pro Service if it runs, write the new "
                                "configuration and start the service again.\nContinue?";

struct ProductPage
{
    Product product;
    bool ScannedComputer::*flag;
    std::vector<Server> ServerLists::*servers;
    const char* title;
};

const ProductPage kPages[] = {
    {Product::Exchange, &ScannedComputer::exchange, &ServerLists::exchange, "Microsoft Exchange Servers"},
    {Product::SqlServer, &ScannedComputer::sqlServer, &ServerLists::sqlServer, "Microsoft SQL Servers"},
    {Product::Iis, &ScannedComputer::iis, &ServerLists::iis, "Microsoft IIS Servers"},
    {Product::Isa, &ScannedComputer::isa, &ServerLists::isa, "Microsoft ISA Servers"},
};

// A tree line: two blanks per level.
void Node(tools::Dialog& dialog, int level, const std::string& text)
{
    dialog.Show(std::string(static_cast<size_t>(level) * 2, ' ') + text);
}

void Properties(tools::Dialog& dialog, int level, const PresetObject& object)
{
    for (const auto& [name, value] : object.bools)
        Node(dialog, level, name + (value ? ": TRUE" : ": FALSE"));
    for (const auto& [name, value] : object.longs)
        Node(dialog, level, name + ": " + std::to_string(value));
    for (const auto& [name, value] : object.doubles)
        Node(dialog, level, name + ": " + std::to_string(value));
    for (size_t i = 1; i < object.strings.size(); ++i) {
        const auto& [name, value] = object.strings[i];
        // Shown on screen: a password stays hidden.
        Node(dialog, level, name + ": " + (name == "Password" && !value.empty() ? std::string("********") : value));
    }
}

} // namespace

bool ApplyTasksPage(const TasksPage& page, tools::Dialog& dialog, NotificationSettings& settings)
{
    settings = NotificationSettings{};
    if (page.mailChecked && !page.mailServer.empty() && !page.accountName.empty() && !page.password.empty() &&
        !page.sendTo.empty()) {
        settings.mailServer = page.mailServer;
        settings.accountName = page.accountName;
        settings.password = page.password;
        settings.sendTo = page.sendTo;
        settings.replyAddress = page.replyAddress;
        settings.useMail = true;
    }
    if (page.netSendChecked) {
        if (page.selected == NetSendDestination::Computer && !page.netSendComputer.empty()) {
            settings.netSendComputer = page.netSendComputer;
            settings.destinationKind = NetSendDestination::Computer;
            settings.useNetSend = true;
        } else if (page.selected == NetSendDestination::User && !page.netSendUser.empty()) {
            settings.netSendUser = page.netSendUser;
            settings.destinationKind = NetSendDestination::User;
            settings.useNetSend = true;
        }
    }
    if (!settings.useMail && !settings.useNetSend) {
        dialog.Message("You must introduce at least one method of notification");
        return false;
    }
    if (settings.useMail && !settings.useNetSend &&
        !dialog.Ask("You will not receive Exchange Server notifications unless you complete the Net Send fields! "
                    "\n\n\t\t\t      Continue?"))
        return false;
    return true;
}

ServerLists BuildServerLists(const std::vector<ScannedComputer>& computers, const NotificationSettings& settings,
                             PresetNumbering& numbering)
{
    ServerLists lists;
    for (const auto& page : kPages) {
        for (const auto& computer : computers) {
            if (computer.*page.flag)
                (lists.*page.servers)
                    .push_back({computer.name, BuildPresets(page.product, computer.name, settings, numbering)});
        }
    }
    for (const auto& computer : computers) {
        if (computer.AnyProduct())
            lists.eventLog.push_back(computer.name);
    }
    return lists;
}

void ShowPages(const ServerLists& lists, tools::Dialog& dialog)
{
    static const char* const kTaskGroups[] = {"OnTRUE: ", "OnFALSE: ", "OnERROR: "};
    for (const auto& page : kPages) {
        dialog.Show("");
        dialog.Show(page.title);
        for (const auto& server : lists.*page.servers) {
            Node(dialog, 1, server.name);
            for (const auto& monitor : server.monitors) {
                Node(dialog, 2, monitor.String("Name"));
                for (const auto& filter : monitor.filters) {
                    Node(dialog, 3, filter.String("Name"));
                    Properties(dialog, 4, filter);
                }
                const std::vector<PresetObject>* groups[] = {&monitor.trueTasks, &monitor.falseTasks,
                                                             &monitor.errorTasks};
                for (size_t g = 0; g < std::size(groups); ++g) {
                    for (const auto& task : *groups[g]) {
                        Node(dialog, 3, kTaskGroups[g] + task.String("Name"));
                        Properties(dialog, 4, task);
                    }
                }
            }
        }
    }
    dialog.Show("");
    dialog.Show("Event log consolidation");
    for (const auto& computer : lists.eventLog) {
        Node(dialog, 1, computer);
        Node(dialog, 2, "Application EventLog on " + computer);
        Node(dialog, 2, "System EventLog on " + computer);
    }
}

SaveResult SaveConfiguration(const ServerLists& lists, tools::Dialog& dialog, const tools::ServiceWait& wait)
{
    std::string folder;
    std::string message;
    if (!tools::ReadInstallFolder(folder, message)) {
        dialog.Message(message);
        return SaveResult::NotWritten;
    }
    auto service = platform::ServiceManager::Open()->OpenService(tools::kServiceName);
    if (!service) {
        dialog.Message("ERROR: Could not open Pellion Pro Service!");
        return SaveResult::NotWritten;
    }
    // The service rewrites its configuration file when it stops: stop it before writing.
    switch (tools::StopServiceForChange(*service, dialog, wait)) {
    case tools::StopOutcome::WasStopped:
    case tools::StopOutcome::Stopped:
        break;
    case tools::StopOutcome::Declined:
    case tools::StopOutcome::Refused:
        dialog.Message("ERROR: Could not stop Pellion Pro Service!");
        return SaveResult::NotWritten;
    case tools::StopOutcome::TimedOut:
        dialog.Message(std::string("ERROR: Could not stop Pellion Pro Service!\n") + tools::kServiceWaitTimedOut);
        return SaveResult::NotWritten;
    }

    const std::string configurationPath = tools::SettingsFilePath(folder, tools::kConfigurationFile);
    std::string error;
    // The file may hold the mail account's password: a new one is readable by its owner only.
    if (!tools::WriteWholeFile(configurationPath, WriteConfiguration(folder, lists), error, 0600)) {
        dialog.Message("ERROR: Could not write " + configurationPath + ": " + error);
        return SaveResult::NotWritten;
    }

    const std::string servicesPath = tools::SettingsFilePath(folder, tools::kServicesFile);
    std::string settings;
    int readError = 0;
    if (!tools::ReadWholeFile(servicesPath, settings, error, &readError) && readError != ENOENT) {
        dialog.Message("ERROR: Could not read " + servicesPath + ": " + error);
        return SaveResult::ServicesNotUpdated;
    }
    const auto updated = InsertEventLogPairs(settings, lists.eventLog, platform::GetCurrentTime());
    if (!updated) {
        dialog.Message("ERROR: Invalid database support!\nPlease use the DbInstaller application to set the "
                       "database support\nfor Pellion Pro.");
        return SaveResult::ServicesNotUpdated;
    }
    if (!tools::WriteWholeFile(servicesPath, *updated, error)) {
        dialog.Message("ERROR: Could not write " + servicesPath + ": " + error);
        return SaveResult::ServicesNotUpdated;
    }

    switch (tools::StartServiceAndWait(*service, wait)) {
    case tools::StartOutcome::WasRunning:
    case tools::StartOutcome::Started:
        return SaveResult::Saved;
    case tools::StartOutcome::Refused:
        dialog.Message("ERROR: Could not start Pellion Pro Service!");
        return SaveResult::NotStarted;
    case tools::StartOutcome::TimedOut:
        dialog.Message(std::string("ERROR: Could not start Pellion Pro Service!\n") + tools::kServiceWaitTimedOut);
        return SaveResult::NotStarted;
    }
    return SaveResult::NotStarted;
}

int RunSetupAssistant(const TasksPage& page, tools::Dialog& dialog, const tools::ServiceWait& wait)
{
    if (!dialog.Ask(kWelcome))
        return 1;
    NotificationSettings settings;
    if (!ApplyTasksPage(page, dialog, settings))
        return 1;

    std::string folder;
    std::string message;
    if (!tools::ReadInstallFolder(folder, message)) {
        dialog.Message(message);
        return 1;
    }
    std::vector<ScannedComputer> computers;
    if (ScanNetwork(folder, dialog, computers) != ScanResult::Scanned) {
        dialog.Message("ERROR: Could not scan the network!");
        return 1;
    }
    if (computers.empty()) {
        dialog.Message("ERROR: Could not detect any computers in the network!");
        return 1;
    }

    PresetNumbering numbering;
    const ServerLists lists = BuildServerLists(computers, settings, numbering);
    ShowPages(lists, dialog);
    if (!dialog.Ask(kFinish))
        return 1;
    return SaveConfiguration(lists, dialog, wait) == SaveResult::Saved ? 0 : 1;
}

} // namespace setupassistant
