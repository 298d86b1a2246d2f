/*
 * Parses one syslog datagram into facility, severity, host and text. After trailing line ends and
 * NULs are stripped, the leading <PRI> is split into facility and severity. When "1 " follows the
 * PRI, the rest is read as the versioned header, which has timestamp, host, app, process id,
 * message id and structured data; otherwise it is read as the older "Mmm dd hh:mm:ss host" form,
 * falling back to the raw text. The helpers take a string_view by reference and advance it past
 * what they consume. The result is false for a malformed frame or for empty text.
 */
#include "SysLogParser.h"

#include <array>
#include <cctype>

namespace syslogd {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Takes the token up to the next space (which is consumed); false when there is none or it is empty.
bool TakeToken(std::string_view& rest, std::string_view& token)
{
    size_t space = rest.find(' ');
    // A token that starts at position 0 is empty, which happens when the text starts with a space;
    // that counts as a failure, just as a token with no space after it does.
    if (space == 0 || space == std::string_view::npos)
        return false;
    token = rest.substr(0, space);
    rest.remove_prefix(space + 1);
    return true;
}

bool LooksLikeIsoTimestamp(std::string_view token)
{
    // 2003-10-11T22:14:15.003Z and its kin
    return token.size() >= 19 && IsDigit(token[0]) && IsDigit(token[3]) && token[4] == '-' &&
           token[7] == '-' && token[10] == 'T' && token[13] == ':';
}

bool IsRfc3164Timestamp(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The 16 characters are "Mmm dd hh:mm:ss " with the trailing space; a one-digit day is padded
    // with a space, as in "Oct  1".
    if (text.size() < 16 || text[3] != ' ' || text[6] != ' ' || text[9] != ':' || text[12] != ':' ||
        text[15] != ' ')
        return false;
    bool month = false;
    for (auto name : kMonths)
        month = month || text.substr(0, 3) == name;
    return month && (text[4] == ' ' || IsDigit(text[4])) && IsDigit(text[5]) && IsDigit(text[7]) &&
           IsDigit(text[8]) && IsDigit(text[10]) && IsDigit(text[11]) && IsDigit(text[13]) &&
           IsDigit(text[14]);
}

// "-" or one or more "[id param="value" ...]" elements; inside quotes \" and \] do not end anything.
bool TakeStructuredData(std::string_view& rest, std::string_view& data)
{
    if (!rest.empty() && rest[0] == '-') {
        data = rest.substr(0, 1);
        rest.remove_prefix(1);
        // A "-" must be followed by a space or the end, so "-x" is refused.
        return rest.empty() || rest[0] == ' ';
    }
    size_t i = 0;
    while (i < rest.size() && rest[i] == '[') {
        bool quoted = false;
        ++i;
        for (; i < rest.size(); ++i) {
            char c = rest[i];
            // Inside quotes a backslash skips the next character, so an escaped quote or bracket
            // cannot end the value.
            if (quoted && c == '\\') {
                ++i;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ']' && !quoted) {
                break;
            }
        }
        if (i >= rest.size())
            return false;
        ++i; // past "]"
    }
    // i == 0 means the text started with neither "-" nor "[". Text right after the last "]" must
    // be a space.
    if (i == 0 || (i < rest.size() && rest[i] != ' '))
        return false;
    data = rest.substr(0, i);
    rest.remove_prefix(i);
    return true;
}

void Append(std::string& text, std::string_view part)
{
    if (part.empty())
        return;
    if (!text.empty())
        text += ' ';
    text += part;
}

bool ParseRfc5424(std::string_view rest, SysLogMessage& out)
{
    std::string_view timestamp, host, app, procid, msgid, data;
    if (!TakeToken(rest, timestamp) || !(timestamp == "-" || LooksLikeIsoTimestamp(timestamp)) ||
        !TakeToken(rest, host) || !TakeToken(rest, app) || !TakeToken(rest, procid) ||
        !TakeToken(rest, msgid) || !TakeStructuredData(rest, data))
        return false;
    if (!rest.empty())
        rest.remove_prefix(1); // the space before MSG
    // Drops a UTF-8 byte order mark in front of the message.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")
        rest.remove_prefix(3);
    out.hostname = host == "-" ? "" : std::string(host);
    std::string text;
    if (app != "-")
        text = std::string(app) + (procid != "-" ? "[" + std::string(procid) + "]" : "") + ":";
    if (msgid != "-")
        Append(text, msgid);
    if (data != "-")
        Append(text, data);
    Append(text, rest);
    out.text = std::move(text);
    return !out.text.empty();
}

bool ParseRfc3164(std::string_view rest, SysLogMessage& out)
{
    std::string_view host;
    if (IsRfc3164Timestamp(rest)) {
        std::string_view afterTime = rest.substr(16);
        // If no host token follows the timestamp, rest stays whole, and the timestamp remains part
        // of the text.
        if (TakeToken(afterTime, host)) {
            out.hostname = std::string(host);
            rest = afterTime;
        }
    } else {
        std::string_view afterTime = rest;
        std::string_view timestamp;
        if (TakeToken(afterTime, timestamp) && LooksLikeIsoTimestamp(timestamp) &&
            TakeToken(afterTime, host)) {
            out.hostname = std::string(host);
            rest = afterTime;
        }
    }
    out.text = std::string(rest);
    return !out.text.empty();
}

} // namespace

bool ParseSysLogMessage(std::string_view datagram, SysLogMessage& out)
{
    // Clears out first, so a failed parse leaves no fields from an earlier message.
    out = SysLogMessage{};
    while (!datagram.empty() &&
           (datagram.back() == '\n' || datagram.back() == '\r' || datagram.back() == '\0'))
        datagram.remove_suffix(1);
    if (datagram.size() < 3 || datagram[0] != '<')
        return false;
    size_t close = datagram.find('>');
    // A '>' at index 2 to 4 allows 1 to 3 digits. A missing '>' gives npos, which is refused as
    // well.
    if (close < 2 || close > 4)
        return false;
    int priority = 0;
    for (size_t i = 1; i < close; ++i) {
        if (!IsDigit(datagram[i]))
            return false;
        priority = priority * 10 + (datagram[i] - '0');
    }
    // 191 is 23 * 8 + 7, the highest facility with the highest severity. For example, "<34>" gives
    // facility 4 and severity 2.
    if (priority > 191)
        return false;
    out.facility = priority / 8;
    out.severity = priority % 8;
    std::string_view rest = datagram.substr(close + 1);
    if (rest.size() >= 2 && rest[0] == '1' && rest[1] == ' ')
        return ParseRfc5424(rest.substr(2), out);
    return ParseRfc3164(rest, out);
}

} // namespace syslogd
