#pragma once

// Host names, addresses and TCP connections for the monitors that look at other computers.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

namespace plugin {

struct Address
{
    sockaddr_storage storage{};
    socklen_t length = 0;

    int Family() const { return storage.ss_family; }
    // "192.0.2.1" or "2001:db8::1".
    std::string Text() const;
};

// "", ".", "localhost", the loopback addresses and this computer's name (without letter case, with
// or without a domain and leading backslashes) all mean this computer.
bool IsThisComputer(std::string_view computer);

// A host name or an IPv4 or IPv6 address as typed by an administrator. Checked before any name
// server is asked, so a mistyped name never leaves the computer as a query.
bool IsValidHostName(std::string_view host);

// The addresses of a host: a numeric address as it is, a name through the system's resolver.
// FALSE with a readable reason in error.
bool ResolveHost(const std::string& host, std::vector<Address>& addresses, std::string& error);

enum class ConnectResult
{
    Accepted,
    Refused, // something answered: nothing listens on the port
    TimedOut,
    Unreachable, // no route to the host or its network
    Failed,      // no socket, or another local failure
};

// One TCP connection attempt per address, in order, until one is accepted or the time-out (shared
// by all the attempts) runs out. The connection is closed at once.
ConnectResult ConnectWithTimeout(const std::vector<Address>& addresses, std::uint16_t port,
                                 std::chrono::milliseconds timeout);

// "accepted", "refused", "did not answer within ...", for status texts.
std::string DescribeConnectResult(ConnectResult result);

} // namespace plugin
