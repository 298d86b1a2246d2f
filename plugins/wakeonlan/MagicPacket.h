#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace wol {

constexpr std::size_t kMacLength = 12;   // hexadecimal characters
constexpr std::size_t kPacketSize = 150; // 6 synchronisation bytes + 24 copies of the address
constexpr std::uint16_t kDefaultPort = 32665;

using MacBytes = std::array<std::uint8_t, 6>;
using Packet = std::array<std::uint8_t, kPacketSize>;

enum class MacCheck
{
    Ok,
    Empty,
    TooShort,
    RefusedCharacter,
};

struct MacResult
{
    MacCheck check = MacCheck::Empty;
    std::string address; // upper-cased once the length check has passed
    MacBytes bytes{};
};

// Checks an address as the task accepts it: at least 12 characters, none of them refused; only the
// first 12 characters give the bytes.
MacResult ParseMacAddress(const std::string& text);

Packet BuildPacket(const MacBytes& mac);

} // namespace wol
