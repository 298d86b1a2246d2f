#pragma once

// The routes of the HTTP API: one table row each, with what the OpenAPI document says of it.

#include "service/api/ApiCall.h"

#include <vector>

namespace apiv1 {

enum class Access
{
    Public, // no sign-in (the API's own description)
    Read,
    Change,     // full access; a cookie session also needs its form token and this console's Origin
    OwnAccount, // a console session (never a token) for its own account, or full access for any
};

struct Route
{
    const char* method;
    const char* pattern; // "/api/v1/groups/{group}"
    Access access;
    void (*handler)(Call&);
    const char* summary;
    const char* tag;
    // A short description of the JSON body the route takes, or null.
    const char* bodySchema = nullptr;
    // Status codes the route answers with besides the generic ones (401, 403, 429).
    const char* codes = "200";
};

const std::vector<Route>& TreeRoutes();
const std::vector<Route>& PluginRoutes();
const std::vector<Route>& OtherRoutes();

// Every route in the order they are matched.
const std::vector<Route>& AllRoutes();

// The OpenAPI 3 document of every route.
Json OpenApiDocument();

} // namespace apiv1
