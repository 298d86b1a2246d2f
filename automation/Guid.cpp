/*
 * Parses and prints the textual form of a GUID, and builds the well-known interface identifiers
 * from literals. ParseGuid moves one position through the text with ReadHex and Expect, filling
 * the fields in order, and writes out only after every group has matched. MakeGuid turns a failed
 * parse into the all-zero identifier.
 */
#include "Guid.h"

#include <cstdio>

namespace automation {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads exactly `digits` hex characters starting at pos and advances pos past each one. It fails
// at the end of the text or on a non-hex character, leaving pos partway.
bool ReadHex(std::string_view text, size_t& pos, int digits, uint64_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i, ++pos) {
        if (pos >= text.size())
            return false;
        int v = HexValue(text[pos]);
        if (v < 0)
            return false;
        value = value * 16 + static_cast<uint64_t>(v);
    }
    return true;
}

bool Expect(std::string_view text, size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

bool ParseGuid(std::string_view text, GUID& out)
{
    // A leading brace requires a trailing one, and both are stripped, so what remains must be
    // exactly 36 characters: 32 digits plus four hyphens.
    bool braces = !text.empty() && text.front() == '{';
    if (braces) {
        if (text.back() != '}')
            return false;
        text = text.substr(1, text.size() - 2);
    }
    if (text.size() != 36)
        return false;
    size_t pos = 0;
    uint64_t v;
    GUID g;
    if (!ReadHex(text, pos, 8, v))
        return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!Expect(text, pos, '-') || !ReadHex(text, pos, 4, v))
        return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!Expect(text, pos, '-') || !ReadHex(text, pos, 4, v))
        return false;
    g.Data3 = static_cast<uint16_t>(v);
    if (!Expect(text, pos, '-'))
        return false;
    // Data4 spans the last two groups. The hyphen comes before its third byte, so the fourth group
    // fills Data4[0] and Data4[1], and the fifth fills Data4[2] through Data4[7].
    for (int i = 0; i < 8; ++i) {
        if (i == 2 && !Expect(text, pos, '-'))
            return false;
        if (!ReadHex(text, pos, 2, v))
            return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    out = g;
    return true;
}

std::string GuidToString(const GUID& g)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

GUID MakeGuid(std::string_view text)
{
    GUID g;
    if (!ParseGuid(text, g))
        return GUID{};
    return g;
}

const IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
const IID IID_IDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");
const IID IID_IEnumVARIANT = MakeGuid("{00020404-0000-0000-C000-000000000046}");
const IID IID_ISupportErrorInfo = MakeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
const IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");

} // namespace automation
