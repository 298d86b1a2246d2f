#pragma once

// Text written into a JSON string: alert bodies for web hooks, the API's error answers and the
// tools' machine-readable output. Header-only, like the HTML escaper beside it.

#include <cstdio>
#include <string>
#include <string_view>

namespace markup {

// The string's contents: quotes, backslashes and control characters escaped; every other byte,
// UTF-8 included, as it is.
inline std::string JsonEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// A whole JSON string, quotes included.
inline std::string JsonQuoted(std::string_view text)
{
    return "\"" + JsonEscaped(text) + "\"";
}

} // namespace markup
