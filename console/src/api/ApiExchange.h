#pragma once

// The console's side of an API request once it has been read: who its cookie session is, the
// host's answer, and the bytes that go back.

#include "ApiGateway.h"

#include <string>

class CHttpConfigMaster;

namespace api {

// Fills in the request's session and throttle, asks the registered handler and returns the
// whole answer (status line, headers, body).
std::string Answer(CHttpConfigMaster& master, Request& request);

// The answer to a request that could not be read (400, 411, 413, ...).
std::string Refusal(int status);

std::string FormatResponse(const Response& response);

// A JSON error body: {"error": {"status": 404, "message": "..."}}.
std::string ErrorBody(int status, const std::string& message);

} // namespace api
