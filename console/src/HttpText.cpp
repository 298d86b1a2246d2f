/*
 * Stateless text helpers that the request parser, server and page translator call to compare,
 * rewrite and decode header and page text. Each takes views and returns a new string, except URL
 * decoding, which rewrites its argument in place. The only data shared between calls are constant
 * tables of day, month and status names.
 */
#include "HttpText.h"

#include "platform/TextCase.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace http {

std::string ToLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return platform::EqualWithoutCase(a, b);
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    // An empty pattern returns the text unchanged; otherwise the search would match at the same
    // place forever.
    if (from.empty())
        return std::string(text);
    std::string result;
    result.reserve(text.size());
    size_t start = 0;
    for (;;) {
        // memmem: the patterns here begin with characters (space, quote) that the text is full of,
        // which makes a first-character scan slow.
        const void* hit = memmem(text.data() + start, text.size() - start, from.data(), from.size());
        if (!hit)
            break;
        size_t found = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        result.append(text, start, found - start);
        result.append(to);
        start = found + from.size();
    }
    result.append(text, start);
    return result;
}

std::string Trim(std::string_view text, std::string_view characters)
{
    size_t first = text.find_first_not_of(characters);
    // Text made only of the given characters trims to empty. For example, Trim("  ab \n") gives
    // "ab".
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(characters);
    return std::string(text.substr(first, last - first + 1));
}

std::string FormatHttpTime(std::time_t when)
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    // gmtime_r fills UTC fields: tm_year counts from 1900, tm_mon runs 0 to 11 and tm_wday starts
    // at Sunday, matching the tables.
    gmtime_r(&when, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

namespace {

// Digits keep their value; anything else counts as its upper-case form minus 55 ("A".."F" give 10..15).
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Any non-digit is read as a letter digit, without checking that it is one.
    return std::toupper(static_cast<unsigned char>(c)) - 55;
}

} // namespace

void URLDecodeValue(std::string& text)
{
    size_t out = 0;
    // The write index never passes the read index, since each step reads at least one byte and
    // writes one. For example, "a+b%3D1" becomes "a b=1".
    for (size_t in = 0; in < text.size(); ++in) {
        char c = text[in];
        if (c == '+') {
            text[out++] = ' ';
        } else if (c == '%' && in + 2 < text.size()) {
            text[out++] = static_cast<char>((HexValue(text[in + 1]) << 4) + HexValue(text[in + 2]));
            in += 2;
        } else {
            text[out++] = c;
        }
    }
    text.resize(out);
}

const char* StatusText(int code)
{
    struct Row
    {
        int code;
        const char* text;
    };
    static constexpr Row kRows[] = {
        {200, "OK"},
        {302, "Found"},
        {303, "See Other"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {408, "Request Timeout"},
        {413, "Content Too Large"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {503, "Service Unavailable"},
    };
    for (const Row& row : kRows) {
        if (row.code == code)
            return row.text;
    }
    // Codes not in the table all get this one text.
    return "Ok";
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name)
{
    size_t start = 0;
    // Using <= lets an empty last piece after a trailing ";" be tested before the loop ends, when
    // start passes the size. Names are compared exactly, with case, after trimming spaces and
    // tabs. For example, "a=1; name=value" with name "name" gives "value".
    while (start <= header.size()) {
        size_t end = header.find(';', start);
        if (end == std::string_view::npos)
            end = header.size();
        std::string_view piece = header.substr(start, end - start);
        size_t equals = piece.find('=');
        if (equals != std::string_view::npos && Trim(piece.substr(0, equals), " \t") == name)
            return Trim(piece.substr(equals + 1), " \t");
        start = end + 1;
    }
    return std::nullopt;
}

bool HasLineBreak(std::string_view text)
{
    // The length 3 keeps the NUL in the set, which a plain string literal would end at.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace http
