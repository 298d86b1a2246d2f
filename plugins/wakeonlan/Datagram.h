#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wol {

struct Destination
{
    std::string address = "255.255.255.255";
    std::uint16_t port = 32665;
};

// The wake-up packet goes to the limited broadcast address unless PELLION_WOL_TARGET names an IPv4
// address with an optional port ("127.0.0.1" or "127.0.0.1:40000"), which tests use to keep the
// datagram on loopback. nullopt when the setting cannot be read: nothing is sent then.
std::optional<Destination> DestinationFromEnvironment();
std::optional<Destination> ParseDestination(const std::string& text);

// Sends one UDP datagram with broadcasting allowed; false when no socket could be opened or the
// send failed.
bool SendDatagram(const Destination& to, const std::uint8_t* data, std::size_t size);

} // namespace wol
