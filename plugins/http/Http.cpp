#include "Http.h"

#include "HttpCheck.h"

#include <chrono>

namespace {

constexpr plugin::Identity kIdentity{
    "HTTP",
    OBJECT_TYPE_MONITOR,
    "Web page monitor",
    "Http",
    "True when a web page answers as expected",
    "PellionHttp.dll",
    "http.plp",
    "HTTP Monitor",
};

constexpr LONG kMaxTimeout = 120000;

constexpr plugin::PropertySpec kProperties[] = {
    plugin::TextProperty("URL",
                         "The page to ask for: http://... or https://... (redirects are not followed)"),
    plugin::LongProperty("ExpectedStatus", "The HTTP status the page must answer with (200 OK)", 200),
    plugin::TextProperty("ExpectedText",
                         "Text the page must contain (letter case counts); empty to check the "
                         "status only"),
    plugin::LongProperty("TimeOut", "How long the page may take, in milliseconds", 10000),
};

} // namespace

CHttp::CHttp() : PluginObject(kIdentity, kProperties) {}

std::string CHttp::HistorySubject()
{
    return http::ShownUrl(plugin::Trimmed(Bag().GetStringValue("URL")));
}

plugin::Outcome CHttp::Run()
{
    const std::string url = http::ShownUrl(plugin::Trimmed(Bag().GetStringValue("URL")));
    const LONG expected = Bag().GetLongValue("ExpectedStatus");
    const std::string text = Bag().GetStringValue("ExpectedText");
    const LONG timeout = Bag().GetLongValue("TimeOut");
    if (url.empty())
        return plugin::Error("URL is empty: give the page to check (http://... or https://...).");
    // The item's properties are stored and shown as they are: a password has no place in them.
    if (http::HasPassword(url))
        return plugin::Error("URL '" + url +
                             "' holds a password, which would be stored and shown in the clear: give "
                             "a page that needs no login.");
    if (expected < 100 || expected > 599)
        return plugin::Error("ExpectedStatus " + std::to_string(expected) +
                             " is not an HTTP status: give a number from 100 to 599, 200 for OK.");
    if (timeout < 1 || timeout > kMaxTimeout)
        return plugin::Error("TimeOut " + std::to_string(timeout) +
                             " is out of range: give milliseconds from 1 to 120000.");

    const auto started = std::chrono::steady_clock::now();
    const http::Fetch fetch = http::Get(url, timeout);
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    switch (fetch.result) {
    case http::FetchResult::BadUrl:
        return plugin::Error("URL '" + url + "' is not a web address: give http://... or https://....");
    case http::FetchResult::BadHost:
        return plugin::Error("URL '" + url + "': '" + fetch.detail +
                             "' is not a valid computer name or address.");
    case http::FetchResult::NotResolved:
        return plugin::Error(url + ": the computer name could not be resolved (" + fetch.detail + ").");
    case http::FetchResult::Failed:
        return plugin::Error(url + " could not be checked: " + fetch.detail + ".");
    case http::FetchResult::NoAnswer:
        return plugin::False(url + " did not answer: " + fetch.detail + ".");
    case http::FetchResult::Answered:
        break;
    }
    // A page that answered wrongly still answered: its time is charted too.
    const std::string status = std::to_string(fetch.status);
    if (fetch.status != expected)
        return plugin::Timed(plugin::False(url + " answered with status " + status + " instead of " +
                                           std::to_string(expected) + "."),
                             milliseconds);
    if (!text.empty() && fetch.body.find(text) == std::string::npos)
        return plugin::Timed(plugin::False(url + " answered with status " + status +
                                           " but the page does not contain '" + text + "'."),
                             milliseconds);
    return plugin::Timed(plugin::True(url + " answered with status " + status +
                                      (text.empty() ? "." : " and contains '" + text + "'.")),
                         milliseconds);
}

PELLION_PLUGIN_ENTRY(CHttp)
