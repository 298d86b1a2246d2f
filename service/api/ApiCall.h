#pragma once

// What every route of the HTTP API shares: the call (the request, its path parameters, the caller
// and the answer being built), the error a route throws to answer with a status, and the
// conversions between property bags and JSON.

#include "console/include/ApiGateway.h"
#include "foundation/Properties.h"
#include "platform/Types.h"

#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

class CMainThread;

namespace apiv1 {

using Json = nlohmann::ordered_json;

// Answers the request with status and a JSON error body; fields names the offending members of
// the request body ("properties.Port": "must be 1 to 65535").
struct Error : std::runtime_error
{
    Error(int status, const std::string& message, Json fields = Json())
        : std::runtime_error(message), status(status), fields(std::move(fields))
    {}
    int status;
    Json fields;
};

struct Caller
{
    std::string user;
    LONG rights = 0;
    bool viaToken = false;
    std::string tokenScope; // "read" or "full" for a token
};

struct Call
{
    const api::Request& request;
    api::Response& response;
    CMainThread& tree;
    Caller caller;
    std::map<std::string, std::string> params; // from the route's {names}

    const std::string& Param(const std::string& name) const { return params.at(name); }
    // The body as a JSON object; 400 when it is not one.
    Json Body() const;
    void Reply(int status, const Json& body);
    void NoContent()
    {
        response.status = 204;
        response.body.clear();
    }
};

// "2026-12-14T16:30:00Z"; null for 0.
Json Instant(std::time_t when);

// The bag's properties by type (BOOL as true/false); secrets read back as the mask.
Json BagToJson(const CProperties& bag);
// Writes the members of values into the bag, each checked against the property's type; the
// names the bag lacks, and values of the wrong type, become field errors under prefix. The mask
// leaves a secret as it was. Names in skip are left alone.
void JsonToBag(const Json& values, CProperties& bag, const std::string& prefix, Json& fieldErrors);

inline constexpr const char* kMask = "**********";

// Throws 400 with the collected field errors when there are any.
void ThrowIfFieldErrors(const Json& fieldErrors);

// The member as a string / bool / integer when present; a wrong type is a field error.
bool TakeString(const Json& body, const char* name, std::string& out, Json& fieldErrors);
bool TakeBool(const Json& body, const char* name, bool& out, Json& fieldErrors);
bool TakeInteger(const Json& body, const char* name, long long low, long long high, long long& out,
                 Json& fieldErrors);

} // namespace apiv1
