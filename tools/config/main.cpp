// PellionConfig: the settings that must be changed while the console may be unreachable.

#include "db/Odbc.h"
#include "db/OdbcInst.h"
#include "markup/JsonText.h"
#include "platform/ComputerName.h"
#include "platform/DataProtection.h"
#include "platform/FileAttributes.h"
#include "platform/Profile.h"
#include "tools/common/CommandLine.h"
#include "tools/config/ConfigUtility.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace {

// Parse checks every option against this table and FormatOptions prints it at the end of Usage, so
// a new option must be added here to be accepted or shown. Entries with TakesValue::Yes carry a
// value, read later through options.Value(name); the others are only tested with
// options.Has(name).
const std::vector<tools::OptionSpec> kOptions{
    {"port", tools::TakesValue::Yes, "site: TCP port of the web console (1024 to 65535)"},
    {"root", tools::TakesValue::Yes, "site: folder of the console's page files"},
    {"local-system", tools::TakesValue::No, "account: run the service as the local system account (root)"},
    {"account", tools::TakesValue::Yes, "account: Domain\\User (the local user User)"},
    {"password", tools::TakesValue::Yes, "account: password (asked on a terminal when missing)"},
    {"confirm", tools::TakesValue::Yes, "account: password confirmation"},
    {"history", tools::TakesValue::Yes, "services: on or off"},
    {"eventlog", tools::TakesValue::Yes, "services: on or off"},
    {"syslog", tools::TakesValue::Yes, "services: on or off"},
    {"yes", tools::TakesValue::No, "answer Yes to every question (stopping the service)"},
    {"dry-run", tools::TakesValue::No, "check the change and say what it would do; change nothing"},
    {"json", tools::TakesValue::No, "show, status: print the settings as one JSON object"},
    {"quiet", tools::TakesValue::No, "print only errors and questions"},
    {"help", tools::TakesValue::No, "show this text"},
};

// Goes to standard output for --help and to standard error after a parse error or an unknown
// command, where main then returns 2.
void Usage(std::ostream& out)
{
    out << "Usage: PellionConfig [COMMAND] [options]\n"
           "Pellion Pro - Configuration Utility. Commands:\n"
           "  show                      the current settings (the default)\n"
           "  site [--port=N] [--root=FOLDER]\n"
           "  account (--local-system | --account=Domain\\User [--password=P --confirm=P])\n"
           "  services [--history=on|off] [--eventlog=on|off] [--syslog=on|off]\n"
           "  save-config FILE[.rss]    restore-config FILE\n"
           "  save-users FILE[.sus]     restore-users FILE\n"
           "  default-user              account 0 becomes PAdmin with the installation's password\n"
           "  status                    the service's state, process, console address and databases\n"
           "  start | stop | restart    control Pellion Pro Service\n"
           "A change is checked first; then Pellion Pro Service is stopped (after asking), the settings files\n"
           "are backed up to Backups/<date>-<time> in the installation folder, and the service is started\n"
           "again at the end if PellionConfig stopped it. A change to what already holds changes nothing.\n\n"
        << tools::FormatOptions(kOptions);
}

// Returns true and leaves value alone when the option was not given, so a switch left out keeps
// what the caller read from the file. Any word outside the six accepted ones returns false, also
// leaving value unchanged. For example, "--history=0" sets false and "--history=maybe" fails.
bool ParseSwitch(const std::optional<std::string>& text, bool& value)
{
    if (!text)
        return true;
    if (*text == "on" || *text == "1" || *text == "yes")
        value = true;
    else if (*text == "off" || *text == "0" || *text == "no")
        value = false;
    else
        return false;
    return true;
}

// status is written only when the query succeeds. On "not registered" or "unknown" the caller's
// struct keeps its default-constructed contents, which Status still prints as processId.
std::string ServiceStateText(config::ConfigUtility& utility, platform::ServiceStatus* status = nullptr)
{
    platform::ServiceStatus found;
    if (!utility.GetService())
        return "not registered";
    if (!utility.GetService()->QueryStatus(found))
        return "unknown";
    if (status)
        *status = found;
    return tools::DescribeState(found);
}

// Read-only: starts nothing and fails when there is no installation to show.
int Show(config::ConfigUtility& utility, std::ostream& out, bool json)
{
    // The configuration file must exist before anything is read, so a missing installation exits
    // with 1 instead of showing defaults as if they were settings.
    const std::string path = utility.ConfigurationPath();
    if (platform::GetFileAttributes(path) == platform::kInvalidFileAttributes) {
        std::cerr << "PellionConfig: " << path
                  << " does not exist: this is no installation of Pellion Pro, or the service never ran. "
                     "Register and start it first (./PellionProService /Service, then Setup).\n";
        return 1;
    }
    const config::SiteSettings site = utility.ReadSite();
    const config::ServicesSettings services = utility.ReadServices();
    const config::AccountPage account = utility.ReadAccount();
    // Without ConfigPort in the file the console's own default (5001) is shown, not SiteSettings'
    // placeholder 5005. For example, a file without the key shows 5001 with the "not set" note.
    const long port = site.portSet ? site.port : config::kConsoleDefaultPort;
    const std::string logOn = account.localSystem ? "Local System Account" : account.name;
    const std::string state = ServiceStateText(utility);
    // One JSON object on one line: strings go through JsonQuoted, and booleans are written as bare
    // true/false literals.
    if (json) {
        out << "{\"folder\":" << markup::JsonQuoted(utility.Folder()) << ",\"port\":" << port
            << ",\"portSet\":" << (site.portSet ? "true" : "false")
            << ",\"root\":" << markup::JsonQuoted(site.root) << ",\"logOnAs\":" << markup::JsonQuoted(logOn)
            << ",\"service\":" << markup::JsonQuoted(state)
            << ",\"history\":" << (services.history ? "true" : "false")
            << ",\"eventLogConsolidation\":" << (services.eventLog ? "true" : "false")
            << ",\"sysLogConsolidation\":" << (services.sysLog ? "true" : "false") << "}\n";
        return 0;
    }
    out << "Installation folder: " << utility.Folder() << "\n"
        << "Config Site\n  port: " << port << (site.portSet ? "" : " (not set: the console's default)")
        << "\n  folder: " << site.root << "\n"
        << "Pellion-Pro Service\n  log on as: " << logOn << "\n  state: " << state << "\n"
        << "Services\n  History: " << (services.history ? "on" : "off")
        << "\n  EventLog Consolidation: " << (services.eventLog ? "on" : "off")
        << "\n  Syslog Consolidation: " << (services.sysLog ? "on" : "off") << "\n";
    return 0;
}

// The databases the service's components use, each opened once.
std::vector<std::pair<std::string, std::string>> DatabaseReachability(const std::string& servicesPath)
{
    // One entry per section in this fixed loop order, whatever the file holds, so callers can rely
    // on three results.
    std::vector<std::pair<std::string, std::string>> result;
    for (const char* section : {"History", "EventLogConsolidation", "SysLogConsolidation"}) {
        // Only the exact value "1" counts as enabled. A missing key becomes "" and is reported as
        // "off".
        if (platform::ReadProfileValue(servicesPath, section, "Enabled").value_or("") != "1") {
            result.emplace_back(section, "off");
            continue;
        }
        std::string dsn;
        const auto stored = platform::ReadProfileValue(servicesPath, section, "DSN");
        // The stored DSN is protected and must be unprotected before use. A missing key or a
        // failed unprotect both give the DbInstaller hint without trying a connection.
        if (!stored || !platform::Unprotect(*stored, dsn)) {
            result.emplace_back(section, "no readable connection string (run DbInstaller)");
            continue;
        }
        db::Connection connection;
        // A new Connection for each enabled section. A failure carries the driver's last error
        // text after "NOT reachable: ".
        result.emplace_back(section, connection.Open(dsn) ? "reachable"
                                                          : "NOT reachable: " + connection.GetLastError());
    }
    return result;
}

int Status(config::ConfigUtility& utility, std::ostream& out, bool json)
{
    platform::ServiceStatus status;
    const std::string state = ServiceStateText(utility, &status);
    const config::SiteSettings site = utility.ReadSite();
    // The same fallback as Show: without ConfigPort the address uses 5001.
    const long port = site.portSet ? site.port : config::kConsoleDefaultPort;
    const std::string address = "http://" + platform::GetComputerName() + ":" + std::to_string(port) + "/";
    // The installation maps the driver names; without its file the system's mapping is used (the
    // driver manager would leave an empty one behind).
    if (access((utility.Folder() + "/odbcinst.ini").c_str(), R_OK) == 0)
        db::UseOdbcInstFolder(utility.Folder(), db::ExistingSetting::Keep);
    // Runs after the odbcinst.ini switch above, so every connection it opens resolves driver names
    // through the installation's mapping when that file is readable.
    const auto databases = DatabaseReachability(utility.ServicesPath());
    if (json) {
        // When the service is not registered, status was never filled, so processId is the
        // default-constructed value.
        out << "{\"service\":" << markup::JsonQuoted(state) << ",\"processId\":" << status.processId
            << ",\"console\":" << markup::JsonQuoted(address) << ",\"databases\":{";
        for (size_t i = 0; i < databases.size(); ++i)
            out << (i ? "," : "") << markup::JsonQuoted(databases[i].first) << ":"
                << markup::JsonQuoted(databases[i].second);
        out << "}}\n";
    } else {
        out << "Pellion Pro Service: " << state << "\nConsole: " << address << "\n";
        for (const auto& [name, reach] : databases)
            out << name << " database: " << reach << "\n";
    }
    // Exit code 0 only for a registered service that is Running; every other state, including "not
    // registered" or a failed query, gives 3.
    return utility.GetService() && status.currentState == platform::ServiceState::Running ? 0 : 3;
}

int Control(const std::string& command, config::ConfigUtility& utility, tools::Dialog& dialog)
{
    // Unlike the other change commands, control works on the service directly and not through
    // ConfigUtility's stop guard; main returns from here without calling Close.
    platform::Service* service = utility.GetService();
    if (!service) {
        dialog.Message("Couldn't open service: Pellion Pro Service is not registered. Register it in the "
                       "installation folder with: ./PellionProService /Service");
        return 1;
    }
    if (command == "stop" || command == "restart") {
        platform::ServiceStatus status;
        // A failed query or an already stopped service skips stopping altogether, so "restart" on
        // a stopped service just starts it.
        if (service->QueryStatus(status) && status.currentState != platform::ServiceState::Stopped) {
            // A "not active" error means the service stopped between the query and the stop
            // request, which is treated as success.
            if (!service->Stop() && platform::GetServiceError() != platform::kErrorServiceNotActive) {
                dialog.Message("Could not stop Pellion Pro Service: " +
                               platform::FormatServiceError(platform::GetServiceError()));
                return 1;
            }
            // Stop only asks. Waiting for Stopped keeps "restart" from starting a service that is
            // still shutting down.
            if (tools::WaitForServiceState(*service, platform::ServiceState::Stopped) !=
                tools::WaitResult::Reached) {
                dialog.Message(std::string("Could not stop Pellion Pro Service: ") +
                               tools::kServiceWaitTimedOut);
                return 1;
            }
        }
        if (command == "stop") {
            dialog.Summary("Pellion Pro Service is stopped.");
            return 0;
        }
    }
    // Reached by "start" and by "restart" once the service has stopped. WasRunning counts as
    // success, so starting a running service returns 0.
    switch (tools::StartServiceAndWait(*service)) {
    case tools::StartOutcome::WasRunning:
    case tools::StartOutcome::Started:
        break;
    case tools::StartOutcome::Refused:
        dialog.Message("Could not start Pellion Pro Service: " +
                       platform::FormatServiceError(platform::GetServiceError()));
        return 1;
    case tools::StartOutcome::TimedOut:
        dialog.Message(std::string("Could not start Pellion Pro Service: ") + tools::kServiceWaitTimedOut);
        return 1;
    }
    platform::ServiceStatus status;
    // The return value is ignored; the summary describes whatever state the query left in status.
    service->QueryStatus(status);
    dialog.Summary("Pellion Pro Service is " + tools::DescribeState(status) + ".");
    return 0;
}

int Run(const std::string& command, const tools::CommandLine& options, config::ConfigUtility& utility,
        tools::TerminalDialog& dialog)
{
    const auto& positional = options.Positional();
    // positional[0] is the command itself, so the file name is the second positional word, and ""
    // when it is missing.
    const auto file = [&]() -> std::string { return positional.size() > 1 ? positional[1] : ""; };
    if (command == "site")
        return utility.ApplySite(options.Value("port"), options.Value("root")) ? 0 : 1;
    if (command == "services") {
        // Starts from the stored switches so the ones not given keep their values. For example,
        // "--syslog=on" alone leaves History and EventLog as read.
        config::ServicesSettings settings = utility.ReadServices();
        // Bad words are reported before the check that at least one switch was given. Both cases
        // exit with 2 without touching the utility.
        if (!ParseSwitch(options.Value("history"), settings.history) ||
            !ParseSwitch(options.Value("eventlog"), settings.eventLog) ||
            !ParseSwitch(options.Value("syslog"), settings.sysLog)) {
            std::cerr << "PellionConfig: services take on or off\n";
            return 2;
        }
        if (!options.Has("history") && !options.Has("eventlog") && !options.Has("syslog")) {
            std::cerr << "PellionConfig: services needs --history, --eventlog or --syslog (on or off)\n";
            return 2;
        }
        return utility.ApplyServices(settings) ? 0 : 1;
    }
    if (command == "account") {
        config::AccountPage page;
        // With neither --local-system nor --account the page asks for the local system account.
        // --local-system wins over --account when both are given.
        page.localSystem = options.Has("local-system") || !options.Has("account");
        page.name = options.Value("account").value_or("");
        page.password = options.Value("password");
        page.confirm = options.Value("confirm");
        // A password given without --confirm is confirmed with itself.
        if (!page.localSystem && page.password && !page.confirm)
            page.confirm = page.password;
        // Prompts only on a terminal. Otherwise the password stays unset, which per AccountPage
        // keeps the stored password.
        if (!page.localSystem && !page.password && dialog.IsInteractive()) {
            page.password = dialog.Prompt("Password", "", tools::Echo::No);
            page.confirm = dialog.Prompt("Confirm Password", "", tools::Echo::No);
        }
        return utility.ApplyAccount(page) ? 0 : 1;
    }
    if (command == "save-config" || command == "restore-config" || command == "save-users" ||
        command == "restore-users") {
        if (file().empty()) {
            std::cerr << "PellionConfig: " << command << " needs a file name\n";
            return 2;
        }
        bool ok = false;
        if (command == "save-config")
            ok = utility.SaveConfigurationBackup(file());
        else if (command == "restore-config")
            ok = utility.RestoreConfigurationBackup(file());
        else if (command == "save-users")
            ok = utility.SaveUsersBackup(file());
        else
            ok = utility.RestoreUsersBackup(file());
        return ok ? 0 : 1;
    }
    // main lets only known commands through and handles the others earlier, so only "default-user"
    // reaches this line.
    return utility.WriteDefaultUser() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    tools::CommandLine options;
    std::string error;
    if (!options.Parse(tools::Arguments(argc, argv), kOptions, error)) {
        std::cerr << "PellionConfig: " << error << "\n";
        Usage(std::cerr);
        return 2;
    }
    if (options.Has("help")) {
        Usage(std::cout);
        return 0;
    }
    // With no positional word the command is "show", the read-only default.
    const std::string command = options.Positional().empty() ? "show" : options.Positional()[0];
    static const char* const kCommands[] = {
        "show",          "site",         "services", "account", "save-config", "save-users", "restore-config",
        "restore-users", "default-user", "status",   "start",   "stop",        "restart"};
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
        std::cerr << "PellionConfig: unknown command " << command << "\n";
        Usage(std::cerr);
        return 2;
    }
    tools::TerminalDialog dialog(std::cout, options.Has("yes") ? tools::AssumeYes::Yes : tools::AssumeYes::No,
                                 options.Has("quiet") ? tools::Quiet::Yes : tools::Quiet::No);
    // The empty ServiceWait is the default wait; dry-run passes DryRun::Yes so changes are checked
    // and described but not written.
    config::ConfigUtility utility(dialog, {},
                                  options.Has("dry-run") ? config::DryRun::Yes : config::DryRun::No);
    // Open reports its own message, so a failure here exits with 1 silently.
    if (!utility.Open())
        return 1;
    // show, status and the control commands return before Close, since they change no settings
    // through ConfigUtility.
    if (command == "show")
        return Show(utility, std::cout, options.Has("json"));
    if (command == "status")
        return Status(utility, std::cout, options.Has("json"));
    if (command == "start" || command == "stop" || command == "restart")
        return Control(command, utility, dialog);
    int result = Run(command, options, utility, dialog);
    // Close restarts a service the utility stopped. Its failure turns a success into 1 but never
    // replaces an earlier non-zero code such as 2.
    if (!utility.Close() && result == 0)
        result = 1;
    // Printed for every non-zero result, including usage errors returned by Run.
    if (result != 0)
        dialog.Message("PellionConfig " + command + " failed: the settings files are as they were.");
    return result;
}
