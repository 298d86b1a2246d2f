/*
 * Checks HostName and TimeOut, resolves the name, then pings its addresses in order until one
 * answers or the timeout is spent. The best result becomes a true, false or error outcome with a
 * status text. The trimmed host name is the history subject, and it also stands in for the
 * computer unless it is empty.
 */
#include "Ping.h"

#include "IcmpEcho.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr plugin::Identity kIdentity{
    "Ping",
    OBJECT_TYPE_MONITOR,
    "Ping monitor",
    "Ping",
    "True when the computer answers a ping",
    "PellionPing.dll",
    "ping.plp",
    "Ping Monitor",
};

// The upper bound of TimeOut in milliseconds; Run rejects 0 and anything above this before
// resolving.
constexpr LONG kMaxTimeout = 60000;

constexpr plugin::PropertySpec kProperties[] = {
    plugin::TextProperty("HostName", "The computer to ping: a name or an IPv4 or IPv6 address"),
    plugin::LongProperty("TimeOut", "How long to wait for the answer, in milliseconds", 1000),
};

std::string Milliseconds(double value)
{
    // Loopback and LAN answers take hundredths of a millisecond: "0.0 ms" would say nothing.
    char text[32];
    // For example, 0.05 prints as 0.050 and 12.34 as 12.3.
    std::snprintf(text, sizeof text, value < 1 ? "%.3f" : "%.1f", value);
    return text;
}

} // namespace

CPing::CPing() : PluginObject(kIdentity, kProperties) {}

std::string CPing::HistoryComputer()
{
    const std::string host = HistorySubject();
    return host.empty() ? PluginObject::HistoryComputer() : host;
}

std::string CPing::HistorySubject()
{
    return plugin::Trimmed(Bag().GetStringValue("HostName"));
}

plugin::Outcome CPing::Run()
{
    const std::string host = plugin::Trimmed(Bag().GetStringValue("HostName"));
    const LONG timeout = Bag().GetLongValue("TimeOut");
    if (host.empty())
        return plugin::Error("HostName is empty: give the computer to ping.");
    if (timeout < 1 || timeout > kMaxTimeout)
        return plugin::Error("TimeOut " + std::to_string(timeout) +
                             " is out of range: give milliseconds from 1 to 60000.");
    std::vector<plugin::Address> addresses;
    std::string error;
    if (!plugin::ResolveHost(host, addresses, error))
        return plugin::Error(error);

    // A name with several addresses (IPv6 and IPv4) is up when one of them answers; the addresses
    // share the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    // The first address is the one reported until a better result replaces it.
    const plugin::Address* shown = &addresses.front();
    ping::EchoOutcome echo;
    for (const plugin::Address& address : addresses) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const ping::EchoOutcome tried = ping::SendEcho(address, left);
        // EchoResult is declared Reply, NoReply, Failed, so a smaller value is better: a NoReply
        // from a second address replaces a Failed from the first, but not the reverse. The first
        // address always takes its own result.
        if (&address == &addresses.front() || tried.result < echo.result) {
            echo = tried;
            shown = &address;
        }
        if (tried.result == ping::EchoResult::Reply)
            break;
    }

    const std::string who = host == shown->Text() ? host : host + " (" + shown->Text() + ")";
    switch (echo.result) {
    case ping::EchoResult::Reply:
        return plugin::Timed(plugin::True(who + " answered in " + Milliseconds(echo.milliseconds) + " ms."),
                             echo.milliseconds);
    case ping::EchoResult::NoReply:
        // The text gives the configured timeout, not the time that was left for the last address.
        return plugin::False(who + " did not answer within " + std::to_string(timeout) + " ms (" +
                             echo.detail + ").");
    case ping::EchoResult::Failed:
        break;
    }
    // Failed becomes an error; so does the default outcome, Failed with no detail, if the deadline
    // passed before any address was tried.
    return plugin::Error(who + " could not be pinged: " + echo.detail + ".");
}

PELLION_PLUGIN_ENTRY(CPing)
