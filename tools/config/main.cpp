// PellionConfig: the settings that must be changed while the console may be unreachable.

#include "tools/common/CommandLine.h"
#include "tools/config/ConfigUtility.h"

#include <algorithm>
#include <iostream>

namespace {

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
    {"help", tools::TakesValue::No, "show this text"},
};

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
           "A change first stops Pellion Pro Service (after asking); the service is started again at the "
           "end.\n\n"
        << tools::FormatOptions(kOptions);
}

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

int Show(config::ConfigUtility& utility, std::ostream& out)
{
    const config::SiteSettings site = utility.ReadSite();
    const config::ServicesSettings services = utility.ReadServices();
    const config::AccountPage account = utility.ReadAccount();
    out << "Config Site\n  port: " << site.port << "\n  folder: " << site.root << "\n"
        << "Pellion-Pro Service\n  log on as: "
        << (account.localSystem ? "Local System Account" : account.name) << "\n"
        << "Services\n  History: " << (services.history ? "on" : "off")
        << "\n  EventLog Consolidation: " << (services.eventLog ? "on" : "off")
        << "\n  Syslog Consolidation: " << (services.sysLog ? "on" : "off") << "\n";
    return 0;
}

int Run(const std::string& command, const tools::CommandLine& options, config::ConfigUtility& utility,
        tools::TerminalDialog& dialog)
{
    const auto& positional = options.Positional();
    const auto file = [&]() -> std::string { return positional.size() > 1 ? positional[1] : ""; };
    if (command == "show")
        return Show(utility, std::cout);
    if (command == "site")
        return utility.ApplySite(options.Value("port"), options.Value("root")) ? 0 : 1;
    if (command == "services") {
        config::ServicesSettings settings = utility.ReadServices();
        if (!ParseSwitch(options.Value("history"), settings.history) ||
            !ParseSwitch(options.Value("eventlog"), settings.eventLog) ||
            !ParseSwitch(options.Value("syslog"), settings.sysLog)) {
            std::cerr << "PellionConfig: services take on or off\n";
            return 2;
        }
        return utility.ApplyServices(settings) ? 0 : 1;
    }
    if (command == "account") {
        config::AccountPage page;
        page.localSystem = options.Has("local-system") || !options.Has("account");
        page.name = options.Value("account").value_or("");
        page.password = options.Value("password");
        page.confirm = options.Value("confirm");
        if (!page.localSystem && page.password && !page.confirm)
            page.confirm = page.password;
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
    const std::string command = options.Positional().empty() ? "show" : options.Positional()[0];
    static const char* const kCommands[] = {"show",           "site",          "services",
                                            "account",        "save-config",   "save-users",
                                            "restore-config", "restore-users", "default-user"};
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
        std::cerr << "PellionConfig: unknown command " << command << "\n";
        Usage(std::cerr);
        return 2;
    }
    tools::TerminalDialog dialog(std::cout,
                                 options.Has("yes") ? tools::AssumeYes::Yes : tools::AssumeYes::No);
    config::ConfigUtility utility(dialog);
    if (!utility.Open())
        return 1;
    const int result = Run(command, options, utility, dialog);
    utility.Close();
    return result;
}
