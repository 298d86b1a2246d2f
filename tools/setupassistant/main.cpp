// SetupAssistant: gives a new installation a first configuration with preset monitors.

#include "tools/common/CommandLine.h"
#include "tools/setupassistant/SetupAssistant.h"

#include <iostream>

namespace {

const std::vector<tools::OptionSpec> kOptions{
    {"mail-server", tools::TakesValue::Yes, "mail notification: server name"},
    {"mail-account", tools::TakesValue::Yes, "mail notification: account name"},
    {"mail-password", tools::TakesValue::Yes, "mail notification: password (asked on a terminal when missing)"},
    {"mail-to", tools::TakesValue::Yes, "mail notification: send to"},
    {"mail-reply", tools::TakesValue::Yes, "mail notification: reply address"},
    {"net-send-computer", tools::TakesValue::Yes, "net send notification to this computer"},
    {"net-send-user", tools::TakesValue::Yes, "net send notification to this user"},
    {"yes", tools::TakesValue::No, "answer Yes to every question"},
    {"help", tools::TakesValue::No, "show this text"},
};

void Usage(std::ostream& out)
{
    out << "Usage: SetupAssistant [options]\n"
           "Scans the computers of Inventory.ini in the installation folder for Exchange, SQL Server, IIS and\n"
           "ISA services, shows the preset monitors it will create and, once confirmed, stops Pellion Pro\n"
           "Service, writes PellionProService.ini and the event-log pairs of Services.Ini and starts the\n"
           "service again. Giving a mail option checks \"Use mail notification\"; a net-send option checks\n"
           "\"Use net send notification\" with that destination. On a terminal, missing fields are asked for.\n\n"
        << tools::FormatOptions(kOptions);
}

bool YesAnswer(const std::string& text)
{
    return text == "y" || text == "Y" || text == "yes" || text == "Yes";
}

} // namespace

int main(int argc, char** argv)
{
    tools::CommandLine options;
    std::string error;
    if (!options.Parse(tools::Arguments(argc, argv), kOptions, error) || !options.Positional().empty()) {
        std::cerr << "SetupAssistant: " << (error.empty() ? "unexpected argument " + options.Positional()[0] : error)
                  << "\n";
        Usage(std::cerr);
        return 2;
    }
    if (options.Has("help")) {
        Usage(std::cout);
        return 0;
    }
    if (options.Has("net-send-computer") && options.Has("net-send-user")) {
        std::cerr << "SetupAssistant: choose one of --net-send-computer and --net-send-user\n";
        return 2;
    }
    tools::TerminalDialog dialog(std::cout, options.Has("yes") ? tools::AssumeYes::Yes : tools::AssumeYes::No);

    setupassistant::TasksPage page;
    const auto value = [&](const char* name) { return options.Value(name).value_or(""); };
    page.mailServer = value("mail-server");
    page.accountName = value("mail-account");
    page.password = value("mail-password");
    page.sendTo = value("mail-to");
    page.replyAddress = value("mail-reply");
    page.mailChecked = options.Has("mail-server") || options.Has("mail-account") || options.Has("mail-password") ||
                       options.Has("mail-to") || options.Has("mail-reply");
    page.netSendChecked = options.Has("net-send-computer") || options.Has("net-send-user");
    page.selected = options.Has("net-send-user") ? setupassistant::NetSendDestination::User
                                                 : setupassistant::NetSendDestination::Computer;
    page.netSendComputer = value("net-send-computer");
    page.netSendUser = value("net-send-user");

    if (dialog.IsInteractive() && !options.Has("yes")) {
        if (!page.mailChecked && !page.netSendChecked) {
            page.mailChecked = YesAnswer(dialog.Prompt("Use mail notification (yes/no)", "no"));
            page.netSendChecked = YesAnswer(dialog.Prompt("Use net send notification (yes/no)", "no"));
            if (page.netSendChecked)
                page.selected = YesAnswer(dialog.Prompt("Send to user instead of computer (yes/no)", "no"))
                                    ? setupassistant::NetSendDestination::User
                                    : setupassistant::NetSendDestination::Computer;
        }
        if (page.mailChecked) {
            page.mailServer = dialog.Prompt("Server name", page.mailServer);
            page.accountName = dialog.Prompt("Account name", page.accountName);
            if (page.password.empty())
                page.password = dialog.Prompt("Password", "", tools::Echo::No);
            page.sendTo = dialog.Prompt("Send to", page.sendTo);
            page.replyAddress = dialog.Prompt("Reply address", page.replyAddress);
        }
        if (page.netSendChecked && page.selected == setupassistant::NetSendDestination::Computer)
            page.netSendComputer = dialog.Prompt("Send to computer", page.netSendComputer);
        if (page.netSendChecked && page.selected == setupassistant::NetSendDestination::User)
            page.netSendUser = dialog.Prompt("Send to user", page.netSendUser);
    }
    return setupassistant::RunSetupAssistant(page, dialog);
}
