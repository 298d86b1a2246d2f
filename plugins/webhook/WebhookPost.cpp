/*
 * Delivers one webhook with libcurl. CheckUrl and IsHeaderName check the settings before a request
 * is built. Post re-checks the header, clamps the timeout and retry count, then makes up to
 * retries + 1 attempts, each with a new handle and header list. It pauses for a growing time
 * between attempts and stops at the first answer that is not 429 or 5xx, or at the first failure
 * that is not worth retrying. Collect keeps only the first 200 bytes of an answer, for the
 * result's detail.
 */
#include "WebhookPost.h"

#include "Curl.h"
#include "Network.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

namespace webhook {

namespace {

constexpr std::size_t kAnswerLimit = 200;
constexpr const char* kSystemAuthorities = "/etc/ssl/certs";

// Returns the full byte count even when nothing is kept, since libcurl aborts the transfer when a
// write callback reports fewer bytes than it was given. The inner min keeps the subtraction from
// wrapping once the limit is reached; for example, with 190 bytes kept and 50 arriving, 10 are
// appended.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* answer = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    answer->append(data, std::min(bytes, kAnswerLimit - std::min(kAnswerLimit, answer->size())));
    return bytes;
}

struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Empty when the URL has no such part or it cannot be read; libcurl's copy is freed after it is
// copied into the string.
std::string Part(CURLU* url, CURLUPart which)
{
    char* part = nullptr;
    if (curl_url_get(url, which, &part, 0) != CURLUE_OK)
        return std::string();
    std::string text = part;
    curl_free(part);
    return text;
}

// These are failures of reaching or hearing from the receiver, which a later attempt may get past.
// Any other code, a certificate verification failure for example, ends Post at once.
bool WorthRetrying(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_COULDNT_RESOLVE_HOST:
        return true;
    default:
        return false;
    }
}

// Passed as a header line; HTTP header values end at a line break, so one never gets through.
bool IsHeaderValue(const std::string& value)
{
    return value.find_first_of("\r\n") == std::string::npos;
}

} // namespace

bool CheckUrl(const std::string& url, std::string& reason)
{
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || url.find_first_of(" \t\r\n") != std::string::npos ||
        curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        reason = "is not a web address: give http://... or https://....";
        return false;
    }
    std::string scheme = Part(parsed.get(), CURLUPART_SCHEME);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http" && scheme != "https") {
        reason = "is not a web address: give http://... or https://....";
        return false;
    }
    if (!Part(parsed.get(), CURLUPART_PASSWORD).empty()) {
        reason =
            "holds a password, which would be stored and shown in the clear: put it in the secret header.";
        return false;
    }
    const std::string host = Part(parsed.get(), CURLUPART_HOST);
    if (!plugin::IsValidHostName(host)) {
        reason = "names '" + host + "', which is not a valid computer name or address.";
        return false;
    }
    return true;
}

// Letters, digits and the token marks are allowed; an empty name, or one with ':' or a space, is
// refused.
bool IsHeaderName(const std::string& name)
{
    static const std::string kSpecials = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || kSpecials.find(static_cast<char>(c)) != std::string::npos;
    });
}

// Run checks only the header name, so the value is checked here, and a line break in it is refused
// before any connection is made.
PostResult Post(const PostRequest& request)
{
    PostResult result;
    if (!request.headerName.empty() &&
        (!IsHeaderName(request.headerName) || !IsHeaderValue(request.headerValue))) {
        result.detail = "the secret header is not a valid header";
        return result;
    }
    const long retries = std::clamp(request.retries, 0L, kMaxRetries);
    const long timeout = std::clamp(request.timeoutSeconds, 1L, kMaxTimeoutSeconds);
    // Attempt numbers run from 0 to retries, so retries = 2 gives 3 attempts.
    for (long attempt = 0; attempt <= retries; ++attempt) {
        // The pause grows with each retry: with pauseMs = 500 it is 500 ms before the second
        // attempt and 1000 ms before the third.
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(request.pauseMs * attempt));
        plugin::CurlHandle curl = plugin::MakeCurlHandle();
        if (!curl) {
            result.detail = "the web library could not be initialised";
            return result;
        }
        plugin::CurlList headers;
        if (!plugin::Append(headers, "Content-Type: application/json") ||
            (!request.headerName.empty() &&
             !plugin::Append(headers, request.headerName + ": " + request.headerValue))) {
            result.detail = "out of memory";
            return result;
        }
        CURL* handle = curl.get();
        std::string answer;
        // Declared per attempt and kept alive across curl_easy_perform, which writes its message
        // here; it stays empty when libcurl has none.
        char detail[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
        // Only http and https are allowed, and redirects are not followed, so a receiver cannot
        // send the body and secret on to another address.
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // libcurl does not copy the body, so request.body must outlive the perform call. Giving
        // the size explicitly means libcurl does not measure the body with strlen.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeout);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, timeout);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "PellionPro-Webhook");
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request.extraAuthorityFile.empty()) {
            // Giving both a CA file and the system directory makes libcurl trust either one,
            // rather than only the extra file.
            curl_easy_setopt(handle, CURLOPT_CAINFO, request.extraAuthorityFile.c_str());
            curl_easy_setopt(handle, CURLOPT_CAPATH, kSystemAuthorities);
        }

        const CURLcode code = curl_easy_perform(handle);
        result.attempts = static_cast<int>(attempt + 1);
        if (code == CURLE_OK) {
            result.answered = true;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
            result.detail = answer;
            // A 429 or 5xx answer leads to the next attempt; when it was the last attempt, the
            // loop ends and the result keeps that status with answered set.
            if (result.status != 429 && result.status < 500)
                return result;
            continue;
        }
        // These are reset so that an answer from an earlier attempt does not remain in a result
        // that now describes a failure.
        result.answered = false;
        result.status = 0;
        result.detail = *detail ? detail : curl_easy_strerror(code);
        if (!WorthRetrying(code))
            return result;
    }
    return result;
}

} // namespace webhook
