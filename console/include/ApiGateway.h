#pragma once

// The console's door for automation: requests under /api/ and the metrics path are not pages.
// The console reads them whole (any method, a raw body), says which console session their cookie
// names, and hands them to the handler the host registered; the host decides everything else
// (tokens, rights, routes). Without a handler they get 404.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class LoginThrottle;

namespace api {

struct NoCaseLess
{
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};

struct Request
{
    std::string method; // as sent, upper case expected ("GET", "PUT", ...)
    std::string target; // as sent, query included
    std::string path;   // percent-decoded, without the query
    std::map<std::string, std::string> query;
    std::map<std::string, std::string, NoCaseLess> headers;
    std::string body;
    std::string clientAddress;
    bool secure = false;

    // The signed-in console session the cookie names, when it may still be used.
    struct Session
    {
        std::string user;
        int32_t rights = 0;
        // The request also came from a page of this console (its Origin) and carries the session's
        // form token in X-Session-Token: only then may a cookie change anything.
        bool mayChange = false;
    };
    std::optional<Session> session;
    // The console's sign-in throttle; token checks count their failures there too.
    LoginThrottle* throttle = nullptr;

    std::string Header(std::string_view name) const;
};

struct Response
{
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class IApiHandler
{
public:
    virtual ~IApiHandler() = default;
    // Called on console worker threads, several at once.
    virtual void Serve(const Request& request, Response& response) = 0;
};

// The request header name the console's own pages send their session's form token in.
inline constexpr const char* kSessionTokenHeader = "X-Session-Token";

// True when the request line at the front of data asks for the API or the metrics path.
bool IsApiRequestLine(std::string_view data);

} // namespace api
