#pragma once

#include <string>
#include <string_view>

class CHttpConfigObject;

// Defences against forms another site makes a signed-in browser send.
namespace crosssite {

// The name of the hidden form field that carries the session's form token.
inline constexpr const char* kTokenField = "SessionToken";

// True when a POST comes from a page of this console: its Origin (or, without one, its Referer)
// names this host; "null" and a POST naming neither are refused. Browsers send Origin with
// every POST.
bool IsSameOrigin(const CHttpConfigObject& request);

// The page output with a hidden token field added at the start of every form sent by POST.
std::string AddTokenToForms(std::string_view html, const std::string& token);

} // namespace crosssite
