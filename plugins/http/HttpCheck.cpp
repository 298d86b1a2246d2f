#include "HttpCheck.h"

#include "Curl.h"
#include "Network.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace http {

namespace {

struct Body
{
    std::string text;
    bool full = false;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<Body*>(user);
    const std::size_t bytes = size * count;
    const std::size_t take = std::min(bytes, kBodyLimit - body->text.size());
    body->text.append(data, take);
    if (body->text.size() < kBodyLimit)
        return bytes;
    // Enough to look for the text: end the transfer.
    body->full = true;
    return 0;
}

bool HasWebScheme(const std::string& url)
{
    auto starts = [&](const char* scheme) {
        const std::string prefix = scheme;
        return url.size() > prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), url.begin(),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    return starts("http://") || starts("https://");
}

struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The host part as libcurl will read it; false when libcurl cannot parse the URL.
bool HostOf(const std::string& url, std::string& host)
{
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    char* part = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK)
        return false;
    host = part;
    curl_free(part);
    return true;
}

// Where the password of "scheme://user:password@host..." starts and ends; npos when there is none.
std::pair<std::size_t, std::size_t> PasswordSpan(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return {std::string::npos, std::string::npos};
    const auto start = scheme + 3;
    const auto end = url.find_first_of("/?#", start);
    const std::string authority =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto at = authority.rfind('@');
    const auto colon = authority.find(':');
    if (at == std::string::npos || colon == std::string::npos || colon > at)
        return {std::string::npos, std::string::npos};
    return {start + colon + 1, start + at};
}

} // namespace

bool HasPassword(const std::string& url)
{
    return PasswordSpan(url).first != std::string::npos;
}

std::string ShownUrl(const std::string& url)
{
    const auto [first, last] = PasswordSpan(url);
    if (first == std::string::npos)
        return url;
    return url.substr(0, first) + "****" + url.substr(last);
}

Fetch Get(const std::string& url, long timeoutMs)
{
    Fetch fetch;
    if (!HasWebScheme(url) || url.find_first_of(" \t\r\n") != std::string::npos) {
        fetch.result = FetchResult::BadUrl;
        return fetch;
    }
    // Checked before libcurl sees the URL, so a mistyped name never becomes a name-server query.
    std::string host;
    if (!HostOf(url, host)) {
        fetch.result = FetchResult::BadUrl;
        return fetch;
    }
    if (!plugin::IsValidHostName(host)) {
        fetch.result = FetchResult::BadHost;
        fetch.detail = host;
        return fetch;
    }
    plugin::CurlHandle curl = plugin::MakeCurlHandle();
    if (!curl) {
        fetch.detail = "the web library could not be initialised";
        return fetch;
    }
    CURL* handle = curl.get();
    Body body;
    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "PellionPro-HttpMonitor");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);

    const CURLcode code = curl_easy_perform(handle);
    fetch.detail = *detail ? detail : curl_easy_strerror(code);
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && body.full)) {
        fetch.result = FetchResult::Answered;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &fetch.status);
        fetch.body = std::move(body.text);
        fetch.detail.clear();
        return fetch;
    }
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        fetch.result = FetchResult::BadUrl;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        fetch.result = FetchResult::NotResolved;
        break;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
        fetch.result = FetchResult::Failed;
        break;
    default:
        fetch.result = FetchResult::NoAnswer;
        break;
    }
    return fetch;
}

} // namespace http
