#pragma once

// Escaping for text written into mark-up: the console's pages and the rows the database layer
// renders for them. Header-only, so any library can use it without linking one more.

#include <string>
#include <string_view>

namespace markup {

// &, <, >, " and ' as entities; everything else as it is.
inline void AppendHtmlEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
}

inline std::string HtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendHtmlEscaped(out, text);
    return out;
}

} // namespace markup
