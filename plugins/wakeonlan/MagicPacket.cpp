#include "MagicPacket.h"

#include <cstring>

namespace wol {
namespace {

// Every letter except A to F is refused after upper-casing, and so are these marks. Other bytes
// (the commercial-at sign, the backquote, control characters, UTF-8) pass, as administrators'
// stored configurations may rely on.
constexpr const char* kRefusedMarks = " ~!#$%^&*()_+|{}[]:;'<>?,./-=\\\"";

bool IsRefused(char c)
{
    if (c >= 'G' && c <= 'Z')
        return true;
    return c != '\0' && std::strchr(kRefusedMarks, c) != nullptr;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads up to two hex digits and stops at the first other character; a pair that starts with
// such a character gives 0.
std::uint8_t PairValue(char high, char low)
{
    int h = HexValue(high);
    if (h < 0)
        return 0;
    int l = HexValue(low);
    if (l < 0)
        return static_cast<std::uint8_t>(h);
    return static_cast<std::uint8_t>(h * 16 + l);
}

} // namespace

MacResult ParseMacAddress(const std::string& text)
{
    MacResult result;
    result.address = text;
    if (text.empty()) {
        result.check = MacCheck::Empty;
        return result;
    }
    if (text.size() < kMacLength) {
        result.check = MacCheck::TooShort;
        return result;
    }
    for (char& c : result.address) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    for (char c : result.address) {
        if (IsRefused(c)) {
            result.check = MacCheck::RefusedCharacter;
            return result;
        }
    }
    for (std::size_t k = 0; k < result.bytes.size(); ++k)
        result.bytes[k] = PairValue(result.address[2 * k], result.address[2 * k + 1]);
    result.check = MacCheck::Ok;
    return result;
}

Packet BuildPacket(const MacBytes& mac)
{
    Packet packet;
    packet.fill(0xFF);
    for (std::size_t offset = 6; offset < kPacketSize; offset += mac.size())
        std::memcpy(packet.data() + offset, mac.data(), mac.size());
    return packet;
}

} // namespace wol
