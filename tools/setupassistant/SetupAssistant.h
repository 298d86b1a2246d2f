#pragma once

// The setup assistant's course: welcome, notification settings (the Tasks page), the scan, the
// four server pages and the event-log page, then the save sequence that stops the service,
// writes the configuration file and the event-log pairs and starts the service again.

#include "tools/common/Dialog.h"
#include "tools/common/ServiceSupport.h"
#include "tools/setupassistant/ConfigurationWriter.h"
#include "tools/setupassistant/NetworkScan.h"

#include <functional>
#include <string>
#include <vector>

namespace setupassistant {

// The Tasks page as filled in: check boxes, fields and the selected net-send radio button.
struct TasksPage
{
    bool mailChecked = false;
    std::string mailServer;
    std::string accountName;
    std::string password;
    std::string sendTo;
    std::string replyAddress;
    bool netSendChecked = false;
    NetSendDestination selected = NetSendDestination::Computer;
    std::string netSendComputer;
    std::string netSendUser;
};

// Proceed on the Tasks page: FALSE (after its message) when the page stays.
bool ApplyTasksPage(const TasksPage& page, tools::Dialog& dialog, NotificationSettings& settings);

// The server lists, with each page's presets built in page order (Exchange, SQL Server, IIS,
// ISA), so the UID numbers follow the order the pages are shown in.
ServerLists BuildServerLists(const std::vector<ScannedComputer>& computers,
                             const NotificationSettings& settings, PresetNumbering& numbering);

// The pages as trees: the servers, their monitors, filter items and tasks with their properties
// (passwords masked), then the event-log page.
void ShowPages(const ServerLists& lists, tools::Dialog& dialog);

enum class SaveResult
{
    Saved,
    NotWritten,         // nothing changed
    ServicesNotUpdated, // configuration written, the database settings not; service left stopped
    NotStarted,         // both files written; the service did not start
    DryRun,             // everything checked, nothing changed
};

// What to do with the monitors of the configuration the assistant replaces.
enum class Replace
{
    Ask,    // say how many and ask
    Yes,    // replace them (--replace)
    Refuse, // no one to ask (--yes without --replace): refuse when there are any
};

struct AssistantOptions
{
    Replace replace = Replace::Ask;
    bool dryRun = false; // show the pages and what would be written; stop and write nothing
    // Asks the Tasks page's fields after the welcome (on a terminal); FALSE cancels.
    std::function<bool(TasksPage&)> fillTasksPage;
};

// The monitors of a configuration file's text.
int CountMonitors(const std::string& configuration);

SaveResult SaveConfiguration(const ServerLists& lists, tools::Dialog& dialog,
                             const tools::ServiceWait& wait = {}, const AssistantOptions& options = {});

// The whole course; the program's exit code (0 when the configuration was saved and the service
// runs).
int RunSetupAssistant(const TasksPage& page, tools::Dialog& dialog, const tools::ServiceWait& wait = {},
                      const AssistantOptions& options = {});

} // namespace setupassistant
