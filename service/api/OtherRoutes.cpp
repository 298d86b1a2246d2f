// History with the console's filters and paging, the caller's API tokens, and the API's own
// description.
#include "core/HistoryThread.h"
#include "scripting/DatabaseViewer.h"
#include "scripting/HistorySearch.h"
#include "service/MainThread.h"
#include "service/api/ApiRoutes.h"

namespace apiv1 {

namespace {

// The upper bound of the limit query value.
constexpr long kMaxHistoryRows = 500;

// Reverses only the five listed escapes, and any other "&" sequence is kept as it is; one pass
// means "&amp;lt;" becomes "&lt;" and not "<".
std::string HtmlUnescape(std::string_view text)
{
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, c] : kEntities) {
                if (text.substr(i, entity.size()) == entity) {
                    out += c;
                    // Moves to the entity's last character, so the loop's ++i steps past it.
                    i += entity.size() - 1;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i];
    }
    return out;
}

// The history component answers with table rows ("<tr><td>..</td>..</tr>", values escaped).
std::vector<std::vector<std::string>> ParseRows(const std::string& rows)
{
    // Each "<tr>...</tr>" becomes one row of unescaped cell texts, and a row lacking "</tr>" ends
    // the parse. For example, "<tr><td>a</td><td>b&amp;c</td></tr>" gives {"a", "b&c"}.
    std::vector<std::vector<std::string>> out;
    size_t at = 0;
    while ((at = rows.find("<tr>", at)) != std::string::npos) {
        const size_t end = rows.find("</tr>", at);
        if (end == std::string::npos)
            break;
        std::vector<std::string> cells;
        size_t cell = at;
        // The cell < end test keeps the next row's cells out of this row.
        while ((cell = rows.find("<td>", cell)) != std::string::npos && cell < end) {
            const size_t close = rows.find("</td>", cell);
            if (close == std::string::npos || close > end)
                break;
            cells.push_back(HtmlUnescape(std::string_view(rows).substr(cell + 4, close - cell - 4)));
            cell = close + 5;
        }
        out.push_back(std::move(cells));
        at = end + 5;
    }
    return out;
}

// A missing parameter and an empty one both give "".
std::string QueryValue(const Call& call, const char* name)
{
    auto found = call.request.query.find(name);
    return found == call.request.query.end() ? std::string() : found->second;
}

// Only digits are taken, at most nine of them so that stol cannot overflow, and no sign is
// allowed. Bad or out-of-range text records a field error and returns fallback; for example,
// limit=501 records an error and gives 50.
long QueryNumber(const Call& call, const char* name, long low, long high, long fallback, Json& fieldErrors)
{
    const std::string text = QueryValue(call, name);
    if (text.empty())
        return fallback;
    if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(text) < low || std::stol(text) > high) {
        fieldErrors[name] =
            "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        return fallback;
    }
    return std::stol(text);
}

void ReadHistory(Call& call)
{
    Json fieldErrors = Json::object();
    scripting::HistoryFilter filter;
    filter.computer = QueryValue(call, "computer");
    filter.monitor = QueryValue(call, "monitor");
    filter.text = QueryValue(call, "text");
    filter.from = QueryValue(call, "from");
    filter.to = QueryValue(call, "to");
    const std::string type = QueryValue(call, "type");
    // The type may be given as a word or as its digit; empty means all types, and any other text
    // is a field error.
    if (type == "error" || type == "0")
        filter.eventType = 0;
    else if (type == "warning" || type == "1")
        filter.eventType = 1;
    else if (type == "information" || type == "2")
        filter.eventType = 2;
    else if (!type.empty())
        fieldErrors["type"] = "must be error, warning or information";
    const long offset = QueryNumber(call, "offset", 0, 100000000, 0, fieldErrors);
    const long limit = QueryNumber(call, "limit", 1, kMaxHistoryRows, 50, fieldErrors);

    std::string dsn;
    // The SQL dialect comes from the history DSN, so the where clause and the paging query are
    // written for that database.
    iHistory.GetHistoryDSN(dsn);
    scripting::ConnectionSettings connection;
    connection.Load(dsn);
    const db::Dialect dialect = connection.GetDialect();
    std::string where, error;
    if (!scripting::HistoryWhereClause(filter, dialect, where, error))
        fieldErrors["from"] = error;
    // All query faults are answered together with 400 before the database is touched.
    ThrowIfFieldErrors(fieldErrors);

    std::string rows, count;
    // Connection and query failures answer 503, which matches the route's listed codes.
    if (!iHistory.DoDataBaseConnection())
        throw Error(503, "The history database cannot be reached.");
    if (!iHistory.DoExecuteHistoryQuery(scripting::HistoryPageQuery(where, dialect, offset, limit), rows) ||
        !iHistory.DoExecuteHistoryQuery(scripting::HistoryCountQuery(where), count))
        throw Error(503, "The history query failed.");
    Json events = Json::array();
    for (std::vector<std::string>& cells : ParseRows(rows)) {
        // sdate, event_type, computer, source, keywords, description (the key column may lead).
        if (cells.size() == 7)
            cells.erase(cells.begin());
        // Rows of any other width are skipped rather than failing the request.
        if (cells.size() != 6)
            continue;
        // Event type 0 is error, 1 is warning, and every other value is information.
        const int eventType = std::atoi(cells[1].c_str());
        events.push_back({{"time", cells[0]},
                          {"type", eventType == 0   ? "error"
                                   : eventType == 1 ? "warning"
                                                    : "information"},
                          {"computer", cells[2]},
                          {"source", cells[3]},
                          {"keywords", cells[4]},
                          {"description", cells[5]}});
    }
    const std::vector<std::vector<std::string>> counted = ParseRows(count);
    // total is the first cell of the count query's first row; when that answer has no rows, the
    // number of events on this page is used instead.
    const long long total = !counted.empty() && !counted[0].empty() ? std::atoll(counted[0][0].c_str())
                                                                    : static_cast<long long>(events.size());
    // offset and limit echo the values used, including the defaults.
    call.Reply(200, Json{{"total", total}, {"offset", offset}, {"limit", limit}, {"events", events}});
}

// ----- API tokens

void RequireAccount(Call& call, const std::string& account)
{
    // Answers 404 for an account that does not exist, before any token work.
    if (!call.tree.UserExists(account))
        throw Error(404, "No account named \"" + account + "\".");
}

Json TokenJson(const service::ApiTokenInfo& info)
{
    // The secret is not part of this form; only MakeToken adds it.
    return Json{
        {"id", info.id}, {"name", info.name}, {"scope", info.scope}, {"created", Instant(info.created)}};
}

void ListTokens(Call& call)
{
    const std::string& account = call.Param("account");
    RequireAccount(call, account);
    Json list = Json::array();
    for (const service::ApiTokenInfo& info : call.tree.GetApiTokens().List(account))
        list.push_back(TokenJson(info));
    call.Reply(200, Json{{"tokens", list}});
}

void MakeToken(Call& call)
{
    const std::string& account = call.Param("account");
    RequireAccount(call, account);
    const Json body = call.Body();
    Json fieldErrors = Json::object();
    // scope stays "read" when the body omits it.
    std::string name, scope = "read";
    // A false return with no recorded error is turned into "is required"; if TakeString already
    // recorded an error for name, that error is kept.
    if (!TakeString(body, "name", name, fieldErrors) && !fieldErrors.contains("name"))
        fieldErrors["name"] = "is required";
    TakeString(body, "scope", scope, fieldErrors);
    ThrowIfFieldErrors(fieldErrors);
    std::string token;
    service::ApiTokenInfo info;
    // Each store result maps to one status: a bad name or scope gives 400 with a field error, a
    // taken name or an account at its limit gives 409, and a store failure gives 500.
    switch (call.tree.GetApiTokens().Make(account, name, scope, token, info)) {
    case service::ApiTokenStore::MakeResult::Made:
        break;
    case service::ApiTokenStore::MakeResult::BadName:
        throw Error(400, "Some fields are not valid.",
                    Json{{"name", "must be 1 to 64 characters, no control characters"}});
    case service::ApiTokenStore::MakeResult::BadScope:
        throw Error(400, "Some fields are not valid.", Json{{"scope", "must be \"read\" or \"full\""}});
    case service::ApiTokenStore::MakeResult::NameTaken:
        throw Error(409, "This account already has a token named \"" + name + "\".");
    case service::ApiTokenStore::MakeResult::TooMany:
        throw Error(409, "This account has as many tokens as it may have; revoke one first.");
    case service::ApiTokenStore::MakeResult::Failed:
        throw Error(500, "The token could not be made or stored.");
    }
    Json out = TokenJson(info);
    // The only time the secret is shown.
    out["token"] = token;
    call.Reply(201, out);
}

void RevokeToken(Call& call)
{
    const std::string& account = call.Param("account");
    RequireAccount(call, account);
    // Revoke is given both the account and the id, and a false answer becomes 404.
    if (!call.tree.GetApiTokens().Revoke(account, call.Param("id")))
        throw Error(404, "This account has no token with that id.");
    call.NoContent();
}

// Serves the generated description; the route is Public, so it needs no sign-in.
void Describe(Call& call)
{
    call.Reply(200, OpenApiDocument());
}

} // namespace

const std::vector<Route>& OtherRoutes()
{
    // The codes strings and body schema texts here feed OpenApiDocument, and all three token
    // routes use OwnAccount, so Allowed admits only console sessions to them.
    static const std::vector<Route> routes = {
        {"GET", "/api/v1/history", Access::Read, ReadHistory,
         "History events, newest first (query: computer, monitor, type, text, from, to, offset, limit)",
         "history", nullptr, "200 400 503"},
        {"GET", "/api/v1/accounts/{account}/tokens", Access::OwnAccount, ListTokens,
         "An account's API tokens (console session only)", "tokens", nullptr, "200 404"},
        {"POST", "/api/v1/accounts/{account}/tokens", Access::OwnAccount, MakeToken,
         "Make an API token; the answer holds the secret, shown only this once (console session only)",
         "tokens", "{\"name\": string, \"scope\": \"read\"|\"full\"}", "201 400 404 409"},
        {"DELETE", "/api/v1/accounts/{account}/tokens/{id}", Access::OwnAccount, RevokeToken,
         "Revoke an API token (console session only)", "tokens", nullptr, "204 404"},
        {"GET", "/api/v1/openapi.json", Access::Public, Describe, "This description of the API", "api"},
    };
    return routes;
}

const std::vector<Route>& AllRoutes()
{
    // Built once on the first call; the order of tree, plug-in, then other routes decides which
    // route wins in Serve when two patterns match the same path and method.
    static const std::vector<Route> routes = [] {
        std::vector<Route> all;
        for (const auto* part : {&TreeRoutes(), &PluginRoutes(), &OtherRoutes()})
            all.insert(all.end(), part->begin(), part->end());
        return all;
    }();
    return routes;
}

} // namespace apiv1
