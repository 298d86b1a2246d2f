#pragma once

#include <string>

class CHttpConfigObject;

// The console's own sign-in form, for browsers. Scripts and tools keep sending Basic credentials.
namespace signin {

// The form page; it runs without a session.
inline constexpr const char* kPage = "/login.plp";
// Form fields of the page.
inline constexpr const char* kUserField = "user";
inline constexpr const char* kPasswordField = "password";
inline constexpr const char* kNextField = "next";
// Request parameter the console sets for the page when a sign-in failed: "failed" or "locked".
// Whatever the client sent under that name is dropped first.
inline constexpr const char* kOutcomeParam = "signin";

// A browser's request: it accepts HTML (a page it navigates to) or carries the fetch metadata every
// current browser adds. Such a request without a session is sent to the form; others get 401 with
// the Basic challenge, which a browser would answer with its own dialog.
bool IsBrowser(const CHttpConfigObject& request);

// The form's address for a browser that asked for url without being signed in.
std::string FormFor(const std::string& url);

// Where a browser goes once signed in: next when it is a path on this console, else the dashboard.
// Never another site: "//host", "/\host", schemes, and control characters (browsers drop tabs and
// line breaks from addresses, so "/\t/host" would become "//host") are refused.
std::string Destination(const std::string& next);

} // namespace signin
