/*
 * Checks the MAC address parser and the packet builder against fixed expectations. Each table row
 * gives an input text, the verdict, the address as reported back and, for accepted rows, the six
 * bytes read from the first 12 characters taken in pairs. A second test tries every refused
 * character in the last place of an otherwise valid address. The packet test checks the layout of
 * six 0xFF bytes followed by 24 copies of the address.
 */
#include "MagicPacket.h"

#include <gtest/gtest.h>

namespace {

using wol::MacCheck;

// One expectation per input; the verdict decides whether the bytes are compared at all.
struct MacRow
{
    const char* text;
    MacCheck check;
    const char* address; // as reported back (upper-cased once the length passes)
    wol::MacBytes bytes;
};

TEST(MacAddress, ParsesAndRefusesAsTheTaskDoes)
{
    const MacRow rows[] = {
        {"001122334455", MacCheck::Ok, "001122334455", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"aabbccddeeff", MacCheck::Ok, "AABBCCDDEEFF", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"0011223344556", MacCheck::Ok, "0011223344556", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        // Characters outside the refused set pass; a pair stops reading at the first non-digit.
        {"0011223344@5", MacCheck::Ok, "0011223344@5", {0x00, 0x11, 0x22, 0x33, 0x44, 0x00}},
        {"00112233444`", MacCheck::Ok, "00112233444`", {0x00, 0x11, 0x22, 0x33, 0x44, 0x04}},
        {"", MacCheck::Empty, "", {}},
        {"00112233445", MacCheck::TooShort, "00112233445", {}},
        {"00:11:22:33:44:55", MacCheck::RefusedCharacter, "00:11:22:33:44:55", {}},
        {"00112233445g", MacCheck::RefusedCharacter, "00112233445G", {}},
        // The whole text is checked, not only the 12 characters that give the bytes.
        {"001122334455-", MacCheck::RefusedCharacter, "001122334455-", {}},
    };
    for (const MacRow& row : rows) {
        SCOPED_TRACE(row.text);
        wol::MacResult result = wol::ParseMacAddress(row.text);
        EXPECT_EQ(result.check, row.check);
        EXPECT_EQ(result.address, row.address);
        // Refused rows leave their bytes empty, so bytes are compared only where the address was
        // accepted.
        if (row.check == MacCheck::Ok) {
            EXPECT_EQ(result.bytes, row.bytes);
        }
    }
}

TEST(MacAddress, RefusesEveryMarkAndEveryLetterAfterF)
{
    // The marks that must be refused; '@' and '`' are left out on purpose, since the first table
    // shows them passing.
    std::string refused = " ~!#$%^&*()_+|{}[]:;'<>?,./-=\\\"";
    for (char c = 'g'; c <= 'z'; ++c)
        refused += c;
    for (char c = 'G'; c <= 'Z'; ++c)
        refused += c;
    for (char c : refused) {
        SCOPED_TRACE(std::string("character ") + c);
        // Each character goes in as the twelfth, so the length check passes and only that
        // character decides the verdict.
        EXPECT_EQ(wol::ParseMacAddress(std::string("00112233445") + c).check, MacCheck::RefusedCharacter);
    }
}

TEST(MagicPacket, SynchronisationThenTwentyFourCopies)
{
    wol::Packet packet = wol::BuildPacket({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    // 6 synchronisation bytes plus 24 copies of 6 address bytes gives 6 + 144 = 150.
    ASSERT_EQ(packet.size(), 150u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(packet[i], 0xFF) << "byte " << i;
    // Byte k of this address is 0x11 * k, so the expected byte follows from the position alone;
    // for example i = 10 gives (10 - 6) % 6 = 4, that is 0x44.
    for (int i = 6; i < 150; ++i)
        EXPECT_EQ(packet[i], 0x11 * ((i - 6) % 6)) << "byte " << i;
}

} // namespace
