// Setup: sets the account Pellion Pro Service runs under, makes it start automatically, starts it.

#include "tools/common/CommandLine.h"
#include "tools/setup/ServiceInstaller.h"

#include <iostream>

namespace {

// Option table used both for parsing and for the help text, which FormatOptions prints after the
// usage paragraph.
const std::vector<tools::OptionSpec> kOptions{
    {"local-system", tools::TakesValue::No, "log on as the local system account (root)"},
    {"account", tools::TakesValue::Yes, "log on as Domain_name\\User_name (the local user User_name)"},
    {"password", tools::TakesValue::Yes, "the account's password (asked on a terminal when missing)"},
    {"confirm", tools::TakesValue::Yes, "the password confirmation (default: the password)"},
    {"quiet", tools::TakesValue::No, "print only errors"},
    {"yes", tools::TakesValue::No, "answer Yes to every question"},
    {"help", tools::TakesValue::No, "show this text"},
};

// The usage text shows the default account, computed from the current environment each time the
// text is printed.
void Usage(std::ostream& out)
{
    out << "Usage: Setup [options]\n"
           "Setup - PellionPro. Set the user account that Pellion Pro Service will use to log on. Please "
           "note\n"
           "that this account is very important to have access on remote machine that must be monitored. "
           "The\n"
           "\"Account name\" must be provided in this form: Domain_name\\User_name\n"
           "Without --local-system or --account, the account is the logged-on user (" +
               setup::InitialAccountName() +
               ").\nThe service is then set to start automatically and started.\n\n"
        << tools::FormatOptions(kOptions);
}

} // namespace

int main(int argc, char** argv)
{
    tools::CommandLine options;
    std::string error;
    // Parse errors and stray positional arguments both exit with status 2 after the usage text. An
    // empty error here means parsing succeeded, so at least one positional argument exists to
    // name.
    if (!options.Parse(tools::Arguments(argc, argv), kOptions, error) || !options.Positional().empty()) {
        std::cerr << "Setup: " << (error.empty() ? "unexpected argument " + options.Positional()[0] : error)
                  << "\n";
        Usage(std::cerr);
        return 2;
    }
    if (options.Has("help")) {
        Usage(std::cout);
        return 0;
    }
    if (options.Has("local-system") && options.Has("account")) {
        std::cerr << "Setup: choose one of --local-system and --account\n";
        return 2;
    }
    tools::TerminalDialog dialog(std::cout, options.Has("yes") ? tools::AssumeYes::Yes : tools::AssumeYes::No,
                                 options.Has("quiet") ? tools::Quiet::Yes : tools::Quiet::No);
    setup::AccountFields fields;
    fields.localSystem = options.Has("local-system");
    // Without --account the logged-on user is the default. If that user is unknown the name is
    // empty, and InstallService rejects it unless --local-system is set.
    fields.name = options.Value("account").value_or(setup::InitialAccountName());
    fields.password = options.Value("password").value_or("");
    // The confirmation defaults to the password, so a run with only --password passes the match
    // check.
    fields.confirm = options.Value("confirm").value_or(fields.password);
    // Prompts appear only on an interactive dialog without --yes. The account prompt offers the
    // current name as its default. When --password is absent, the two hidden prompts also replace
    // any --confirm value.
    if (!fields.localSystem && dialog.IsInteractive() && !options.Has("yes")) {
        fields.name = dialog.Prompt("Account name", fields.name);
        if (!options.Has("password")) {
            fields.password = dialog.Prompt("Password", "", tools::Echo::No);
            fields.confirm = dialog.Prompt("Confirm Password", "", tools::Echo::No);
        }
    }
    // Exit status 1 marks a failed install, apart from the usage errors that return 2.
    return setup::InstallService(fields, dialog) ? 0 : 1;
}
