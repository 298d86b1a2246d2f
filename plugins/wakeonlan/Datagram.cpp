/*
 * Decides where the wake-up datagram goes and sends it over UDP. DestinationFromEnvironment
 * returns the default Destination when PELLION_WOL_TARGET is unset or empty. Otherwise it returns
 * what ParseDestination makes of the setting: an IPv4 address with an optional ':port'.
 * SendDatagram opens a socket with broadcast allowed, sends once and closes it.
 */
#include "Datagram.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wol {

std::optional<Destination> ParseDestination(const std::string& text)
{
    Destination to;
    std::string address = text;
    std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        address = text.substr(0, colon);
        std::string port = text.substr(colon + 1);
        // At most five digits keeps stoul within range; e.g. '99999' parses and is then refused by
        // the range check.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        unsigned long value = std::stoul(port);
        if (value == 0 || value > 65535)
            return std::nullopt;
        to.port = static_cast<std::uint16_t>(value);
    }
    in_addr parsed{};
    // Only dotted IPv4 is accepted, so a host name or an IPv6 address gives nullopt.
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return std::nullopt;
    to.address = address;
    return to;
}

std::optional<Destination> DestinationFromEnvironment()
{
    const char* setting = std::getenv("PELLION_WOL_TARGET");
    if (!setting || !*setting)
        return Destination{};
    return ParseDestination(setting);
}

bool SendDatagram(const Destination& to, const std::uint8_t* data, std::size_t size)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(to.port);
    inet_pton(AF_INET, to.address.c_str(), &address.sin_addr);
    ssize_t sent = sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
    // A partial send counts as a failure.
    return sent == static_cast<ssize_t>(size);
}

} // namespace wol
