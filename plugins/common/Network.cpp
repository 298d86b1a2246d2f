/*
 * Checks host names typed by an administrator, turns them into socket addresses and tries TCP
 * connections under one deadline. ResolveHost validates with IsValidHostName, takes a numeric
 * address directly through ParseNumeric, and asks getaddrinfo only for names. ConnectWithTimeout
 * hands each Address to ConnectOnce, which sets the port on a copy, connects without blocking and
 * waits with poll. Errno values fold into the few ConnectResult kinds that DescribeConnectResult
 * turns into status text, while IsThisComputer compares a name with loopback spellings and the
 * computer's own name.
 */
#include "Network.h"

#include "platform/ComputerName.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace plugin {

namespace {

// Different lengths never match; the cast to unsigned char keeps tolower defined for bytes above
// 127.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Only ASCII letters, digits, hyphen, dot and underscore pass, so a space, semicolon, slash,
// colon, dollar or newline rejects the whole name.
bool IsHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Tries IPv4 first, then IPv6, in the same storage; one pair of square brackets is dropped, so
// "[::1]" parses as ::1, while the size check leaves "[]" as it is. Length is set to the matched
// sockaddr size.
bool ParseNumeric(const std::string& host, Address& address)
{
    std::string text = host;
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        address.length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        address.length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

// Anything not IPv4 is written as IPv6, so the address must be one of the two families
// ParseNumeric or ResolveHost produce.
void SetPort(Address& address, std::uint16_t port)
{
    if (address.Family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
}

// A reset counts as refused because something answered; network and host errors become
// Unreachable; every other errno is Failed.
ConnectResult FromErrno(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case ECONNRESET:
        return ConnectResult::Refused;
    case ETIMEDOUT:
        return ConnectResult::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
        return ConnectResult::Unreachable;
    }
    return ConnectResult::Failed;
}

// The address is taken by value so setting the port changes only this copy; the socket is closed
// on every path before returning, accepted or not.
ConnectResult ConnectOnce(Address address, std::uint16_t port, std::chrono::steady_clock::time_point deadline)
{
    SetPort(address, port);
    const int fd = socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ConnectResult::Failed;
    ConnectResult result = ConnectResult::Accepted;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        // Any error other than EINPROGRESS is final and needs no waiting.
        if (errno != EINPROGRESS) {
            result = FromErrno(errno);
        } else {
            // The remaining time is recomputed on each pass, so a poll interrupted by a signal
            // resumes with what is left of the shared deadline, not the whole time-out.
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                // A leftover under one millisecond rounds down to zero and counts as timed out,
                // which also keeps poll from ever getting a zero or negative wait.
                if (left.count() <= 0) {
                    result = ConnectResult::TimedOut;
                    break;
                }
                pollfd waiting{fd, POLLOUT, 0};
                const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
                if (ready < 0 && errno == EINTR)
                    continue;
                // Zero means the deadline passed without the socket becoming writable; a poll
                // error other than EINTR is Failed.
                if (ready <= 0) {
                    result = ready == 0 ? ConnectResult::TimedOut : ConnectResult::Failed;
                    break;
                }
                int error = 0;
                socklen_t length = sizeof error;
                // Writability only says the attempt finished; SO_ERROR tells how, so ECONNREFUSED
                // from a closed port becomes Refused.
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                result = error == 0 ? ConnectResult::Accepted : FromErrno(error);
                break;
            }
        }
    }
    close(fd);
    return result;
}

} // namespace

std::string Address::Text() const
{
    // Zero-filled so an address of neither family gives an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    if (Family() == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text, sizeof text);
    else if (Family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, text, sizeof text);
    return text;
}

bool IsThisComputer(std::string_view computer)
{
    // Leading blanks and backslashes go, so "\\server" compares as "server"; trailing backslashes
    // stay.
    while (!computer.empty() &&
           (computer.front() == ' ' || computer.front() == '\t' || computer.front() == '\\'))
        computer.remove_prefix(1);
    while (!computer.empty() && (computer.back() == ' ' || computer.back() == '\t'))
        computer.remove_suffix(1);
    if (computer.empty() || computer == "." || EqualNoCase(computer, "localhost") ||
        computer == "127.0.0.1" || computer == "::1")
        return true;
    const std::string self = platform::GetComputerName();
    if (EqualNoCase(computer, self))
        return true;
    // Only the part before the first dot is compared: "myhost.example.org" matches a computer
    // named "myhost" whatever the domain.
    const auto dot = computer.find('.');
    return dot != std::string_view::npos && EqualNoCase(computer.substr(0, dot), self);
}

bool IsValidHostName(std::string_view host)
{
    // 253 is the longest a DNS name may be written; numeric addresses pass before the character
    // check, which would refuse the colons and brackets of IPv6.
    if (host.empty() || host.size() > 253)
        return false;
    Address numeric;
    if (ParseNumeric(std::string(host), numeric))
        return true;
    // A leading hyphen could read as an option and "a..b" holds an empty label; a trailing dot
    // still passes.
    if (host.front() == '-' || host.front() == '.' || host.find("..") != std::string_view::npos)
        return false;
    for (char c : host) {
        if (!IsHostCharacter(c))
            return false;
    }
    return true;
}

bool ResolveHost(const std::string& host, std::vector<Address>& addresses, std::string& error)
{
    addresses.clear();
    if (!IsValidHostName(host)) {
        error = "'" + host + "' is not a valid computer name or address.";
        return false;
    }
    Address numeric;
    // Numeric input skips the resolver; its port is set later by ConnectOnce.
    if (ParseNumeric(host, numeric)) {
        addresses.push_back(numeric);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0) {
        error = "The name '" + host + "' could not be resolved: " + gai_strerror(status) + ".";
        return false;
    }
    // Only IPv4 and IPv6 entries are kept, in the resolver's order, which is the order
    // ConnectWithTimeout tries them in.
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            continue;
        Address address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    if (addresses.empty()) {
        error = "The name '" + host + "' has no IPv4 or IPv6 address.";
        return false;
    }
    return true;
}

ConnectResult ConnectWithTimeout(const std::vector<Address>& addresses, std::uint16_t port,
                                 std::chrono::milliseconds timeout)
{
    // One deadline for all addresses: with 3000 ms and a first address that stays silent the whole
    // time, no later address is tried.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // An empty list returns Failed without any attempt.
    ConnectResult result = ConnectResult::Failed;
    for (const Address& address : addresses) {
        result = ConnectOnce(address, port, deadline);
        // The last address's result is returned, so an earlier Refused is replaced by a later
        // TimedOut.
        if (result == ConnectResult::Accepted || std::chrono::steady_clock::now() >= deadline)
            break;
    }
    return result;
}

std::string DescribeConnectResult(ConnectResult result)
{
    switch (result) {
    case ConnectResult::Accepted:
        return "accepted the connection";
    case ConnectResult::Refused:
        return "refused the connection";
    case ConnectResult::TimedOut:
        return "did not answer within the time-out";
    case ConnectResult::Unreachable:
        return "cannot be reached (no route)";
    case ConnectResult::Failed:
        return "could not be tried (no socket)";
    }
    // Reached only for a value outside the enum.
    return "";
}

} // namespace plugin
