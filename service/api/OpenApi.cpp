/*
 * Builds the OpenAPI 3.0.3 description of the API from the route table, so the document follows
 * AllRoutes. For each route it derives an operation id and one string path parameter per "{name}"
 * in the pattern. It adds a request body when the route has body schema text, and responses from
 * the route's code list plus the codes that the access rules and the size limit add. /metrics is
 * added by hand, since ApiServer serves it outside the routes. Bearer authentication is the
 * document-wide default, and public routes override it with an empty list.
 */
#include "service/api/ApiRoutes.h"

#include <cctype>
#include <cstring>
#include <set>
#include <sstream>

namespace apiv1 {

namespace {

// An error response entry pointing at the shared Error schema, which is the shape Fail writes.
Json ErrorResponse(const char* description)
{
    return Json{{"description", description},
                {"content", {{"application/json", {{"schema", {{"$ref", "#/components/schemas/Error"}}}}}}}};
}

const char* Describe(int code)
{
    switch (code) {
    case 200:
        return "Done";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "Done, no body";
    case 400:
        return "A field is not valid (error.fields names each)";
    case 401:
        return "No valid token or console session";
    case 403:
        return "The account may not do this";
    case 404:
        return "No such object";
    case 409:
        return "Name clash or refused by the configuration";
    case 413:
        return "The request is too large";
    case 429:
        return "Too many failed sign-ins; see Retry-After";
    case 503:
        return "The history database cannot be reached";
    default:
        return "See the error message";
    }
}

// The method, then the pattern after its first seven characters, keeping letters and digits and
// turning "/" and "{" into "_": GET /api/v1/accounts/{account}/tokens gives
// "GET_accounts__account_tokens".
std::string OperationId(const Route& route)
{
    std::string id = route.method;
    for (const char* c = route.pattern + 7; *c; ++c) // after "/api/v1"
        if (std::isalnum(static_cast<unsigned char>(*c)))
            id += *c;
        else if (*c == '/' || *c == '{')
            id += '_';
    return id;
}

} // namespace

Json OpenApiDocument()
{
    Json paths = Json::object();
    for (const Route& route : AllRoutes()) {
        Json operation;
        operation["summary"] = route.summary;
        operation["operationId"] = OperationId(route);
        operation["tags"] = Json::array({route.tag});
        Json parameters = Json::array();
        // Parameters are listed in pattern order, each named by the text between "{" and the next
        // "}".
        for (const char* at = route.pattern; (at = std::strchr(at, '{')) != nullptr; ++at) {
            const char* end = std::strchr(at, '}');
            parameters.push_back({{"name", std::string(at + 1, end)},
                                  {"in", "path"},
                                  {"required", true},
                                  {"schema", {{"type", "string"}}}});
        }
        if (!parameters.empty())
            operation["parameters"] = parameters;
        if (route.bodySchema)
            operation["requestBody"] = {
                {"required", true},
                {"content",
                 {{"application/json",
                   {{"schema", {{"type", "object"}, {"description", route.bodySchema}}}}}}}};
        Json responses = Json::object();
        // codes is a space-separated list such as "200 400 503"; the set drops duplicates and
        // sorts them.
        std::istringstream codes(route.codes);
        std::set<int> all;
        for (int code; codes >> code;)
            all.insert(code);
        // Any non-public route can also get 401, 403 or 429 from ApiServer, and any route with a
        // body can get 413.
        if (route.access != Access::Public)
            all.insert({401, 403, 429});
        if (route.bodySchema)
            all.insert(413);
        for (int code : all) {
            // Success codes carry only a description; codes of 300 and above use the Error schema.
            if (code < 300)
                responses[std::to_string(code)] = {{"description", Describe(code)}};
            else
                responses[std::to_string(code)] = ErrorResponse(Describe(code));
        }
        operation["responses"] = responses;
        if (route.access == Access::Public)
            operation["security"] = Json::array();
        // OpenAPI operation keys are lower-case, so "GET" becomes "get".
        std::string method = route.method;
        for (char& c : method)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        paths[route.pattern][method] = operation;
    }
    paths["/metrics"]["get"] = {
        {"summary", "The service's figures in the Prometheus text format (a token, a console session, or an "
                    "address the MetricsAllowedAddresses setting lists)"},
        {"operationId", "GET_metrics"},
        {"tags", Json::array({"metrics"})},
        {"responses",
         {{"200",
           {{"description", "Done"},
            {"content", {{"text/plain; version=0.0.4", {{"schema", {{"type", "string"}}}}}}}}},
          {"401", ErrorResponse(Describe(401))}}}};

    Json document;
    document["openapi"] = "3.0.3";
    document["info"] = {{"title", "Pellion Pro API"},
                        {"version", "1"},
                        {"description",
                         "Automation of the monitoring configuration, its states and history. "
                         "Sign in with \"Authorization: Bearer <token>\" (tokens are made on an "
                         "account's console page). A console session may read; its changes need "
                         "the page's Origin and its form token in X-Session-Token."}};
    document["paths"] = paths;
    document["components"] = {
        {"securitySchemes", {{"bearer", {{"type", "http"}, {"scheme", "bearer"}}}}},
        {"schemas",
         {{"Error",
           {{"type", "object"},
            {"properties",
             {{"error",
               {{"type", "object"},
                {"properties",
                 {{"status", {{"type", "integer"}}},
                  {"message", {{"type", "string"}}},
                  {"fields", {{"type", "object"}, {"additionalProperties", {{"type", "string"}}}}}}}}}}}}}}}};
    document["security"] = Json::array({{{"bearer", Json::array()}}});
    return document;
}

} // namespace apiv1
