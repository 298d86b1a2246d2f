#include "ApiExchange.h"

#include "HttpConfigMaster.h"
#include "HttpText.h"
#include "SESession.h"
#include "automation/Unknown.h"
#include "markup/JsonText.h"
#include "platform/Metrics.h"

#include <ctime>

namespace api {

namespace {

// The Origin names exactly the host the request was sent to. Browsers send Origin with every
// request a script makes that is not a plain GET.
bool FromThisConsole(const Request& request)
{
    const std::string host = http::ToLower(request.Header("Host"));
    const std::string origin = http::ToLower(http::Trim(request.Header("Origin")));
    if (host.empty() || origin.empty())
        return false;
    return origin == "http://" + host || origin == "https://" + host;
}

const char* ReasonText(int status)
{
    switch (status) {
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    default:
        return http::StatusText(status);
    }
}

} // namespace

void CountRequest(int status)
{
    platform::metrics::GetCounter("pellion_console_requests_total", "Console requests answered, by status",
                                  platform::metrics::Label("status", std::to_string(status)))
        .Add();
}

std::string ErrorBody(int status, const std::string& message)
{
    return "{\"error\":{\"status\":" + std::to_string(status) + ",\"message\":\"" +
           markup::JsonEscaped(message) + "\"}}";
}

std::string FormatResponse(const Response& response)
{
    std::string text =
        "HTTP/1.0 " + std::to_string(response.status) + " " + ReasonText(response.status) + "\r\n";
    text += "Date: " + http::FormatHttpTime(std::time(nullptr)) + " GMT\r\n";
    text += "Cache-Control: no-store\r\n";
    text += "X-Content-Type-Options: nosniff\r\n";
    text += "Connection: close\r\n";
    if (!response.body.empty() || response.status != 204)
        text += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers) {
        if (http::HasLineBreak(name) || http::HasLineBreak(value))
            continue;
        text += name + ": " + value + "\r\n";
    }
    text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
    return text + response.body;
}

std::string Refusal(int status)
{
    Response response;
    response.status = status;
    response.body = ErrorBody(status, status == 413   ? "The request is too large."
                                      : status == 411 ? "The request must say its Content-Length."
                                                      : "The request cannot be read.");
    return FormatResponse(response);
}

std::string Answer(CHttpConfigMaster& master, Request& request)
{
    SessionTable& sessions = master.GetSessionTable();
    request.throttle = &sessions.GetThrottle();
    const std::string id = http::CookieValue(request.Header("Cookie"), "SessionID").value_or("");
    if (!id.empty() && sessions.CheckSession(id)) {
        auto session = automation::ComPtr<CSESession>::Attach(sessions.FindSession(id));
        if (session) {
            Request::Session caller;
            caller.user = session->GetUserName();
            caller.rights = session->GetRights();
            const std::string sent = request.Header(kSessionTokenHeader);
            caller.mayChange =
                FromThisConsole(request) && !session->GetToken().empty() && sent == session->GetToken();
            request.session = caller;
        }
    }

    Response response;
    IApiHandler* handler = master.GetApiHandler();
    if (!handler) {
        response.status = 404;
        response.body = ErrorBody(404, "No such resource.");
    } else {
        try {
            handler->Serve(request, response);
        } catch (...) {
            response = Response{};
            response.status = 500;
            response.body = ErrorBody(500, "The request failed inside the service.");
        }
    }
    CountRequest(response.status);
    return FormatResponse(response);
}

} // namespace api
