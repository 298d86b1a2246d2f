/*
 * Sends one ICMP echo request to an address and waits for the matching reply. It tries an
 * unprivileged ping socket first and falls back to a raw socket when that cannot be opened or
 * cannot send. SendEchoWith builds the 64-byte packet and sends it, then polls until a deadline.
 * While polling it discards packets from other hosts and packets with the wrong type, sequence or
 * identifier. SendEcho falls back only when the first attempt Failed, so a NoReply from the ping
 * socket is final. The outcome carries either the round-trip time or the reason text.
 */
#include "IcmpEcho.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace ping {

namespace {

// The 8-byte ICMP header plus these 56 payload bytes make a 64-byte request.
constexpr std::size_t kPayload = 56;
constexpr std::uint8_t kEchoRequest4 = 8;
constexpr std::uint8_t kEchoReply4 = 0;
constexpr std::uint8_t kEchoRequest6 = 128;
constexpr std::uint8_t kEchoReply6 = 129;

// Sums the data as big-endian 16-bit words, pads an odd last byte with a zero low byte, folds the
// carries back in and complements the result. The caller runs it while the checksum field is still
// zero.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    // Folding repeats because one fold can carry again: 0x1FFFF becomes 0xFFFF + 1 = 0x10000, and
    // then 0x0000 + 1 = 0x0001.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Sequence numbers differ between the requests of one process, so a late reply to an earlier
// request is never taken for the current one.
std::uint16_t NextSequence()
{
    // Shared by all threads; the atomic increment gives each call its own value and wraps from
    // 65535 to 0.
    static std::atomic<std::uint16_t> sequence{1};
    return sequence++;
}

// Compares only the address bytes, not ports; a family mismatch, such as an IPv4 packet for an
// IPv6 target, never matches.
bool SameAddress(const sockaddr_storage& from, const plugin::Address& target)
{
    if (from.ss_family != target.Family())
        return false;
    if (from.ss_family == AF_INET)
        return std::memcmp(&reinterpret_cast<const sockaddr_in&>(from).sin_addr,
                           &reinterpret_cast<const sockaddr_in&>(target.storage).sin_addr,
                           sizeof(in_addr)) == 0;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(from).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(target.storage).sin6_addr,
                       sizeof(in6_addr)) == 0;
}

std::string Describe(int error)
{
    return std::strerror(error);
}

} // namespace

EchoOutcome SendEchoWith(SocketKind kind, const plugin::Address& target, std::chrono::milliseconds timeout)
{
    EchoOutcome outcome;
    const bool v6 = target.Family() == AF_INET6;
    const int type = kind == SocketKind::Raw ? SOCK_RAW : SOCK_DGRAM;
    const int protocol = v6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
    const int fd = socket(target.Family(), type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        // Leaves the result Failed and gives a reason that names what this kind of socket needs;
        // SendEcho joins both reasons when neither kind opens.
        outcome.detail = kind == SocketKind::Raw
                             ? "no raw ICMP socket (" + Describe(errno) + "; it needs root)"
                             : "no ping socket (" + Describe(errno) + "; see net.ipv4.ping_group_range)";
        return outcome;
    }

    // Only the low 16 bits of the process id fit; since a ping socket uses the kernel's
    // identifier, the reply check below compares it for raw sockets only.
    const std::uint16_t identifier = static_cast<std::uint16_t>(getpid());
    const std::uint16_t sequence = NextSequence();
    // Type at byte 0; code and checksum at bytes 1 to 3, left zero; identifier and sequence
    // big-endian at bytes 4 to 7; then payload bytes 0, 1, ..., 55.
    std::vector<std::uint8_t> request(8 + kPayload);
    request[0] = v6 ? kEchoRequest6 : kEchoRequest4;
    request[4] = static_cast<std::uint8_t>(identifier >> 8);
    request[5] = static_cast<std::uint8_t>(identifier);
    request[6] = static_cast<std::uint8_t>(sequence >> 8);
    request[7] = static_cast<std::uint8_t>(sequence);
    for (std::size_t i = 0; i < kPayload; ++i)
        request[8 + i] = static_cast<std::uint8_t>(i);
    if (!v6) {
        // The kernel computes the ICMPv6 checksum itself, and that of a ping socket too.
        const std::uint16_t sum = Checksum(request.data(), request.size());
        request[2] = static_cast<std::uint8_t>(sum >> 8);
        request[3] = static_cast<std::uint8_t>(sum);
    }

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + timeout;
    // The clock starts before sending, so the reported round trip includes the send call.
    if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&target.storage),
               target.length) < 0) {
        const int error = errno;
        close(fd);
        outcome.detail = Describe(error);
        // An unreachable network or host counts as NoReply, which Run reports as false; any other
        // send error is Failed and lets SendEcho try the raw socket.
        outcome.result =
            error == ENETUNREACH || error == EHOSTUNREACH ? EchoResult::NoReply : EchoResult::Failed;
        return outcome;
    }

    // From here on the result stays NoReply unless a matching reply arrives; a receive error only
    // replaces the reason.
    outcome.result = EchoResult::NoReply;
    outcome.detail = "no reply";
    std::uint8_t reply[1500];
    for (;;) {
        // Each wait gets only what remains, so ignored packets and interrupted polls cannot
        // stretch the timeout; the cast truncates, so 0.9 ms left becomes 0 and ends the loop.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            break;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // A ping socket reports an ICMP error for its request this way.
            outcome.detail = Describe(errno);
            break;
        }
        std::size_t offset = 0;
        if (!v6 && kind == SocketKind::Raw && got > 0)
            offset = static_cast<std::size_t>(reply[0] & 0x0F) * 4; // a raw IPv4 socket sees the IP header
        // Packets too short to hold an ICMP header after that offset, and packets from another
        // address, are skipped.
        if (static_cast<std::size_t>(got) < offset + 8 || !SameAddress(from, target))
            continue;
        const std::uint8_t* icmp = reply + offset;
        const std::uint8_t wantedType = v6 ? kEchoReply6 : kEchoReply4;
        const std::uint16_t gotSequence = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
        const std::uint16_t gotIdentifier = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
        // A raw socket sees every ICMP packet of the host (our own request on loopback too); a ping
        // socket only the replies to its own identifier, which the kernel chose.
        if (icmp[0] != wantedType || gotSequence != sequence ||
            (kind == SocketKind::Raw && gotIdentifier != identifier))
            continue;
        outcome.result = EchoResult::Reply;
        // Measured when the matching reply is taken, in fractional milliseconds.
        outcome.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        outcome.detail.clear();
        break;
    }
    close(fd);
    return outcome;
}

EchoOutcome SendEcho(const plugin::Address& target, std::chrono::milliseconds timeout)
{
    EchoOutcome outcome = SendEchoWith(SocketKind::Datagram, target, timeout);
    if (outcome.result != EchoResult::Failed)
        return outcome;
    // Only a Failed ping-socket attempt gets this far; if the raw socket fails too, the detail
    // gives the ping socket's reason, then the raw socket's, joined by a semicolon.
    EchoOutcome raw = SendEchoWith(SocketKind::Raw, target, timeout);
    if (raw.result == EchoResult::Failed)
        raw.detail = outcome.detail + "; " + raw.detail;
    return raw;
}

} // namespace ping
