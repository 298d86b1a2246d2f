#pragma once

// One webhook delivery: a POST of a JSON text to an http:// or https:// address, certificates
// verified, redirects not followed, with a bounded number of further attempts when the receiver
// cannot be reached, does not answer in time or answers 429 or 5xx.

#include <string>

namespace webhook {

inline constexpr long kMaxRetries = 5;
inline constexpr long kMaxTimeoutSeconds = 120;

struct PostRequest
{
    std::string url;
    std::string body;
    std::string headerName;  // empty: no extra header
    std::string headerValue; // the secret; never part of a result text
    long timeoutSeconds = 10;
    long retries = 0;
    std::string extraAuthorityFile; // trusted besides the system's authorities when not empty
    long pauseMs = 500;             // before the n-th retry: n times this
};

struct PostResult
{
    bool answered = false; // a status came back
    long status = 0;
    int attempts = 0;
    std::string detail; // why nothing came back, or the start of the answer
};

// The URL's scheme is http or https and its host a valid name or address; else the reason.
bool CheckUrl(const std::string& url, std::string& reason);

// A header name as HTTP allows it (a token), so a value cannot add lines to the request.
bool IsHeaderName(const std::string& name);

PostResult Post(const PostRequest& request);

} // namespace webhook
