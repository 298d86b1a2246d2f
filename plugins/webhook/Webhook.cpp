/*
 * Runs the webhook task: it reads and checks the settings from the property bag, builds a delivery
 * request and hands it to webhook::Post, then turns that result into an error or true outcome with
 * a text. The header secret is read from the bag in its protected form, and Init converts a clear
 * value to that form. Any echo of the secret in the receiver's answer is masked before it reaches
 * an outcome text. The request always takes its CA file from the application folder when that file
 * exists.
 */
#include "Webhook.h"

#include "WebhookPost.h"
#include "core/AlertValues.h"
#include "core/DllManager.h"
#include "platform/DataProtection.h"

#include <filesystem>

namespace {

constexpr plugin::Identity kIdentity{
    "Webhook",  OBJECT_TYPE_TASK, "Webhook Task", "Webhook", "Pellion Pro - Webhook", "PellionWebhook.dll",
    "task.plp", "Webhook Task",
};

// %Recovery% sits outside quotes because it expands to a bare true or false; the other
// placeholders sit inside JSON strings, where their values are escaped.
constexpr const char* kDefaultBody =
    "{\"monitor\":\"%Monitor%\",\"computer\":\"%Computer%\",\"result\":\"%NewResult%\","
    "\"previous\":\"%OldResult%\",\"since\":\"%Since%\",\"recovery\":%Recovery%,\"message\":\"%Message%\"}";

// The TimeOut and Retries defaults (10 and 2) lie inside the ranges Run enforces.
constexpr plugin::PropertySpec kProperties[] = {
    plugin::TextProperty("Url",
                         "Where the alert is posted: http://... or https://... (certificates are verified, "
                         "redirects are not followed)"),
    plugin::TextProperty("Body",
                         "The JSON text posted; %Monitor%, %Computer%, %OldResult%, %NewResult%, %Since%, "
                         "%Message% and %Recovery% (true or false) are replaced, inside JSON strings escaped",
                         kDefaultBody),
    plugin::TextProperty("HeaderName",
                         "A header sent with the secret as its value, e.g. Authorization; empty "
                         "for none"),
    plugin::TextProperty("HeaderSecret", "The value of that header (stored protected, never shown)"),
    plugin::LongProperty("TimeOut", "How long one attempt may take, in seconds (1 to 120)", 10),
    plugin::LongProperty("Retries",
                         "Further attempts when the receiver cannot be reached or answers 429 or 5xx "
                         "(0 to 5)",
                         2),
    plugin::TextProperty("ComputerName", "The computer the alert is about (names it in the history)"),
};

// When this file exists in the application folder, its authorities are trusted in addition to the
// system's.
constexpr const char* kAuthorityFile = "WebhookCA.pem";

// Whatever the receiver echoed, the secret does not leave this function.
std::string WithoutSecret(std::string text, const std::string& secret)
{
    if (secret.empty())
        return text;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
        text.replace(at, secret.size(), "****");
    return text;
}

// Gives the count with the right number: 1 gives "1 attempt", 3 gives "3 attempts".
std::string Attempts(int attempts)
{
    return attempts == 1 ? "1 attempt" : std::to_string(attempts) + " attempts";
}

} // namespace

CWebhook::CWebhook() : PluginObject(kIdentity, kProperties) {}

std::string CWebhook::HistorySubject()
{
    return plugin::Trimmed(Bag().GetStringValue("Url"));
}

// Only a non-empty value that is not yet protected is converted; if Protect fails, the bag keeps
// the clear value.
void CWebhook::Init()
{
    // A secret typed on a page arrives in the clear; from here on the bag, and every save of it,
    // holds the protected form.
    const std::string stored = Bag().GetStringValue("HeaderSecret");
    std::string protectedText;
    if (!stored.empty() && !platform::IsProtected(stored) && platform::Protect(stored, protectedText))
        Bag().SetStringProperty("HeaderSecret", protectedText);
}

// A clear stored value is returned as it is, and Init is called so the bag holds the protected
// form from then on. A protected value is unprotected, and false means that failed.
bool CWebhook::ReadSecret(std::string& secret)
{
    const std::string stored = Bag().GetStringValue("HeaderSecret");
    if (!platform::IsProtected(stored)) {
        secret = stored;
        Init();
        return true;
    }
    return platform::Unprotect(stored, secret);
}

plugin::Outcome CWebhook::Run()
{
    CProperties& bag = Bag();
    const std::string url = plugin::Trimmed(bag.GetStringValue("Url"));
    const std::string headerName = plugin::Trimmed(bag.GetStringValue("HeaderName"));
    const LONG timeout = bag.GetLongValue("TimeOut");
    const LONG retries = bag.GetLongValue("Retries");

    // The checks run in this order and the first failure wins; every one of them returns before
    // any request is made.
    if (url.empty())
        return plugin::Error("Url is empty: give where the alert is posted (http://... or https://...).");
    std::string reason;
    if (!webhook::CheckUrl(url, reason))
        return plugin::Error("Url '" + url + "' " + reason);
    // The upper bounds come from kMaxTimeoutSeconds (120) and kMaxRetries (5), matching the
    // numbers in the texts.
    if (timeout < 1 || timeout > webhook::kMaxTimeoutSeconds)
        return plugin::Error("TimeOut " + std::to_string(timeout) +
                             " is out of range: give seconds from 1 to 120.");
    if (retries < 0 || retries > webhook::kMaxRetries)
        return plugin::Error("Retries " + std::to_string(retries) + " is out of range: give 0 to 5.");
    if (!headerName.empty() && !webhook::IsHeaderName(headerName))
        return plugin::Error("HeaderName '" + headerName +
                             "' is not a header name (letters, digits and - only).");

    webhook::PostRequest request;
    request.url = url;
    // The alert values are put into Body with JSON escaping, so quotes and line breaks in them
    // keep the text valid JSON.
    request.body = core::ExpandAlertText(bag.GetStringValue("Body"), core::TextEscape::Json);
    request.timeoutSeconds = timeout;
    request.retries = retries;
    // The secret is read only when a header name is given; without a header name the request
    // carries no extra header.
    if (!headerName.empty()) {
        if (!ReadSecret(request.headerValue))
            return plugin::Error("The stored header secret cannot be read on this computer: enter it again.");
        request.headerName = headerName;
    }
    const std::string authority = GetAppPath() + "/" + kAuthorityFile;
    std::error_code ignored;
    // Without the empty check, an empty application path would make the lookup "/WebhookCA.pem" at
    // the file system root.
    if (!GetAppPath().empty() && std::filesystem::is_regular_file(authority, ignored))
        request.extraAuthorityFile = authority;

    const webhook::PostResult result = webhook::Post(request);
    // The detail may hold the start of the receiver's answer, which can echo the secret, so it is
    // masked before any outcome text uses it.
    const std::string detail = WithoutSecret(result.detail, request.headerValue);
    if (!result.answered)
        return plugin::Error(url + " did not take the alert after " + Attempts(result.attempts) + ": " +
                             detail + ".");
    const std::string status = std::to_string(result.status);
    // An answer outside 200 to 299 is an error; the detail is added only when the answer had one.
    if (result.status < 200 || result.status > 299)
        return plugin::Error(url + " answered with status " + status + " after " + Attempts(result.attempts) +
                             (detail.empty() ? "." : ": " + detail));
    return plugin::True(url + " took the alert with status " + status + ".");
}

PELLION_PLUGIN_ENTRY(CWebhook)
