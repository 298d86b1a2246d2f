/*
 * Helpers for building one alert mail. They check addresses and split recipient lists, read a
 * server setting into host, port and TLS mode, and take the subject from the alert text. Compose
 * assembles the final message with UTF-8 subject encoding and CRLF line ends. The functions share
 * no state, so each can be called alone. A typical path is SplitRecipients for the To list,
 * SubjectOf and then Compose for the text, and MailServer::Url for the connection.
 */
#include "MailMessage.h"

#include "Network.h"

#include <charconv>

namespace mail {

namespace {

// In bytes. SubjectOf cuts longer first lines at a UTF-8 character boundary.
constexpr std::size_t kMaxSubject = 200;

std::string_view Trim(std::string_view text)
{
    // Only space, tab and CR are removed, so a CR left by a CRLF split is dropped while other
    // whitespace stays.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool IsAscii(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// Length of a prefix of at most limit bytes that does not split a UTF-8 sequence.
std::size_t Utf8Prefix(std::string_view text, std::size_t limit)
{
    // Otherwise it steps back from limit while the byte at that index is a continuation byte.
    // Example: 44 ASCII bytes followed by a two-byte character give text[45] as a continuation, so
    // the prefix is 44. It returns 0 only when every byte down to index 1 is a continuation.
    if (text.size() <= limit)
        return text.size();
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

// Packs each 3 bytes into a 24-bit value and emits four 6-bit digits. A remainder of 1 or 2 bytes
// is padded with two or one '='.
std::string Base64(std::string_view data)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                           (static_cast<unsigned char>(data[i + 1]) << 8) |
                           static_cast<unsigned char>(data[i + 2]);
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
    }
    if (i + 1 == data.size()) {
        const unsigned v = static_cast<unsigned char>(data[i]) << 16;
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const unsigned v =
            (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
    }
    return out;
}

// Zero-pads a value from 0 to 99 to two characters.
std::string TwoDigits(int value)
{
    return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

// Day of month without padding, time zero-padded, always in UTC with offset "+0000".
std::string DateHeader(std::time_t now)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    // The _r form writes into the local utc instead of shared static storage.
    gmtime_r(&now, &utc);
    return std::string(kDays[utc.tm_wday]) + ", " + std::to_string(utc.tm_mday) + " " + kMonths[utc.tm_mon] +
           " " + std::to_string(utc.tm_year + 1900) + " " + TwoDigits(utc.tm_hour) + ":" +
           TwoDigits(utc.tm_min) + ":" + TwoDigits(utc.tm_sec) + " +0000";
}

// Joins with ", " between items, and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

} // namespace

bool IsMailAddress(std::string_view address)
{
    // rfind splits at the last '@'. The local part must be non-empty and must not contain any '@',
    // and the whole address may be at most 254 bytes.
    const auto at = address.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size() || address.size() > 254)
        return false;
    for (unsigned char c : address.substr(0, at)) {
        if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"' || c == '(' || c == ')' || c == ',' ||
            c == ';' || c == ':' || c == '\\' || c == '[' || c == ']' || c == '@')
            return false;
    }
    std::string_view domain = address.substr(at + 1);
    // A bracketed domain goes to IsValidHostName with its brackets. A plain domain must also
    // contain no ':'.
    if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']')
        return plugin::IsValidHostName(domain);
    return plugin::IsValidHostName(domain) && domain.find(':') == std::string_view::npos;
}

bool SplitRecipients(std::string_view text, std::vector<std::string>& recipients, std::string& bad)
{
    recipients.clear();
    bad.clear();
    while (!text.empty()) {
        const auto separator = text.find_first_of(",;");
        const std::string_view entry = Trim(text.substr(0, separator));
        text = separator == std::string_view::npos ? std::string_view() : text.substr(separator + 1);
        if (entry.empty())
            continue;
        if (!IsMailAddress(entry)) {
            bad = std::string(entry);
            return false;
        }
        recipients.emplace_back(entry);
    }
    return !recipients.empty();
}

std::string MailServer::Url(const std::string& heloDomain) const
{
    return std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(port) + "/" +
           heloDomain;
}

std::string MailServer::Display() const
{
    return host + ":" + std::to_string(port);
}

std::optional<MailServer> ParseMailServer(std::string_view text)
{
    text = Trim(text);
    MailServer server;
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos) {
        const std::string_view name = text.substr(0, scheme);
        if (name == "smtps" || name == "SMTPS") {
            server.implicitTls = true;
            server.port = 465;
        } else if (name != "smtp" && name != "SMTP") {
            return std::nullopt;
        }
        text = text.substr(scheme + 3);
        if (!text.empty() && text.back() == '/')
            text.remove_suffix(1);
    }
    std::string_view host = text;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // The host keeps its brackets, and only a ':port' may follow the closing ']'.
        host = text.substr(0, close + 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        if (text.find(':', colon + 1) != std::string_view::npos)
            return std::nullopt; // an IPv6 address needs its brackets before a port
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (!plugin::IsValidHostName(host))
        return std::nullopt;
    server.host = std::string(host);
    // A trailing ':' with no digits still reaches from_chars, which fails on the empty range, so
    // "host:" is rejected and does not fall back to the default port.
    if (!port.empty() || text.ends_with(":")) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The whole port text must be digits for a value from 1 to 65535. from_chars takes no sign
        // or blanks, so "+25" fails.
        if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return std::nullopt;
        server.port = static_cast<std::uint16_t>(value);
    }
    return server;
}

// Uses the first line that is not blank after trimming, cut to 200 bytes. With no such line, the
// fallback is used.
std::string SubjectOf(std::string_view message, std::string_view fallback)
{
    while (!message.empty()) {
        const auto end = message.find('\n');
        const std::string_view line = Trim(message.substr(0, end));
        message = end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
        if (!line.empty())
            return std::string(line.substr(0, Utf8Prefix(line, kMaxSubject)));
    }
    return std::string(fallback);
}

// Pure ASCII is returned unchanged. Any other text becomes encoded words joined by CRLF and a
// space.
std::string EncodeHeader(std::string_view text)
{
    if (IsAscii(text))
        return std::string(text);
    // Encoded words of at most 75 characters: 45 bytes of text each, never splitting a character.
    std::string out;
    while (!text.empty()) {
        // 45 bytes make 60 Base64 characters, plus 12 for the "=?UTF-8?B?" and "?=" markers, so
        // each word is 72 characters.
        std::size_t take = Utf8Prefix(text, 45);
        // Zero means only continuation bytes were found. Taking up to 45 bytes anyway keeps the
        // loop moving forward.
        if (take == 0)
            take = std::min<std::size_t>(text.size(), 45);
        out += (out.empty() ? "" : "\r\n ") + std::string("=?UTF-8?B?") + Base64(text.substr(0, take)) + "?=";
        text.remove_prefix(take);
    }
    return out;
}

// Headers come in a fixed order and end with a blank line. From and To are written as given, and
// only the subject is encoded.
std::string Compose(const Envelope& envelope, std::time_t now, const std::string& uniquePart)
{
    std::string text;
    text += "Date: " + DateHeader(now) + "\r\n";
    text += "From: " + envelope.from + "\r\n";
    text += "To: " + Join(envelope.to) + "\r\n";
    text += "Subject: " + EncodeHeader(envelope.subject) + "\r\n";
    text += "Message-ID: <" + uniquePart + "@" + envelope.messageIdDomain + ">\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=UTF-8\r\n";
    text += "Content-Transfer-Encoding: 8bit\r\n";
    text += "\r\n";
    // Every line end becomes CRLF, whatever the alert text used.
    for (std::size_t i = 0; i < envelope.body.size(); ++i) {
        const char c = envelope.body[i];
        // Converts CRLF, a lone CR and a lone LF each into one CRLF, so "a\r\nb\rc\nd" gives four
        // lines.
        if (c == '\r') {
            text += "\r\n";
            if (i + 1 < envelope.body.size() && envelope.body[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            text += "\r\n";
        } else {
            text += c;
        }
    }
    // An empty body needs nothing added, because the text already ends with the blank line's CRLF.
    if (!text.ends_with("\r\n"))
        text += "\r\n";
    return text;
}

} // namespace mail
