/*
 * Checks and repairs text byte by byte for a column. SequenceLength accepts only well-formed UTF-8
 * (no overlong forms, no surrogates, nothing past the four-byte range), and IsUnwantedControl
 * flags C0 controls other than tab, LF and CR, plus DEL. FitsAsIs walks those sequences and
 * answers whether FitText would change anything. FitText copies piece by piece and stops before
 * any piece that would pass maxBytes, so the cut always falls between characters.
 */
#include "common/Text.h"

namespace components {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
size_t SequenceLength(std::string_view text, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length = 0;
    // Allowed range of the second byte, narrowed below for the leads whose shortest or largest
    // forms are excluded.
    unsigned char min2 = 0x80, max2 = 0xBF;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they only encode overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            min2 = 0xA0; // no overlong forms
        if (lead == 0xED)
            max2 = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            min2 = 0x90;
        if (lead == 0xF4)
            max2 = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid.
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < min2 || byte(i + 1) > max2)
        return 0;
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return length;
}

bool IsUnwantedControl(unsigned char c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

} // namespace

bool FitsAsIs(std::string_view text, size_t maxBytes)
{
    if (maxBytes != 0 && text.size() > maxBytes)
        return false;
    for (size_t i = 0; i < text.size();) {
        size_t length = SequenceLength(text, i);
        if (length == 0 || (length == 1 && IsUnwantedControl(static_cast<unsigned char>(text[i]))))
            return false;
        i += length;
    }
    return true;
}

std::string FitText(std::string_view text, size_t maxBytes)
{
    std::string out;
    out.reserve(maxBytes != 0 && maxBytes < text.size() ? maxBytes : text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = SequenceLength(text, i);
        std::string_view piece;
        // Only the lead byte is replaced, so "a\xC3b" becomes "a?b" and 'b' is read again as a new
        // lead.
        if (length == 0) {
            piece = "?";
            length = 1;
        } else if (length == 1 && IsUnwantedControl(static_cast<unsigned char>(text[i]))) {
            piece = " ";
        } else {
            piece = text.substr(i, length);
        }
        // With maxBytes 4, "ab€c" gives "ab": the three-byte € would make 5, and the loop stops
        // rather than skipping to 'c'.
        if (maxBytes != 0 && out.size() + piece.size() > maxBytes)
            break;
        out += piece;
        i += length;
    }
    return out;
}

} // namespace components
