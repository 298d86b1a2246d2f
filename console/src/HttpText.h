#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// Small text helpers shared by the request parser, the server and the page translator.
namespace http {

std::string ToLower(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Replaces every occurrence in one pass, left to right; replaced text is not searched again.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Trims the given characters from both ends.
std::string Trim(std::string_view text, std::string_view characters = " \t\r\n");

// "Mon, 02 Jan 2006 15:04:05" in UTC with English names, without the zone.
std::string FormatHttpTime(std::time_t when);

// "+" to space, "%XY" to one byte. A "%" with fewer than two characters after it stays as it is.
void URLDecodeValue(std::string& text);

// The reason text of a status code ("Not Found").
const char* StatusText(int code);

// The value of the cookie named exactly name in a "Cookie" header ("a=1; name=value"), or nullopt.
// A cookie whose name only starts or ends with name is another cookie.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// A header name or value that would end its line: CR, LF or NUL.
bool HasLineBreak(std::string_view text);

} // namespace http
