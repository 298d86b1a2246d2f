/*
 * Decodes base64 text into a string of bytes. Characters outside the alphabet are skipped, groups
 * of four characters give three bytes, a short last group gives one or two, and the result is cut
 * at its first zero byte.
 */
#include "Base64.h"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string Base64DecodeText(std::string_view encoded)
{
    std::string decoded;
    decoded.reserve(encoded.size() / 4 * 3 + 3);
    unsigned int bits = 0;
    int count = 0;
    for (char c : encoded) {
        // Padding is read as zero bits. A padded group therefore yields trailing zero bytes that
        // the cut below removes: "dw==" gives 'w', 0, 0, which becomes "w".
        size_t value = c == '=' ? 0 : kAlphabet.find(c);
        if (value == std::string_view::npos)
            continue; // line breaks and other noise carry no bits
        bits = (bits << 6) | static_cast<unsigned int>(value);
        if (++count == 4) {
            decoded.push_back(static_cast<char>((bits >> 16) & 0xFF));
            decoded.push_back(static_cast<char>((bits >> 8) & 0xFF));
            decoded.push_back(static_cast<char>(bits & 0xFF));
            bits = 0;
            count = 0;
        }
    }
    // A last group of two or three characters still carries one or two bytes.
    if (count == 2) {
        decoded.push_back(static_cast<char>((bits >> 4) & 0xFF));
    } else if (count == 3) {
        decoded.push_back(static_cast<char>((bits >> 10) & 0xFF));
        decoded.push_back(static_cast<char>((bits >> 2) & 0xFF));
    }
    // Everything from the first zero byte on is dropped, padding and any zero byte inside the text
    // alike.
    size_t zero = decoded.find('\0');
    if (zero != std::string::npos)
        decoded.resize(zero);
    return decoded;
}
