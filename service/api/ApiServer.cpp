/*
 * Answers each API request by splitting the raw target into percent-decoded segments and matching
 * them against the route table. When no route fits both the path and the method, it answers 404,
 * or 405 with an Allow list. For a non-public route it then identifies the caller, from a Bearer
 * token checked through the sign-in throttle or else from the console session, and applies the
 * route's access rule. The handler runs under a caller context, and the errors it throws become
 * JSON error bodies. The metrics path is served apart: its writer and address list are set and
 * read under m_lock, and a listed client address needs no sign-in.
 */
#include "service/api/ApiServer.h"

#include "console/include/LoginThrottle.h"
#include "platform/CallerContext.h"
#include "platform/LocalTime.h"
#include "service/MainThread.h"
#include "service/api/ApiRoutes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>

namespace apiv1 {

namespace {

// Maps the account's stored Rights text to a rights level; any text that matches neither constant,
// including an empty one, gives kRightsReadAccess.
LONG RightsOf(const std::string& text)
{
    if (text == kRightsFullAccessText)
        return platform::kRightsFullAccess;
    if (text == kRightsReadOnlyText)
        return platform::kRightsReadOnly;
    return platform::kRightsReadAccess;
}

// Writes the body {"error": {"status", "message", "fields"}}, with fields added only when it is a
// non-empty value; invalid UTF-8 is replaced, so dump does not throw on it.
void Fail(api::Response& response, int status, const std::string& message, const Json& fields = Json())
{
    Json error = {{"status", status}, {"message", message}};
    if (!fields.is_null() && !fields.empty())
        error["fields"] = fields;
    response.status = status;
    response.contentType = "application/json; charset=utf-8";
    response.body = Json{{"error", error}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool PercentDecodeSegment(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" needs two hex digits after it, so "%4" at the end or "%zz" makes the whole segment
        // unreadable, and Serve answers that with 400.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        // For example "%2F" decodes to "/", so a decoded segment may hold a slash without
        // splitting the path.
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return true;
}

// The raw path's segments, each decoded on its own so a name may hold "/".
bool Segments(const std::string& target, std::vector<std::string>& segments)
{
    // The query string is dropped, and starting at 1 skips the leading "/" that the target begins
    // with.
    std::string path = target.substr(0, target.find('?'));
    size_t start = 1;
    // Using <= lets a trailing "/" give a final empty segment: "/a/" gives "a" and "", so it does
    // not match a pattern without that empty part.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string segment;
        if (!PercentDecodeSegment(path.substr(start, end - start), segment))
            return false;
        segments.push_back(segment);
        start = end + 1;
    }
    return true;
}

// Compares a route pattern segment by segment: a "{name}" segment captures the request's segment
// under name, any other must be equal text, and the segment counts must agree.
bool Matches(const Route& route, const std::vector<std::string>& segments,
             std::map<std::string, std::string>& params)
{
    std::vector<std::string> pattern;
    Segments(route.pattern, pattern);
    if (pattern.size() != segments.size())
        return false;
    params.clear();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (!pattern[i].empty() && pattern[i].front() == '{') {
            // An empty segment never fills a parameter, so "/accounts//tokens" does not match
            // "{account}".
            if (segments[i].empty())
                return false;
            // Strips the braces, so "{account}" is stored under "account".
            params[pattern[i].substr(1, pattern[i].size() - 2)] = segments[i];
        } else if (pattern[i] != segments[i]) {
            return false;
        }
    }
    return true;
}

// The caller as Identify works it out; known stays false when the request had neither a Bearer
// header nor a session.
struct Identity
{
    bool known = false;
    Caller caller;
    bool viaCookie = false;
    // Copied from the session's mayChange; without it, Allowed refuses every change made through a
    // cookie session.
    bool cookieMayChange = false;
};

// The Bearer token's account as it is now; fills the response (401 or 429) when refused.
bool CheckToken(CMainThread& tree, const api::Request& request, const std::string& token, Identity& identity,
                api::Response& response)
{
    const std::string id = service::ApiTokenStore::IdOf(token);
    // The throttle counts per client address and per token id, so every malformed token shares the
    // one "(malformed)" key.
    const std::string key = "API token " + (id.empty() ? std::string("(malformed)") : id);
    const std::time_t now = platform::GetCurrentTime();
    // A throttled key is refused before the token is verified, with the wait given both in the
    // message and in Retry-After.
    if (request.throttle) {
        if (int wait = request.throttle->RetryAfter(request.clientAddress, key, now); wait > 0) {
            Fail(response, 429, "Too many failed sign-ins. Try again in " + std::to_string(wait) + " s.");
            response.headers.emplace_back("Retry-After", std::to_string(wait));
            return false;
        }
    }
    std::optional<service::ApiTokenInfo> info = tree.GetApiTokens().Verify(token);
    CAccountRecord record;
    // A token is accepted only while it verifies, its account still exists and that account's
    // Enabled property is set, so removing or disabling the account refuses its tokens at once.
    const bool accepted =
        info && tree.GetUser(info->account, record) && record.GetProperties().GetBoolValue("Enabled") != 0;
    if (!accepted) {
        const int lock = request.throttle ? request.throttle->Failed(request.clientAddress, key, now) : 0;
        if (IAuthorizationObj* authorizer = tree.GetAuthorizationObject())
            authorizer->ReportLoginFailure(info ? key + " of " + info->account : key, request.clientAddress,
                                           lock);
        Fail(response, 401, "The token is not valid, or its account is removed or disabled.");
        response.headers.emplace_back("WWW-Authenticate",
                                      "Bearer realm=\"Pellion Pro\", error=\"invalid_token\"");
        return false;
    }
    // A success clears the throttle's count for this address and key.
    if (request.throttle)
        request.throttle->Succeeded(request.clientAddress, key);
    identity.known = true;
    identity.caller.user = info->account;
    identity.caller.viaToken = true;
    identity.caller.tokenScope = info->scope;
    identity.caller.rights = RightsOf(record.GetProperties().GetStringValue("Rights"));
    // A read token never changes anything, whatever its account may do.
    if (info->scope != "full")
        identity.caller.rights = std::min<LONG>(identity.caller.rights, platform::kRightsReadOnly);
    return true;
}

// Who sent the request; false when the response already says why it is refused.
bool Identify(CMainThread& tree, const api::Request& request, Identity& identity, api::Response& response)
{
    const std::string authorization = request.Header("Authorization");
    // A Bearer header is used even when a session cookie is present; a header of any other scheme
    // is ignored, and the session, if any, is used instead.
    if (authorization.size() > 7 && authorization.compare(0, 7, "Bearer ") == 0) {
        std::string token = authorization.substr(7);
        // Spaces and tabs around the token are trimmed; a token made only of blanks becomes empty
        // and fails verification.
        token.erase(0, token.find_first_not_of(" \t"));
        token.erase(token.find_last_not_of(" \t") + 1);
        return CheckToken(tree, request, token, identity, response);
    }
    // With neither a Bearer header nor a session, the identity stays unknown and true is still
    // returned; the caller then answers 401.
    if (request.session) {
        identity.known = true;
        identity.viaCookie = true;
        identity.cookieMayChange = request.session->mayChange;
        identity.caller.user = request.session->user;
        identity.caller.rights = request.session->rights;
    }
    return true;
}

// One spelling per address, so "::ffff:10.0.0.9" and "10.0.0.9", or "::1" and "0:0::1", match.
std::optional<std::string> CanonicalAddress(const std::string& text)
{
    // IPv4 text is tried first; text that is neither IPv4 nor IPv6 gives nullopt, which never
    // matches a listed metrics address.
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        char out[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &v4, out, sizeof out);
        return std::string(out);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return std::nullopt;
    char out[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        inet_ntop(AF_INET, &v6.s6_addr[12], out, sizeof out);
    else
        inet_ntop(AF_INET6, &v6, out, sizeof out);
    return std::string(out);
}

void RefuseUnknown(api::Response& response)
{
    Fail(response, 401, "Sign in with \"Authorization: Bearer <token>\".");
    response.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"Pellion Pro\"");
}

// Fills the response when the caller may not use the route.
bool Allowed(const Route& route, const Identity& identity, const std::map<std::string, std::string>& params,
             api::Response& response)
{
    // Public and Read routes pass for any known caller; Change routes and non-GET OwnAccount
    // routes go on to the console-session check at the end.
    const bool isGet = std::string(route.method) == "GET";
    switch (route.access) {
    case Access::Public:
    case Access::Read:
        return true;
    case Access::Change:
        if (identity.caller.rights != platform::kRightsFullAccess) {
            Fail(response, 403,
                 identity.caller.viaToken && identity.caller.tokenScope != "full"
                     ? "This token may only read."
                     : "This account may not change the configuration.");
            return false;
        }
        break;
    case Access::OwnAccount:
        // Token routes refuse token callers, so a token can never list, make or revoke tokens.
        if (!identity.viaCookie) {
            Fail(response, 403, "Tokens are managed from a console session, not with a token.");
            return false;
        }
        // An account may manage its own tokens, but another account's tokens need full access.
        if (params.at("account") != identity.caller.user &&
            identity.caller.rights != platform::kRightsFullAccess) {
            Fail(response, 403, "Only an account with full access may manage another account's tokens.");
            return false;
        }
        // Reading one's own tokens needs no form token, unlike a change.
        if (isGet)
            return true;
        break;
    }
    // Reached only for changes: a token caller passes here, while a cookie session needs
    // mayChange.
    if (identity.viaCookie && !identity.cookieMayChange) {
        Fail(response, 403,
             "A change with a console session must come from a console page: this console's Origin and the "
             "session's form token in X-Session-Token.");
        return false;
    }
    return true;
}

} // namespace

// The canonical forms replace the whole list at once; entries that do not parse are returned
// rather than stored, so the caller can report them.
std::vector<std::string> ApiServer::SetMetricsAddresses(const std::vector<std::string>& addresses)
{
    std::vector<std::string> canonical, unreadable;
    for (const std::string& address : addresses) {
        if (std::optional<std::string> form = CanonicalAddress(address))
            canonical.push_back(*form);
        else
            unreadable.push_back(address);
    }
    std::lock_guard lock(m_lock);
    m_metricsAddresses = std::move(canonical);
    return unreadable;
}

void ApiServer::SetMetricsWriter(std::function<std::string()> writer)
{
    std::lock_guard lock(m_lock);
    m_metricsWriter = std::move(writer);
}

// Only GET is answered. The writer is copied and the client's canonical address looked up under
// m_lock, and the writer then runs outside the lock, so a slow write does not hold up the setters.
void ApiServer::ServeMetrics(const api::Request& request, api::Response& response)
{
    if (request.method != "GET") {
        Fail(response, 405, "The metrics are only read.");
        response.headers.emplace_back("Allow", "GET");
        return;
    }
    std::function<std::string()> writer;
    bool listed = false;
    {
        std::lock_guard lock(m_lock);
        writer = m_metricsWriter;
        const std::optional<std::string> peer = CanonicalAddress(request.clientAddress);
        listed = peer && std::find(m_metricsAddresses.begin(), m_metricsAddresses.end(), *peer) !=
                             m_metricsAddresses.end();
    }
    if (!writer) {
        Fail(response, 404, "No such resource.");
        return;
    }
    // An unlisted client may still read the metrics with any known identity; no rights level is
    // required.
    if (!listed) {
        Identity identity;
        if (!Identify(m_tree, request, identity, response))
            return;
        if (!identity.known) {
            RefuseUnknown(response);
            return;
        }
    }
    response.status = 200;
    response.contentType = "text/plain; version=0.0.4; charset=utf-8";
    response.body = writer();
}

void ApiServer::Serve(const api::Request& request, api::Response& response)
{
    // Checked before routing, so /metrics never reaches the route table.
    if (request.path == "/metrics") {
        ServeMetrics(request, response);
        return;
    }
    std::vector<std::string> segments;
    if (!Segments(request.target, segments)) {
        Fail(response, 400, "The path cannot be read.");
        return;
    }
    const Route* found = nullptr;
    std::map<std::string, std::string> params;
    std::string allowed;
    // Routes are tried in AllRoutes order, and the first whose path and method both match wins;
    // the methods of routes that match the path only are collected once each for the Allow header.
    for (const Route& route : AllRoutes()) {
        std::map<std::string, std::string> candidate;
        if (!Matches(route, segments, candidate))
            continue;
        if (request.method == route.method) {
            found = &route;
            params = std::move(candidate);
            break;
        }
        if (allowed.find(route.method) == std::string::npos)
            allowed += (allowed.empty() ? "" : ", ") + std::string(route.method);
    }
    // No route for the path gives 404; a path matched only under other methods gives 405 listing
    // them, such as "GET, POST".
    if (!found) {
        if (allowed.empty()) {
            Fail(response, 404, "No such resource.");
        } else {
            Fail(response, 405, "This resource answers " + allowed + ".");
            response.headers.emplace_back("Allow", allowed);
        }
        return;
    }

    Identity identity;
    // Public routes skip identification, so their handler sees a default caller whose user is
    // empty.
    if (found->access != Access::Public) {
        if (!Identify(m_tree, request, identity, response))
            return;
        if (!identity.known) {
            RefuseUnknown(response);
            return;
        }
        if (!Allowed(*found, identity, params, response))
            return;
    }

    // The caller context holds for the handler's whole run and ends with the scope, whether Serve
    // returns or an exception leaves it.
    platform::CallerContextScope scope(platform::CallerContext{identity.caller.user, identity.caller.rights});
    Call call{request, response, m_tree, identity.caller, std::move(params)};
    try {
        found->handler(call);
    } catch (const Error& error) {
        // Headers the handler set before throwing are dropped, so the error response carries none
        // of them; exceptions of other types leave Serve.
        response.headers.clear();
        Fail(response, error.status, error.what(), error.fields);
    } catch (const nlohmann::json::exception&) {
        response.headers.clear();
        Fail(response, 400, "The request's values cannot be used.");
    }
}

} // namespace apiv1
