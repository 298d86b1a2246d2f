// SetupAssistant: gives a new installation a first configuration with preset monitors.

#include "markup/JsonText.h"
#include "tools/common/CommandLine.h"
#include "tools/common/SettingsFiles.h"
#include "tools/setupassistant/SetupAssistant.h"

#include <cstdio>
#include <iostream>

namespace {

// The one table drives both parsing and the help text, and each name here is the key that Has and
// Value look up in main. Options marked TakesValue::No are flags whose presence alone counts.
const std::vector<tools::OptionSpec> kOptions{
    {"mail-server", tools::TakesValue::Yes, "mail notification: server name"},
    {"mail-account", tools::TakesValue::Yes, "mail notification: account name"},
    {"mail-password", tools::TakesValue::Yes,
     "mail notification: password (asked on a terminal when missing)"},
    {"mail-to", tools::TakesValue::Yes, "mail notification: send to"},
    {"mail-reply", tools::TakesValue::Yes, "mail notification: reply address"},
    {"net-send-computer", tools::TakesValue::Yes, "net send notification to this computer"},
    {"net-send-user", tools::TakesValue::Yes, "net send notification to this user"},
    {"replace", tools::TakesValue::No,
     "replace the monitors of the current configuration (needed with --yes)"},
    {"dry-run", tools::TakesValue::No, "scan and show what would be written; change nothing"},
    {"json", tools::TakesValue::No, "scan only and print the computers found as one JSON object"},
    {"quiet", tools::TakesValue::No, "print only errors and questions"},
    {"yes", tools::TakesValue::No, "answer Yes to every question"},
    {"help", tools::TakesValue::No, "show this text"},
};

// Writes to stderr after a parse error, which exits 2, and to stdout for --help, which exits 0.
void Usage(std::ostream& out)
{
    out << "Usage: SetupAssistant [options]\n"
           "Scans the computers of Inventory.ini in the installation folder for Exchange, SQL Server, IIS and\n"
           "ISA services, shows the preset monitors it will create and, once confirmed, stops Pellion Pro\n"
           "Service, writes PellionProService.ini and the event-log pairs of Services.Ini and starts the\n"
           "service again. Giving a mail option checks \"Use mail notification\"; a net-send option checks\n"
           "\"Use net send notification\" with that destination. On a terminal, missing fields are asked for\n"
           "(Ctrl-D cancels, nothing written). The settings files are backed up first; a configuration with\n"
           "monitors is replaced only after a question, or with --replace.\n\n"
        << tools::FormatOptions(kOptions);
}

// The scan alone, for scripts: nothing is asked, stopped or written.
int ScanAsJson()
{
    // Progress and errors go to stderr and are kept to errors by Quiet::Yes, so stdout carries
    // only the JSON object.
    tools::TerminalDialog status(std::cerr, tools::AssumeYes::No, tools::Quiet::Yes);
    std::string folder;
    std::string message;
    // The folder must both be read and pass the check; either failure leaves its reason in message
    // and exits 1.
    if (!tools::ReadInstallFolder(folder, message) || !tools::CheckInstallFolder(folder, message)) {
        status.Message(message);
        return 1;
    }
    std::vector<setupassistant::ScannedComputer> computers;
    // Any result other than Scanned exits 1 before any JSON is printed, so a script never sees a
    // partial object.
    if (setupassistant::ScanNetwork(folder, status, computers) != setupassistant::ScanResult::Scanned) {
        status.Message("ERROR: Could not scan the network!");
        return 1;
    }
    // The JSON is written by hand, with every string going through JsonQuoted. A comma precedes
    // each element but the first, so two computers print as {"computers":[{...},{...}]}.
    std::cout << "{\"computers\":[";
    for (size_t i = 0; i < computers.size(); ++i) {
        const auto& computer = computers[i];
        std::cout << (i ? "," : "") << "{\"name\":" << markup::JsonQuoted(computer.name)
                  << ",\"address\":" << markup::JsonQuoted(computer.address) << ",\"services\":[";
        for (size_t j = 0; j < computer.services.size(); ++j)
            std::cout << (j ? "," : "") << markup::JsonQuoted(computer.services[j]);
        std::cout << "],\"products\":[";
        // The four product flags in a fixed order; only the true ones are printed. A flag replaces
        // the index test because skipped entries would otherwise leave a leading comma. A computer
        // with sqlServer and iis prints ["SQL Server","IIS"].
        const std::pair<bool, const char*> products[] = {{computer.exchange, "Exchange"},
                                                         {computer.sqlServer, "SQL Server"},
                                                         {computer.iis, "IIS"},
                                                         {computer.isa, "ISA"}};
        bool first = true;
        for (const auto& [found, name] : products) {
            if (found) {
                std::cout << (first ? "" : ",") << markup::JsonQuoted(name);
                first = false;
            }
        }
        std::cout << "]}";
    }
    std::cout << "]}\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    tools::CommandLine options;
    std::string error;
    // A parse failure or any positional argument exits 2. The message is the parser's error, or
    // the first positional argument when that error is empty.
    if (!options.Parse(tools::Arguments(argc, argv), kOptions, error) || !options.Positional().empty()) {
        std::cerr << "SetupAssistant: "
                  << (error.empty() ? "unexpected argument " + options.Positional()[0] : error) << "\n";
        Usage(std::cerr);
        return 2;
    }
    if (options.Has("help")) {
        Usage(std::cout);
        return 0;
    }
    // --json returns before any other option is looked at, so the others have no effect on it.
    if (options.Has("json"))
        return ScanAsJson();
    // The Tasks page has one net-send radio button, so the two destinations cannot both be given.
    if (options.Has("net-send-computer") && options.Has("net-send-user")) {
        std::cerr << "SetupAssistant: choose one of --net-send-computer and --net-send-user\n";
        return 2;
    }
    tools::TerminalDialog dialog(std::cout, options.Has("yes") ? tools::AssumeYes::Yes : tools::AssumeYes::No,
                                 options.Has("quiet") ? tools::Quiet::Yes : tools::Quiet::No);

    setupassistant::TasksPage page;
    // A missing option becomes an empty string, so unset fields stay empty rather than absent.
    const auto value = [&](const char* name) { return options.Value(name).value_or(""); };
    page.mailServer = value("mail-server");
    page.accountName = value("mail-account");
    page.password = value("mail-password");
    page.sendTo = value("mail-to");
    page.replyAddress = value("mail-reply");
    // The box follows whether an option was given, not its value. --mail-server alone checks mail
    // with the other four fields empty, leaving them to the prompts or to ApplyTasksPage's
    // refusal.
    page.mailChecked = options.Has("mail-server") || options.Has("mail-account") ||
                       options.Has("mail-password") || options.Has("mail-to") || options.Has("mail-reply");
    page.netSendChecked = options.Has("net-send-computer") || options.Has("net-send-user");
    // User is selected only by --net-send-user; otherwise Computer stays selected, even when net
    // send is unchecked.
    page.selected = options.Has("net-send-user") ? setupassistant::NetSendDestination::User
                                                 : setupassistant::NetSendDestination::Computer;
    page.netSendComputer = value("net-send-computer");
    page.netSendUser = value("net-send-user");

    setupassistant::AssistantOptions run;
    run.dryRun = options.Has("dry-run");
    // --replace wins. --yes alone gives Refuse, since no one can answer the replace question;
    // otherwise the assistant asks.
    run.replace = options.Has("replace") ? setupassistant::Replace::Yes
                  : options.Has("yes")   ? setupassistant::Replace::Refuse
                                         : setupassistant::Replace::Ask;
    // Prompting needs a terminal and no --yes. Otherwise fillTasksPage stays empty and the page
    // goes on exactly as built from the options.
    if (dialog.IsInteractive() && !options.Has("yes")) {
        // Asked after the welcome; a page that is not complete is asked again.
        run.fillTasksPage = [&dialog, given = page](setupassistant::TasksPage& page) {
            if (!given.mailChecked && !given.netSendChecked) {
                const auto mail = dialog.AskOrCancel("Use mail notification", page.mailChecked);
                if (!mail)
                    return false;
                page.mailChecked = *mail;
                const auto netSend = dialog.AskOrCancel("Use net send notification", page.netSendChecked);
                if (!netSend)
                    return false;
                page.netSendChecked = *netSend;
                if (page.netSendChecked) {
                    const auto user =
                        dialog.AskOrCancel("Send to user instead of computer",
                                           page.selected == setupassistant::NetSendDestination::User);
                    if (!user)
                        return false;
                    page.selected = *user ? setupassistant::NetSendDestination::User
                                          : setupassistant::NetSendDestination::Computer;
                }
            }
            // Echoed fields take any answer, even an empty one, and show the current value as the
            // default. The hidden password shows no default: an empty answer keeps a value already
            // given, or else repeats the question after a message. A cancel returns false at once.
            const auto field = [&](const char* label, std::string& value,
                                   tools::Echo echo = tools::Echo::Yes) {
                for (;;) {
                    const auto answer =
                        dialog.PromptOrCancel(label, echo == tools::Echo::No ? "" : value, echo);
                    if (!answer)
                        return false;
                    // For example, with --mail-password=pw and Enter at the prompt, the answer is
                    // empty and echo is No, so "pw" stays. Without that option the message is
                    // shown and the password is asked again.
                    if (!answer->empty() || echo == tools::Echo::Yes) {
                        value = *answer;
                        return true;
                    }
                    if (!value.empty())
                        return true; // the password given as an option stays
                    dialog.Message(std::string(label) + " must not be empty: the mail server needs it.");
                }
            };
            // The || chain stops at the first cancel, so later fields are not asked once the user
            // cancels.
            if (page.mailChecked) {
                if (!field("Server name", page.mailServer) || !field("Account name", page.accountName) ||
                    !field("Password", page.password, tools::Echo::No) || !field("Send to", page.sendTo) ||
                    !field("Reply address", page.replyAddress))
                    return false;
            }
            // Only the field of the selected radio button is asked; the other destination's field
            // keeps whatever the options gave.
            if (page.netSendChecked && page.selected == setupassistant::NetSendDestination::Computer &&
                !field("Send to computer", page.netSendComputer))
                return false;
            if (page.netSendChecked && page.selected == setupassistant::NetSendDestination::User &&
                !field("Send to user", page.netSendUser))
                return false;
            return true;
        };
    }
    // The default service wait is used; the exit code is the assistant's own.
    return setupassistant::RunSetupAssistant(page, dialog, {}, run);
}
