/*
 * Runs the setup assistant from its welcome question to a saved configuration. RunSetupAssistant
 * checks the install folder, repeats the tasks page until ApplyTasksPage accepts the notification
 * settings, scans the network, builds every server's presets with BuildServerLists from one shared
 * PresetNumbering, shows them as an indented tree with ShowPages, and hands them to
 * SaveConfiguration. The kPages table drives both building and showing the four product lists
 * through member pointers, so both keep its order. SaveConfiguration checks everything that can
 * fail while the service still runs, then stops it, reads the services file again, backs up,
 * writes both files and starts the service again.
 */
#include "tools/setupassistant/SetupAssistant.h"

#include "platform/AtomicFile.h"
#include "platform/IniDocument.h"
#include "platform/LocalTime.h"
#include "tools/common/SettingsFiles.h"
#include "tools/setupassistant/EventLogPairs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace setupassistant {

namespace {

constexpr const char* kWelcome =
    "Welcome to the Pellion Pro Setup Assistant.\n"
    "It scans your network for servers, shows the monitors it will create for them "
    "and writes a first configuration.\nContinue?";
constexpr const char* kFinish = "The assistant will now stop Pellion Pro Service if it runs, write the new "
                                "configuration and start the service again.\nContinue?";

// Member pointers let one loop read the matching product flag of a computer and fill the matching
// list of a ServerLists.
struct ProductPage
{
    Product product;
    bool ScannedComputer::*flag;
    std::vector<Server> ServerLists::*servers;
    const char* title;
};

// The row order is the order of building, numbering and showing: every Exchange server's presets
// get their UIDs before any SQL Server's.
const ProductPage kPages[] = {
    {Product::Exchange, &ScannedComputer::exchange, &ServerLists::exchange, "Microsoft Exchange Servers"},
    {Product::SqlServer, &ScannedComputer::sqlServer, &ServerLists::sqlServer, "Microsoft SQL Servers"},
    {Product::Iis, &ScannedComputer::iis, &ServerLists::iis, "Microsoft IIS Servers"},
    {Product::Isa, &ScannedComputer::isa, &ServerLists::isa, "Microsoft ISA Servers"},
};

// A tree line: two blanks per level.
void Node(tools::Dialog& dialog, int level, const std::string& text)
{
    // Level 3, for example, gives six leading blanks.
    dialog.Show(std::string(static_cast<size_t>(level) * 2, ' ') + text);
}

// Prints all bools, then all longs, doubles and strings, grouped by type rather than in the order
// they were added.
void Properties(tools::Dialog& dialog, int level, const PresetObject& object)
{
    for (const auto& [name, value] : object.bools)
        Node(dialog, level, name + (value ? ": TRUE" : ": FALSE"));
    for (const auto& [name, value] : object.longs)
        Node(dialog, level, name + ": " + std::to_string(value));
    // std::to_string on a double prints six decimals, so 2.5 shows as "2.500000".
    for (const auto& [name, value] : object.doubles)
        Node(dialog, level, name + ": " + std::to_string(value));
    // Index 0 of the strings is not printed here; each caller prints the object's "Name" on its
    // own line above these properties.
    for (size_t i = 1; i < object.strings.size(); ++i) {
        const auto& [name, value] = object.strings[i];
        // Shown on screen: a password stays hidden.
        Node(dialog, level,
             name + ": " + (name == "Password" && !value.empty() ? std::string("********") : value));
    }
}

} // namespace

// Rebuilds the settings from the page and returns false when the page must be filled again. Mail
// is used only when server, account, password and recipient are all given; the reply address may
// stay empty. Net send uses only the field of the selected destination: with User selected and
// only a computer name typed, net send stays off.
bool ApplyTasksPage(const TasksPage& page, tools::Dialog& dialog, NotificationSettings& settings)
{
    // Starts from defaults so nothing from a page rejected on an earlier pass is kept.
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
    // Mail without net send is accepted only if the user confirms; a "no" sends the page back like
    // an invalid one.
    if (settings.useMail && !settings.useNetSend &&
        !dialog.Ask(
            "You will not receive Exchange Server notifications unless you complete the Net Send fields! "
            "\n\n\t\t\t      Continue?"))
        return false;
    return true;
}

// Fills the lists product by product and then the Linux hosts, so the counter hands out UIDs in
// that order. A computer with two products appears in both lists with separate presets. With A
// running Exchange and IIS and B running neither: Exchange [A], IIS [A], linuxHosts [B], eventLog
// [A].
ServerLists BuildServerLists(const std::vector<ScannedComputer>& computers,
                             const NotificationSettings& settings, PresetNumbering& numbering)
{
    ServerLists lists;
    for (const auto& page : kPages) {
        for (const auto& computer : computers) {
            if (computer.*page.flag)
                (lists.*page.servers)
                    .push_back(
                        {computer.name, BuildPresets(page.product, computer.name, settings, numbering)});
        }
    }
    for (const auto& computer : computers) {
        if (!computer.AnyProduct())
            lists.linuxHosts.push_back({computer.name, BuildLinuxPresets(computer, settings, numbering)});
    }
    // Each computer with any of the four products is listed for event log consolidation, in scan
    // order.
    for (const auto& computer : computers) {
        if (computer.AnyProduct())
            lists.eventLog.push_back(computer.name);
    }
    return lists;
}

void ShowPages(const ServerLists& lists, tools::Dialog& dialog)
{
    // Indexed by g below, so the order must match groups: true, false, error.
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
    dialog.Show("Linux Servers");
    for (const auto& server : lists.linuxHosts) {
        Node(dialog, 1, server.name);
        for (const auto& monitor : server.monitors) {
            Node(dialog, 2, monitor.String("Name"));
            for (const auto& filter : monitor.filters) {
                Node(dialog, 3, filter.String("Name"));
                Properties(dialog, 4, filter);
            }
            // For Linux hosts only the OnFALSE tasks are shown.
            for (const auto& task : monitor.falseTasks) {
                Node(dialog, 3, "OnFALSE: " + task.String("Name"));
                Properties(dialog, 4, task);
            }
        }
    }
    dialog.Show("");
    dialog.Show("Event log consolidation");
    // Each listed computer shows its two consolidated logs, application and system.
    for (const auto& computer : lists.eventLog) {
        Node(dialog, 1, computer);
        Node(dialog, 2, "Application EventLog on " + computer);
        Node(dialog, 2, "System EventLog on " + computer);
    }
}

// Counts the distinct monitors in the [Monitors] section of INI text.
// "Group1Computer2Monitor3Name" and "Group1Computer2Monitor3Type" share the prefix
// "Group1Computer2Monitor3" and count once. "Group1ComputerXMonitor1" does not match, because no
// digit follows "Computer".
int CountMonitors(const std::string& configuration)
{
    platform::IniDocument document;
    document.Parse(configuration);
    std::set<std::string> monitors;
    for (const auto& [key, value] : document.Keys("Monitors")) {
        // "Group<g>Computer<c>Monitor<m>..." names one monitor by its first three numbers.
        size_t at = 0;
        bool matched = true;
        for (const char* part : {"Group", "Computer", "Monitor"}) {
            const size_t length = std::strlen(part);
            if (key.compare(at, length, part) != 0) {
                matched = false;
                break;
            }
            at += length;
            // digits == at means no digit follows the word; npos means the key ends in digits, so
            // at moves to the key's end.
            const size_t digits = key.find_first_not_of("0123456789", at);
            if (digits == at) {
                matched = false;
                break;
            }
            at = digits == std::string::npos ? key.size() : digits;
        }
        if (matched)
            monitors.insert(key.substr(0, at));
    }
    return static_cast<int>(monitors.size());
}

namespace {

// Sums the monitors of the lists that LogicalGroups names; this is the count the messages report
// as created.
int CountNewMonitors(const ServerLists& lists)
{
    int count = 0;
    for (const auto& group : LogicalGroups()) {
        for (const auto& server : lists.*group.servers)
            count += static_cast<int>(server.monitors.size());
    }
    return count;
}

} // namespace

SaveResult SaveConfiguration(const ServerLists& lists, tools::Dialog& dialog, const tools::ServiceWait& wait,
                             const AssistantOptions& options)
{
    std::string folder;
    std::string message;
    // Checked again here because the function can also be called on its own.
    if (!tools::ReadInstallFolder(folder, message) || !tools::CheckInstallFolder(folder, message)) {
        dialog.Message(message);
        return SaveResult::NotWritten;
    }
    auto service = platform::ServiceManager::Open()->OpenService(tools::kServiceName);
    if (!service) {
        dialog.Message("ERROR: Could not open Pellion Pro Service! It is not registered: register it in the "
                       "installation folder with: ./PellionProService /Service");
        return SaveResult::NotWritten;
    }

    // Everything that can fail is found out while the service still runs as it was.
    const std::string configurationPath = platform::FindFileNoCase(folder, tools::kConfigurationFile);
    const std::string servicesPath = platform::FindFileNoCase(folder, tools::kServicesFile);
    std::string error;
    std::string settings;
    int readError = 0;
    // A missing services file is tolerated and leaves settings empty; InsertEventLogPairs then
    // decides whether the text is usable.
    if (!tools::ReadWholeFile(servicesPath, settings, error, &readError) && readError != ENOENT) {
        dialog.Message("ERROR: Could not read " + servicesPath + ": " + error + ". Nothing was written.");
        return SaveResult::NotWritten;
    }
    // Only a check made while the service still runs: the result is dropped and the insertion is
    // done again after the stop.
    if (!InsertEventLogPairs(settings, lists.eventLog, platform::GetCurrentTime())) {
        dialog.Message("ERROR: Invalid database support!\nPlease use the DbInstaller application to set the "
                       "database support\nfor Pellion Pro. (" +
                       servicesPath + " has no [History] section.) Nothing was written.");
        return SaveResult::NotWritten;
    }
    std::string current;
    // The read's result is not checked; only what it leaves in current is counted.
    tools::ReadWholeFile(configurationPath, current, error);
    const int existing = CountMonitors(current);
    const int created = CountNewMonitors(lists);
    // The replace policy applies only when monitors already exist; with none, the new
    // configuration is written without asking.
    if (existing > 0) {
        const std::string what = "The new configuration replaces the " + std::to_string(existing) +
                                 " monitor(s) of " + configurationPath + " with " + std::to_string(created) +
                                 " preset monitor(s)";
        switch (options.replace) {
        case Replace::Yes:
            break;
        case Replace::Refuse:
            // In a dry run a refusal is not final, so the summary can still report what would be
            // replaced.
            if (!options.dryRun) {
                dialog.Message("ERROR: " + what +
                               ". Give --replace with --yes to replace them. Nothing was "
                               "written.");
                return SaveResult::NotWritten;
            }
            break;
        case Replace::Ask:
            if (!options.dryRun && !dialog.Ask(what + " (a backup is made first). Continue?", "Warning")) {
                dialog.Message("Nothing was written: the current configuration stays.");
                return SaveResult::NotWritten;
            }
            break;
        }
    }
    if (options.dryRun) {
        dialog.Summary("Dry run: would write " + std::to_string(created) + " monitor(s) to " +
                       configurationPath +
                       (existing > 0 ? " (replacing " + std::to_string(existing) + ")" : std::string()) +
                       " and " + std::to_string(lists.eventLog.size()) + " computer(s)' event logs to " +
                       servicesPath + ". Nothing was changed.");
        return SaveResult::DryRun;
    }

    // The service rewrites its configuration file when it stops: stop it before writing.
    tools::ServiceGuard guard(service.get(), dialog, wait);
    if (!guard.Stop("ERROR: Could not stop Pellion Pro Service!"))
        return SaveResult::NotWritten;
    // Read again: the service wrote its settings as it stopped.
    settings.clear();
    if (!tools::ReadWholeFile(servicesPath, settings, error, &readError) && readError != ENOENT) {
        dialog.Message("ERROR: Could not read " + servicesPath + ": " + error + ". Nothing was written.");
        guard.Restore();
        return SaveResult::NotWritten;
    }
    const auto updated = InsertEventLogPairs(settings, lists.eventLog, platform::GetCurrentTime());
    if (!updated) {
        dialog.Message("ERROR: Invalid database support!\nPlease use the DbInstaller application to set the "
                       "database support\nfor Pellion Pro. Nothing was written.");
        guard.Restore();
        return SaveResult::NotWritten;
    }
    std::string backup;
    // The backup is made before either file is written, so both old files are in it.
    if (!tools::BackupSettingsFiles(folder, backup, error)) {
        dialog.Message("ERROR: " + error + "\nNothing was written.");
        guard.Restore();
        return SaveResult::NotWritten;
    }
    dialog.Show("The settings files were backed up to " + backup);
    // The file may hold the mail account's password: a new one is readable by its owner only.
    if (!tools::WriteWholeFile(configurationPath, WriteConfiguration(folder, lists), error, 0600)) {
        dialog.Message("ERROR: Could not write " + configurationPath + ": " + error +
                       ". Nothing was written.");
        guard.Restore();
        return SaveResult::NotWritten;
    }
    // The configuration file is already new at this point, so the message names the backup instead
    // of saying nothing was written.
    if (!tools::WriteWholeFile(servicesPath, *updated, error)) {
        dialog.Message("ERROR: Could not write " + servicesPath + ": " + error +
                       ". The previous files are in " + backup + ".");
        return SaveResult::ServicesNotUpdated;
    }

    // A service found already running counts as a success, just like one that started.
    switch (tools::StartServiceAndWait(*service, wait)) {
    case tools::StartOutcome::WasRunning:
    case tools::StartOutcome::Started:
        dialog.Summary("Wrote " + std::to_string(created) + " monitor(s) to " + configurationPath +
                       "; Pellion Pro Service runs with them.");
        return SaveResult::Saved;
    case tools::StartOutcome::Refused:
        dialog.Message("ERROR: Could not start Pellion Pro Service! " +
                       platform::FormatServiceError(platform::GetServiceError()));
        return SaveResult::NotStarted;
    case tools::StartOutcome::TimedOut:
        dialog.Message(std::string("ERROR: Could not start Pellion Pro Service!\n") +
                       tools::kServiceWaitTimedOut);
        return SaveResult::NotStarted;
    }
    // Reached only if the outcome is none of the values handled above.
    return SaveResult::NotStarted;
}

// Returns 0 only when the configuration was saved or a dry run finished; a cancel or any error
// gives 1.
int RunSetupAssistant(const TasksPage& page, tools::Dialog& dialog, const tools::ServiceWait& wait,
                      const AssistantOptions& options)
{
    if (!dialog.Ask(kWelcome)) {
        dialog.Message("Cancelled: nothing was written.");
        return 1;
    }
    std::string folder;
    std::string message;
    if (!tools::ReadInstallFolder(folder, message) || !tools::CheckInstallFolder(folder, message)) {
        dialog.Message(message);
        return 1;
    }
    NotificationSettings settings;
    // A copy, so the optional callback can fill it again on each pass.
    TasksPage filled = page;
    // On a terminal the page stays until it is complete, as the dialog's page does.
    for (;;) {
        // When a callback is given, it fills the page before every check; a false from it cancels
        // the run.
        if (options.fillTasksPage && !options.fillTasksPage(filled)) {
            dialog.Message("Cancelled: nothing was written.");
            return 1;
        }
        if (ApplyTasksPage(filled, dialog, settings))
            break;
        // Without a callback the page cannot change, so a rejected page ends the run instead of
        // looping forever.
        if (!options.fillTasksPage)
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

    // One counter for the whole run, so UIDs stay unique across all servers: each monitor advances
    // it by 4, each item by 1.
    PresetNumbering numbering;
    const ServerLists lists = BuildServerLists(computers, settings, numbering);
    ShowPages(lists, dialog);
    // A dry run skips the final confirmation because it writes nothing.
    if (!options.dryRun && !dialog.Ask(kFinish)) {
        dialog.Message("Cancelled: nothing was written.");
        return 1;
    }
    const SaveResult result = SaveConfiguration(lists, dialog, wait, options);
    return result == SaveResult::Saved || result == SaveResult::DryRun ? 0 : 1;
}

} // namespace setupassistant
