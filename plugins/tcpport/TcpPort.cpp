/*
 * Runs the TCP port monitor. Run reads HostName, Port and TimeOut and rejects bad values with an
 * error that names the fix. It then resolves the host and tries to connect within the timeout. An
 * accepted connection is true and carries the elapsed milliseconds; refused, timed-out and
 * unreachable results are false; a failed attempt is an error. HistoryComputer and HistorySubject
 * supply the host and port for history events.
 */
#include "TcpPort.h"

#include "Network.h"

#include <chrono>

namespace {

constexpr plugin::Identity kIdentity{
    "TCP Port",
    OBJECT_TYPE_MONITOR,
    "TCP port monitor",
    "TcpPort",
    "True when a computer accepts connections on a TCP port",
    "PellionTcpPort.dll",
    "tcpport.plp",
    "TCP Port Monitor",
};

// Upper bound for TimeOut in milliseconds; e.g. 60001 is refused with an error.
constexpr LONG kMaxTimeout = 60000;

constexpr plugin::PropertySpec kProperties[] = {
    plugin::TextProperty("HostName", "The computer to connect to: a name or an IPv4 or IPv6 address"),
    plugin::LongProperty("Port", "The TCP port, 1 to 65535 (for example 25 mail, 80 web, 1433 SQL Server)",
                         80),
    plugin::LongProperty("TimeOut", "How long to wait for the connection, in milliseconds", 3000),
};

} // namespace

CTcpPort::CTcpPort() : PluginObject(kIdentity, kProperties) {}

std::string CTcpPort::HistoryComputer()
{
    const std::string host = plugin::Trimmed(Bag().GetStringValue("HostName"));
    // A blank HostName falls back to the base class's computer.
    return host.empty() ? PluginObject::HistoryComputer() : host;
}

std::string CTcpPort::HistorySubject()
{
    return std::to_string(Bag().GetLongValue("Port"));
}

plugin::Outcome CTcpPort::Run()
{
    const std::string host = plugin::Trimmed(Bag().GetStringValue("HostName"));
    const LONG port = Bag().GetLongValue("Port");
    const LONG timeout = Bag().GetLongValue("TimeOut");
    if (host.empty())
        return plugin::Error("HostName is empty: give the computer to connect to.");
    // Checked on the LONG before the cast to uint16_t below, so 65536 is refused rather than
    // becoming 0.
    if (port < 1 || port > 65535)
        return plugin::Error("Port " + std::to_string(port) +
                             " is not a TCP port: give a number from 1 to 65535.");
    if (timeout < 1 || timeout > kMaxTimeout)
        return plugin::Error("TimeOut " + std::to_string(timeout) +
                             " is out of range: give milliseconds from 1 to 60000.");
    std::vector<plugin::Address> addresses;
    std::string error;
    if (!plugin::ResolveHost(host, addresses, error))
        return plugin::Error(error);

    // Only the connect attempt is timed, not the name resolution.
    const auto started = std::chrono::steady_clock::now();
    const plugin::ConnectResult result = plugin::ConnectWithTimeout(
        addresses, static_cast<std::uint16_t>(port), std::chrono::milliseconds(timeout));
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const std::string text =
        "Port " + std::to_string(port) + " of " + host + " " + plugin::DescribeConnectResult(result) +
        (result == plugin::ConnectResult::TimedOut ? " (" + std::to_string(timeout) + " ms)." : ".");
    switch (result) {
    case plugin::ConnectResult::Accepted:
        // Only an accepted connection is wrapped in Timed, which is why a refused run records no
        // sample in the test.
        return plugin::Timed(plugin::True(text), milliseconds);
    case plugin::ConnectResult::Refused:
    case plugin::ConnectResult::TimedOut:
    case plugin::ConnectResult::Unreachable:
        return plugin::False(text);
    // Leaves the switch and reaches the error return below.
    case plugin::ConnectResult::Failed:
        break;
    }
    return plugin::Error(text);
}

PELLION_PLUGIN_ENTRY(CTcpPort)
