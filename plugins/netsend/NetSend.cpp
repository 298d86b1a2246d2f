/*
 * Implements the net-send alert task. Run reads Destination, DestinationType and Message from the
 * property bag and rejects each unusable setting with its own error text. It then lists the
 * sessions through LoggedOnTerminals, keeps only one local user's sessions when DestinationType is
 * 1, and writes the text that FormatForTerminal builds once to each terminal in turn. The counts
 * of written and refused terminals choose between a success text and an error, whose reason
 * depends on the service's effective user and groups. HistorySubject gives the trimmed destination
 * that names the run in the history.
 */
#include "NetSend.h"

#include "Network.h"
#include "TerminalMessage.h"
#include "platform/ComputerName.h"

#include <algorithm>
#include <ctime>
#include <grp.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr plugin::Identity kIdentity{
    "Net Send",           OBJECT_TYPE_TASK,     "Net Send Alert",    "NetSend",
    "Alert by net-send.", "PellionNetSend.dll", "notif_netsend.plp", "Net Send Task",
};

// The two accepted DestinationType values, as the property's description states; Run rejects any
// other value.
constexpr LONG kToComputer = 0;
constexpr LONG kToUser = 1;

// Only the properties the setup assistant's presets store: a stored task must cover every
// property of the plug-in's bag, or the configuration loader drops it.
constexpr plugin::PropertySpec kProperties[] = {
    plugin::TextProperty("Destination", "Who receives the alert: a user logged on to this computer, or this "
                                        "computer (all its users)"),
    plugin::LongProperty("DestinationType", "0: Destination is a computer; 1: Destination is a user",
                         kToUser),
    plugin::TextProperty("Message", "The alert text"),
    plugin::TextProperty("ComputerName", "The computer the alert is about (names it in the history)"),
};

// "DOMAIN\user" names the local user "user".
bool IsInGroup(gid_t wanted)
{
    // The effective group is checked first, then the supplementary list. getgroups(0, nullptr)
    // only returns the count, and the second call fills the vector; if the count changed between
    // the two calls, the result is false instead of a search of a partial list.
    if (::getegid() == wanted)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 && ::getgroups(count, groups.data()) == count)
        return std::find(groups.begin(), groups.end(), wanted) != groups.end();
    return false;
}

// rfind keeps only what follows the last backslash, so "A\\B\\c" gives "c", and a name without a
// backslash is returned as is.
std::string LocalUser(const std::string& destination)
{
    const auto backslash = destination.rfind('\\');
    return backslash == std::string::npos ? destination : destination.substr(backslash + 1);
}

// A service that does not run as root reaches only the terminals its account may write to: those of
// users who accept messages, and only when the account is in the terminals' group.
std::string RefusedReason()
{
    // For root, or for a member of the tty group, the only cause left is the users' own message
    // setting, so the short reason is given; any other account gets the text that names both
    // causes.
    if (::geteuid() == 0)
        return " (the terminals do not accept messages).";
    const group* terminals = ::getgrnam("tty");
    if (terminals && IsInGroup(terminals->gr_gid))
        return " (the terminals do not accept messages).";
    return " (the terminals do not accept messages, or the service's account may not write to other "
           "users' terminals: the service does not run as root, so it needs to be in the group tty, "
           "for example SupplementaryGroups=tty in its systemd unit).";
}

std::string Terminals(std::size_t count)
{
    // Example: 1 gives "1 terminal", while 0 or 3 give "0 terminals" or "3 terminals".
    return std::to_string(count) + (count == 1 ? " terminal" : " terminals");
}

} // namespace

CNetSend::CNetSend() : PluginObject(kIdentity, kProperties) {}

std::string CNetSend::HistorySubject()
{
    // The trimmed destination is the middle history keyword, so a blank destination gives an empty
    // subject.
    return plugin::Trimmed(Bag().GetStringValue("Destination"));
}

plugin::Outcome CNetSend::Run()
{
    const std::string destination = plugin::Trimmed(Bag().GetStringValue("Destination"));
    const LONG kind = Bag().GetLongValue("DestinationType");
    const std::string message = Bag().GetStringValue("Message");
    // The checks run in this order and stop at the first failure, so a blank destination is
    // reported even when the type or the message is also wrong.
    if (destination.empty())
        return plugin::Error("Destination is empty: give the user or the computer that receives the alert.");
    if (kind != kToComputer && kind != kToUser)
        return plugin::Error("DestinationType " + std::to_string(kind) +
                             " is not known: use 0 (a computer) or 1 (a user).");
    // A computer destination is accepted only when IsThisComputer recognizes it, because writing
    // to terminals reaches nothing beyond this machine.
    if (kind == kToComputer && !plugin::IsThisComputer(destination))
        return plugin::Error("The alert cannot be delivered to computer '" + destination +
                             "': only the users of this computer can receive it on their terminals.");
    // A message of only blanks counts as empty, but the untrimmed text is what gets sent.
    if (plugin::Trimmed(message).empty())
        return plugin::Error("Message is empty: give the text of the alert.");

    // For a computer destination, user stays empty, so the filter below keeps every session; for a
    // user destination, it keeps only records whose name equals the part after the backslash.
    const std::string user = kind == kToUser ? LocalUser(destination) : std::string();
    const std::string whom = kind == kToUser ? "user '" + user + "'" : "this computer";
    std::vector<netsend::Terminal> terminals = netsend::LoggedOnTerminals(netsend::kLoginRecords);
    std::erase_if(terminals,
                  [&](const netsend::Terminal& terminal) { return !user.empty() && terminal.user != user; });
    // Reached when no USER_PROCESS record matched, which includes the case where the login records
    // could not be read.
    if (terminals.empty())
        return plugin::Error(kind == kToUser ? "User '" + user + "' is not logged on to this computer."
                                             : std::string("No user is logged on to this computer."));

    // The banner names the sender as the task's Name property plus this computer's name, and the
    // text is built once for all terminals.
    const std::string sender = Bag().GetStringValue("Name") + " on " + platform::GetComputerName();
    const std::string text = netsend::FormatForTerminal(sender, std::time(nullptr), message);
    std::size_t written = 0;
    std::size_t refused = 0;
    for (const netsend::Terminal& terminal : terminals) {
        switch (netsend::WriteToTerminal(terminal, text)) {
        case netsend::WriteResult::Written:
            ++written;
            break;
        // Only a permission refusal is counted, since it alone selects RefusedReason;
        // non-terminals and failures simply don't count as written.
        case netsend::WriteResult::Refused:
            ++refused;
            break;
        case netsend::WriteResult::NotATerminal:
        case netsend::WriteResult::Failed:
            break;
        }
    }
    // One written terminal is enough for success. Example: three sessions, two refused and one
    // gone, give "...to any of the 3 terminals of user 'x'" followed by the refusal reason.
    if (written == 0)
        return plugin::Error("The alert could not be written to " +
                             (terminals.size() == 1 ? std::string("the terminal")
                                                    : "any of the " + Terminals(terminals.size())) +
                             " of " + whom + (refused ? RefusedReason() : "."));
    return plugin::True("Alert delivered to " + Terminals(written) + " of " + whom + ".");
}

PELLION_PLUGIN_ENTRY(CNetSend)
