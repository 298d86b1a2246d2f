#pragma once

// Escaping for text written into mark-up. Header-only so that libraries which do not link the
// platform library (the database layer) can use it too.

#include <string>
#include <string_view>

namespace platform {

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

} // namespace platform
