#pragma once

// One ICMP echo request and its reply, over IPv4 or IPv6. An unprivileged ping socket is tried
// first (the kernel allows it for the groups in net.ipv4.ping_group_range); a raw socket, which
// needs root, is the fallback.

#include "Network.h"

#include <chrono>
#include <string>

namespace ping {

enum class SocketKind
{
    Datagram, // unprivileged ping socket
    Raw,
};

// In order of preference: of several addresses, the best result counts.
enum class EchoResult
{
    Reply,
    NoReply, // nothing came back in time, or the host cannot be reached
    Failed,  // no socket could be opened or the request could not be sent
};

struct EchoOutcome
{
    EchoResult result = EchoResult::Failed;
    double milliseconds = 0; // round trip of a reply
    std::string detail;      // why there was no reply or no request
};

// Tries the ping socket, then the raw socket.
EchoOutcome SendEcho(const plugin::Address& target, std::chrono::milliseconds timeout);

// With one kind of socket only.
EchoOutcome SendEchoWith(SocketKind kind, const plugin::Address& target, std::chrono::milliseconds timeout);

} // namespace ping
