/*
 * Turns one stored line into a program's argument list: an optional blank text, or a bracketed,
 * comma-separated list of double-quoted strings with backslash escapes, and nothing after the
 * closing bracket. ParseArguments drives the grammar and Reader does the character work. Reader
 * keeps a cursor into a borrowed string and only moves it forward. On the first fault the parse
 * stops and reports one reason, so the caller gets either the whole list or nothing.
 */
#include "ArgumentList.h"

#include <cctype>

namespace runprogram {

namespace {

// Holds a reference to the text, not a copy, so the text must outlive the Reader; ParseArguments
// keeps its own parameter alive for the whole parse.
class Reader
{
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    void SkipBlanks()
    {
        // The cast to unsigned char keeps bytes of 0x80 and above from reaching isspace as
        // negative values.
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    bool AtEnd() const { return m_at >= m_text.size(); }
    // Moves the cursor only on a match, so a failed Take leaves the position for the next check.
    bool Take(char c)
    {
        if (AtEnd() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }
    bool String(std::string& out, std::string& reason);

private:
    void AppendUtf8(unsigned code, std::string& out)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    const std::string& m_text;
    // Index of the next unread byte. It stays at most m_text.size(), so AtEnd and the size
    // subtraction in String hold.
    std::size_t m_at = 0;
};

bool Reader::String(std::string& out, std::string& reason)
{
    if (!Take('"')) {
        reason = "each argument must be a text in double quotes";
        return false;
    }
    while (!AtEnd()) {
        // The cursor is advanced before the character is examined, so the closing quote is
        // consumed along with the string.
        const char c = m_text[m_at++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last byte falls through to the "not closed" reason below.
        if (AtEnd())
            break;
        const char escaped = m_text[m_at++];
        switch (escaped) {
        case '"':
        case '\\':
        case '/':
            out += escaped;
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'u': {
            // This guard runs before any hex byte is read, so the loop below never indexes past
            // the end.
            if (m_text.size() - m_at < 4) {
                reason = "a \\u escape needs four hexadecimal digits";
                return false;
            }
            unsigned code = 0;
            for (int i = 0; i < 4; ++i) {
                const char h = m_text[m_at++];
                if (!std::isxdigit(static_cast<unsigned char>(h))) {
                    reason = "a \\u escape needs four hexadecimal digits";
                    return false;
                }
                // Builds the value one hex digit at a time. Example: "00e4" gives 0, 0, 0*16+14 =
                // 14, then 14*16+4 = 228.
                code = code * 16 +
                       static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h))
                                                 ? h - '0'
                                                 : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10);
            }
            // Arguments reach the program as NUL-terminated C strings, so a zero character would
            // cut the argument short there.
            if (code == 0) {
                reason = "an argument cannot hold a zero character";
                return false;
            }
            AppendUtf8(code, out);
            break;
        }
        default:
            reason = std::string("unknown escape \\") + escaped;
            return false;
        }
    }
    // Reached only when the text ends inside a string.
    reason = "a text is not closed with a double quote";
    return false;
}

} // namespace

// Blank input returns an empty list without brackets. Otherwise the input must be '[' then either
// ']' or strings joined by ',' and closed by ']', and only blanks may follow. The reason is set
// only when nullopt is returned.
std::optional<std::vector<std::string>> ParseArguments(const std::string& text, std::string& reason)
{
    std::vector<std::string> arguments;
    Reader reader(text);
    reader.SkipBlanks();
    if (reader.AtEnd())
        return arguments;
    if (!reader.Take('[')) {
        reason = "give the arguments as a list in brackets, e.g. [\"--to\", \"ops team\"]";
        return std::nullopt;
    }
    reader.SkipBlanks();
    // "[]" (blanks allowed inside) is an empty list and skips the loop.
    if (!reader.Take(']')) {
        // Each pass reads one string, then expects ']' to finish or ',' to go on. A trailing comma
        // fails in String because ']' is not a quote.
        for (;;) {
            reader.SkipBlanks();
            std::string argument;
            if (!reader.String(argument, reason))
                return std::nullopt;
            arguments.push_back(std::move(argument));
            reader.SkipBlanks();
            if (reader.Take(']'))
                break;
            if (!reader.Take(',')) {
                reason = "arguments are separated by commas and the list ends with ]";
                return std::nullopt;
            }
        }
    }
    // Only blanks may follow the closing ']'. For example, "[\"a\"] x" is rejected here.
    reader.SkipBlanks();
    if (!reader.AtEnd()) {
        reason = "nothing may follow the closing ]";
        return std::nullopt;
    }
    return arguments;
}

} // namespace runprogram
