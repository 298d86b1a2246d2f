#pragma once

// The alert mail: recipients and sender checked, the subject taken from the alert text, the
// message composed as RFC 5322 text with CRLF line ends.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// One address as "local@domain": no blanks, control characters, angle brackets or quotes, so an
// address can end neither a header nor an SMTP command.
bool IsMailAddress(std::string_view address);

// Recipients separated by commas or semicolons. FALSE with the offending entry in bad when one
// is not an address; an empty list is FALSE with an empty bad.
bool SplitRecipients(std::string_view text, std::vector<std::string>& recipients, std::string& bad);

// The SMTP server as typed: "mail", "mail:587", "[2001:db8::1]:25", "smtp://mail:25" or
// "smtps://mail:465" (TLS from the first byte).
struct MailServer
{
    bool implicitTls = false;
    std::string host; // as in a URL: an IPv6 address keeps its brackets
    std::uint16_t port = 25;

    std::string Url(const std::string& heloDomain) const;
    std::string Display() const; // "host:port"
};
std::optional<MailServer> ParseMailServer(std::string_view text);

// The first line of the alert text that is not blank, trimmed and cut at 200 bytes (never inside a
// UTF-8 sequence); fallback when there is none.
std::string SubjectOf(std::string_view message, std::string_view fallback);

// A header value as RFC 2047 encoded words when it is not plain ASCII.
std::string EncodeHeader(std::string_view text);

struct Envelope
{
    std::string from;
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    std::string messageIdDomain;
};

// Headers and body with CRLF line ends. The date is the given UTC time.
std::string Compose(const Envelope& envelope, std::time_t now, const std::string& uniquePart);

} // namespace mail
