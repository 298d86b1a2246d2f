/*
 * Runs the mail alert task on each job. Run reads the bag, then checks server, sender and
 * recipients in that order and returns an error outcome naming the first bad setting before any
 * connection is opened. It then composes the message and hands it to mail::Send together with the
 * installation folder's MailServerCA.pem when that file exists. Init rewrites a clear Password in
 * the bag to its protected form. ReadPassword hands Run the clear password and calls Init again
 * when it finds the stored value still clear.
 */
#include "SendMail.h"

#include "MailMessage.h"
#include "SmtpSender.h"
#include "core/AlertValues.h"
#include "core/DllManager.h"
#include "platform/ComputerName.h"
#include "platform/Crypto.h"
#include "platform/DataProtection.h"

#include <ctime>
#include <filesystem>

namespace {

// The names the plug-in is known by; the tests expect "Mail Notification Task", "notif_email.plp",
// "PellionSendMail.dll" and "Send Mail Task" in stored items and in history events.
constexpr plugin::Identity kIdentity{
    "Send Mail",
    OBJECT_TYPE_TASK,
    "Mail Notification Task",
    "SendMail",
    "Pellion Pro - Send Mail Alert",
    "PellionSendMail.dll",
    "notif_email.plp",
    "Send Mail Task",
};

// Only the properties the setup assistant's presets store: a stored task must cover every
// property of the plug-in's bag, or the configuration loader drops it.
constexpr plugin::PropertySpec kProperties[] = {
    plugin::TextProperty("MailServer", "The SMTP server: a name or address, with :port when not 25; "
                                       "smtps://server for TLS from the start (port 465)"),
    plugin::TextProperty("UserName",
                         "The account that logs on to the mail server; empty to send without logging on"),
    plugin::TextProperty("Password", "The password of the account (stored protected; sent only over TLS)"),
    plugin::TextProperty("ReplyAddress", "The sender address of the alert; replies go there"),
    plugin::TextProperty("DestinationAddress",
                         "Who receives the alert: mail addresses separated by commas or "
                         "semicolons"),
    plugin::TextProperty("Message",
                         "The alert text; its first line is the subject. %Monitor%, %Computer%, "
                         "%OldResult%, %NewResult%, %Since%, %Message% and %Recovery% are replaced"),
    plugin::TextProperty("ComputerName", "The computer the alert is about (names it in the history)"),
};

// Looked up in the folder GetAppPath returns. When it is a regular file, the servers it vouches
// for are trusted in addition to the system's authorities.
constexpr const char* kAuthorityFile = "MailServerCA.pem";

// Builds the left part of the Message-ID: the current time_t in decimal, a dot, then two lowercase
// hex digits per random byte (16 digits). For example, byte 0xA7 gives kHex[10] and kHex[7], so
// "a7".
std::string UniquePart()
{
    // Zeroed first, so the digits come out as "00" for any byte RandomBytes leaves untouched.
    unsigned char random[8] = {};
    platform::RandomBytes(random, sizeof random);
    static const char kHex[] = "0123456789abcdef";
    std::string text = std::to_string(std::time(nullptr)) + ".";
    for (unsigned char byte : random)
        text += {kHex[byte >> 4], kHex[byte & 15]};
    return text;
}

} // namespace

CSendMail::CSendMail() : PluginObject(kIdentity, kProperties) {}

std::string CSendMail::HistorySubject()
{
    // The DestinationAddress text as typed, only trimmed and not split; the tests find it between
    // the task name and "Send Mail Task" in the history keywords.
    return plugin::Trimmed(Bag().GetStringValue("DestinationAddress"));
}

void CSendMail::Init()
{
    // A password typed on a page or written by the setup assistant arrives in the clear; from here
    // on the bag, and every save of it, holds the protected form.
    const std::string stored = Bag().GetStringValue("Password");
    std::string protectedText;
    // Protects only a non-empty value that is not already protected. When Protect fails, the clear
    // text stays in the bag.
    if (!stored.empty() && !platform::IsProtected(stored) && platform::Protect(stored, protectedText))
        Bag().SetStringProperty("Password", protectedText);
}

bool CSendMail::ReadPassword(std::string& password)
{
    const std::string stored = Bag().GetStringValue("Password");
    // A clear value is still usable: it is returned as is, and Init then stores the protected form
    // for later saves.
    if (!platform::IsProtected(stored)) {
        password = stored;
        Init();
        return true;
    }
    // A protected value that cannot be unprotected here gives FALSE, which Run reports as a
    // password to enter again.
    return platform::Unprotect(stored, password);
}

plugin::Outcome CSendMail::Run()
{
    CProperties& bag = Bag();
    const std::string serverText = plugin::Trimmed(bag.GetStringValue("MailServer"));
    const std::string userName = plugin::Trimmed(bag.GetStringValue("UserName"));
    const std::string from = plugin::Trimmed(bag.GetStringValue("ReplyAddress"));
    // Not trimmed: SplitRecipients drops the blanks and empty entries around separators itself.
    const std::string destination = bag.GetStringValue("DestinationAddress");
    // The %Name% placeholders are filled from the current alert values; the expanded text serves
    // as both the subject source and the body.
    const std::string message = core::ExpandAlertText(bag.GetStringValue("Message"), core::TextEscape::None);

    // Tested before parsing so the error says "empty" instead of quoting an empty server text.
    if (serverText.empty())
        return plugin::Error("MailServer is empty: give the name or address of the SMTP server.");
    const std::optional<mail::MailServer> server = mail::ParseMailServer(serverText);
    if (!server)
        return plugin::Error("MailServer '" + serverText +
                             "' is not a mail server: give a name or address, with :port when not 25.");
    if (from.empty())
        return plugin::Error("ReplyAddress is empty: give the address the alert is sent from.");
    if (!mail::IsMailAddress(from))
        return plugin::Error("ReplyAddress '" + from + "' is not a mail address.");
    std::vector<std::string> recipients;
    std::string bad;
    // An empty bad means the list held no entry at all, for example " ; ".
    if (!mail::SplitRecipients(destination, recipients, bad))
        return plugin::Error(bad.empty() ? "DestinationAddress is empty: give who receives the alert."
                                         : "DestinationAddress '" + bad + "' is not a mail address.");
    std::string password;
    // Read only with a user name; otherwise the password stays empty and Send logs on with
    // nothing.
    if (!userName.empty() && !ReadPassword(password))
        return plugin::Error("The stored mail password cannot be read on this computer: enter it again.");

    const std::string computer = platform::GetComputerName();
    // The subject falls back to the task's Name when the message has no non-blank line. The
    // computer name serves as both the Message-ID domain and the HELO domain.
    mail::Envelope envelope{from, recipients, mail::SubjectOf(message, bag.GetStringValue("Name")), message,
                            computer};
    mail::SmtpRequest request;
    request.server = *server;
    request.heloDomain = computer;
    request.userName = userName;
    request.password = password;
    request.from = from;
    request.to = recipients;
    request.message = mail::Compose(envelope, std::time(nullptr), UniquePart());
    // The GetAppPath check keeps an empty installation path from turning into "/MailServerCA.pem"
    // at the root. A failing is_regular_file only sets ignored and counts as no file.
    const std::string authority = GetAppPath() + "/" + kAuthorityFile;
    std::error_code ignored;
    if (!GetAppPath().empty() && std::filesystem::is_regular_file(authority, ignored))
        request.extraAuthorityFile = authority;

    const mail::SmtpResult result = mail::Send(request);
    // result.error already has every occurrence of the password masked by Send.
    if (!result.sent)
        return plugin::Error(result.error);
    std::string to;
    for (const std::string& recipient : recipients)
        to += (to.empty() ? "" : ", ") + recipient;
    return plugin::True("Mail sent to " + to + " through " + server->Display() + ".");
}

PELLION_PLUGIN_ENTRY(CSendMail)
