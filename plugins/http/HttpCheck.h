#pragma once

// One HTTP or HTTPS GET through libcurl: the status code and the start of the body. Redirects are
// not followed (a page that moved answers with its redirect status); certificates are verified.

#include <cstddef>
#include <string>

namespace http {

inline constexpr std::size_t kBodyLimit = 1024 * 1024;

enum class FetchResult
{
    Answered,
    NoAnswer, // no connection, no complete answer in time, or a TLS failure
    BadUrl,
    BadHost, // not a computer name or address: never given to the resolver
    NotResolved,
    Failed, // the library could not be used
};

struct Fetch
{
    FetchResult result = FetchResult::Failed;
    long status = 0;
    std::string body; // at most kBodyLimit bytes
    std::string detail;
};

// Only "http://" and "https://" URLs; timeoutMs for the whole exchange.
Fetch Get(const std::string& url, long timeoutMs);

// True when the URL carries a password ("http://user:secret@host/").
bool HasPassword(const std::string& url);
// The URL with such a password replaced by "****", for texts that are shown or stored.
std::string ShownUrl(const std::string& url);

} // namespace http
