#pragma once

#include <ctime>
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

} // namespace http
