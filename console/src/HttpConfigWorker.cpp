// Threads: every worker runs on its own pooled thread ("ConfigHttp Wrkr"); its request object,
// script site and response object are used only there. It shares with other threads only the
// master's session table (locked inside), the content-type table (locked inside) and the scripting
// objects (read only while the master runs). It ends when the master stops it (StopWorkers).
#include "HttpConfigWorker.h"

#include "ContentTypeTable.h"
#include "CrossSite.h"
#include "HttpConfigMaster.h"
#include "HttpText.h"
#include "PageRunner.h"
#include "SignIn.h"
#include "StaticFiles.h"
#include "WebRoot.h"
#include "api/ApiExchange.h"
#include "api/ApiRequestReader.h"
#include "platform/Thread.h"
#include "platform/Trace.h"

#include <algorithm>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kRequestErrorPage = "\\errorpages\\err-request.htm";
constexpr const char* kMissingPage = "\\errorpages\\err-404.htm";
constexpr const char* kScriptRunPage = "\\errorpages\\err-scriptrun.htm";

// True when the last byte received is CR or LF. An empty buffer has no line end, so a zero length
// gives false.
bool EndsWithLineEnd(const char* data, int length)
{
    return length > 0 && (data[length - 1] == '\r' || data[length - 1] == '\n');
}

} // namespace

// m_master is kept as a plain pointer and used by every later call, so the master must outlive the
// worker. The request object shares the master's session table from the start.
CHttpConfigWorker::CHttpConfigWorker(CHttpConfigMaster* master)
    : CSocketWorkerThread("ConfigHttp Wrkr"), m_request(&master->GetSessionTable()), m_master(master)
{}

CHttpConfigWorker::~CHttpConfigWorker() = default;

void CHttpConfigWorker::Run()
{
    platform::Trace("Started");
    CSocketWorkerThread::Run();
    platform::Trace("Stopped");
}

// Returns the worker to the state of a fresh connection after each answer. Clearing the client
// address makes the next OnRecClient read the peer address, TLS flag and limits again. Dropping
// m_api and m_requestStarted lets the next request line be classed again as an API or a page
// request.
void CHttpConfigWorker::Reset()
{
    platform::Trace("Reseting");
    m_request.Reset();
    m_request.SetServer(m_master->GetServer());
    m_request.SetClientAddress("");
    m_api.reset();
    m_requestStarted = false;
    CSocketWorkerThread::Reset();
}

void CHttpConfigWorker::TraceRequestData(const char* data, int length) const
{
    // Credentials and session identifiers never reach the trace.
    static const std::regex kSecrets("(Authorization:[ \t]*\\S+[ \t]+)[^\r\n]*|(SessionID=)[^;\r\n]*");
    // Copies exactly length bytes, so the trace never reads past the received data.
    std::string text(data, static_cast<size_t>(length));
    // Group 1 keeps the header name and the scheme word, and group 2 keeps "SessionID=". The rest
    // of that value, up to a line end or ";", becomes ***. For example, "Authorization: Basic abc"
    // becomes "Authorization: Basic ***".
    platform::TraceText(std::regex_replace(text, kSecrets, "$1$2***"));
}

void CHttpConfigWorker::OnRecClient(char* data, int& length)
{
    // An empty client address marks the first data since the last Reset, so the peer details and
    // size limits are taken once per request.
    if (m_request.GetClientAddress().empty()) {
        m_request.SetClientAddress(m_socket.GetPeerAddress());
        m_request.SetSecure(m_socket.IsTls());
        m_request.SetLimits(m_master->GetMaxRequestHead(), m_master->GetMaxRequestBody());
    }
    // Once a request has gone to the API reader, every later piece goes there until Reset. Only
    // the first piece of a request, with m_requestStarted still false, is tested for an API
    // request line, so a page request's body can never switch the route.
    if (m_api ||
        (!m_requestStarted && api::IsApiRequestLine(std::string_view(data, static_cast<size_t>(length))))) {
        ServeApi(data, length);
        return;
    }
    // Set only when bytes actually arrived, so an empty read does not stop the next piece from
    // being tested for an API request line.
    m_requestStarted = length > 0;
    Serve(data, length);
}

void CHttpConfigWorker::ServeApi(char* data, int& length)
{
    // The reader is made on the first piece of an API request and lives until Reset.
    if (!m_api) {
        m_api = std::make_unique<api::RequestReader>();
        m_api->SetLimits(m_master->GetMaxRequestHead(), m_master->GetMaxRequestBody());
    }
    api::RequestReader::State state = m_api->Feed(data, length);
    // The reader has taken every byte, so nothing is left in the buffer for the caller.
    length = 0;
    if (state == api::RequestReader::State::Refused) {
        api::CountRequest(m_api->RefusalCode());
        m_socket.Write(api::Refusal(m_api->RefusalCode()));
        Reset();
        return;
    }
    // The reader is still incomplete, so it is kept and the worker waits for more data.
    if (state != api::RequestReader::State::Complete)
        return;
    api::Request& request = m_api->GetRequest();
    // The client address and TLS flag come from the page request object, where OnRecClient stored
    // them.
    request.clientAddress = m_request.GetClientAddress();
    request.secure = m_request.IsSecure();
    m_socket.Write(api::Answer(*m_master, request));
    Reset();
}

void CHttpConfigWorker::Serve(char* data, int& length)
{
    // The data is traced only when both the master's debug flag and tracing are on, and always
    // with secrets masked.
    if (m_master->GetDebug() && platform::IsTraceEnabled())
        TraceRequestData(data, length);

    // As used below, a negative result is a refused request, 0 is still incomplete and a positive
    // result is complete.
    int result = m_request.FillRequest(data, length);
    // A form body may end without a line end: once all of it is here it counts as one line. Other
    // lines wait for their line end, so a request split across packets is read whole.
    int missing = m_request.GetMissingBodyLength();
    // For example, take a 10-byte body "a=1&b=2345" that has fully arrived, with missing 10 and
    // length 10. It gets "\r\n" appended, making length 12, with a NUL written at index 12, and is
    // filled again.
    if (result == 0 && missing >= 0 && length > 0 && length >= missing && !EndsWithLineEnd(data, length)) {
        data[length++] = '\r';
        data[length++] = '\n';
        data[length] = '\0';
        result = m_request.FillRequest(data, length);
    }
    // The data is still incomplete and the pending data has reached kMaxPending, so the client
    // gets 413 instead of waiting.
    if (result == 0 && length >= kMaxPending) {
        // A line that can never fit.
        SendRawFile(kRequestErrorPage, 413);
        Reset();
        return;
    }

    if (result < 0) {
        platform::Trace("Error in request %s", m_request.GetURL().c_str());
        // The status of the error page is the refusal code chosen by the request object.
        SendRawFile(kRequestErrorPage, m_request.GetRefusalCode());
        Reset();
        return;
    }
    if (result == 0) {
        platform::Trace("Request not complete");
        return;
    }

    platform::Trace("Request complete");
    const std::string& path = m_request.GetRequest();
    // A resource whose extension is not a script extension is sent as a file before any
    // authentication. SendRawFile still refuses to send a script's source.
    if (!m_master->IsScriptFile(m_request.GetResource())) {
        SendRawFile(path);
        platform::Trace("Sending raw file: %s", path.c_str());
        Reset();
        return;
    }
    // The sign-in page is served before authentication, because that page is how a session is
    // obtained.
    if (http::EqualsNoCase(path, signin::kPage)) {
        ServeSignIn(path);
        Reset();
        return;
    }
    if (m_request.Authenticate()) {
        // A POST runs a page only when IsFormOfThisConsole accepts its origin and form token.
        if (http::EqualsNoCase(m_request.GetType(), "POST") && !IsFormOfThisConsole()) {
            platform::Trace("Form from another site refused: %s", path.c_str());
            SendRawFile(kRequestErrorPage, 403);
            Reset();
            return;
        }
        platform::Trace("Trying to send an active script file: %s", path.c_str());
        try {
            SendActiveFile(path);
        } catch (...) {
            platform::Trace("Exception occured executing 'SendActiveFile(%s)'", path.c_str());
            // The response is cleared first so that partial page output does not mix into the 500
            // page.
            m_request.SetResponse("");
            SendRawFile(kScriptRunPage, 500);
        }
        Reset();
        return;
    }
    // Authenticate failed, and the request object has already prepared its own answer. That answer
    // is counted under its own status and written as it is.
    platform::Trace("Request Authentication");
    api::CountRequest(m_request.GetResponseCode());
    m_socket.Write(m_request.GetResponseHeaders() + m_request.GetResponseBody());
    Reset();
}

void CHttpConfigWorker::ServeSignIn(const std::string& path)
{
    // Only the console says how a sign-in went.
    m_request.SetReqParam(signin::kOutcomeParam, "");
    if (http::EqualsNoCase(m_request.GetType(), "POST")) {
        // No session yet, so no form token: the origin alone keeps other sites from signing a
        // browser in to an account of theirs.
        if (!crosssite::IsSameOrigin(m_request)) {
            platform::Trace("Sign-in from another site refused");
            SendRawFile(kRequestErrorPage, 403);
            return;
        }
        // On success the answer is a 303 redirect to signin::Destination of the posted next field,
        // sent as headers only, without running the page.
        if (m_request.SignIn(m_request.GetReqParam(signin::kUserField),
                             m_request.GetReqParam(signin::kPasswordField))) {
            m_request.SetResponse("");
            m_request.SetResponseCode(303);
            m_request.SetRspHeader("Location",
                                   signin::Destination(m_request.GetReqParam(signin::kNextField)));
            m_socket.Write(m_request.GetResponseHeaders());
            return;
        }
        // On failure with a wait still pending, the answer is 429 with Retry-After in seconds. In
        // either failure case the outcome parameter tells the sign-in page, which then runs as it
        // would for a GET.
        if (int wait = m_request.GetRetryAfter(); wait > 0) {
            m_request.SetResponseCode(429);
            m_request.SetRspHeader("Retry-After", std::to_string(wait));
            m_request.SetReqParam(signin::kOutcomeParam, "locked");
        } else {
            m_request.SetReqParam(signin::kOutcomeParam, "failed");
        }
    }
    try {
        SendActiveFile(path);
    } catch (...) {
        platform::Trace("Exception occured executing 'SendActiveFile(%s)'", path.c_str());
        m_request.SetResponse("");
        SendRawFile(kScriptRunPage, 500);
    }
}

bool CHttpConfigWorker::IsFormOfThisConsole()
{
    // Without the same origin no token is checked at all.
    if (!crosssite::IsSameOrigin(m_request))
        return false;
    auto session =
        automation::ComPtr<CSESession>::Attach(m_master->GetSessionTable().FindSessionOfPage(m_request));
    const std::string sent = m_request.GetReqParam(crosssite::kTokenField);
    // An unknown session or an empty session token refuses, so an empty posted token can never
    // match.
    return session && !session->GetToken().empty() && sent == session->GetToken();
}

void CHttpConfigWorker::OnRecAbort(RecAbort reason)
{
    platform::Trace("%s", reason == RecAbort::Timeout ? "Request timed out" : "Request too large");
    // A timeout answers 408, and any other reason answers 413.
    SendRawFile(kRequestErrorPage, reason == RecAbort::Timeout ? 408 : 413);
    Reset();
}

void CHttpConfigWorker::OnRecException()
{
    platform::Trace("Exception while serving %s", m_request.GetURL().c_str());
    SendRawFile(kScriptRunPage, 500);
}

int CHttpConfigWorker::SendRawFile(const std::string& path, int status)
{
    // Only a plain 200 answer may come from the static file cache, so error pages are always read
    // from disk.
    if (status == 200 && SendKnownFile(path))
        return 1;

    std::optional<std::string> file = webroot::ResolveInsideResolvedRoot(m_master->GetResolvedRoot(), path);
    // A path such as "/./index.plp" has a resource that is no page extension, yet names a page:
    // its source is never sent as a file (that would also skip the login).
    if (file) {
        // There is an extension only when the last dot follows the last slash. For example,
        // "/a.d/file" has none, while ".../index.x" has ".x".
        size_t name = file->rfind('/');
        size_t dot = file->rfind('.');
        if (dot != std::string::npos && (name == std::string::npos || dot > name) &&
            m_master->IsScriptFile(file->substr(dot)))
            file.reset();
    }
    int fd = file ? open(file->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat info;
    // Only regular files are sent. Directories and special files take the missing-file path.
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        // Error pages are named with backslashes, so the requested path is compared after turning
        // "/" into "\\". A missing file gets the 404 page, keeping any non-200 status. If the 404
        // page itself is missing, a bare text is written and the recursion ends.
        if (!http::EqualsNoCase(http::ReplaceAll(path, "/", "\\"), kMissingPage))
            return SendRawFile(kMissingPage, status == 200 ? 404 : status);
        m_socket.Write("\r\nInternal Server Error. Files are missing.\r\n");
        return 1;
    }

    auto known = std::make_shared<StaticFile>();
    // The content type comes from the requested resource, not the file sent, so an error page
    // carries the type of what was asked for.
    known->header = StaticHeader(status, ContentTypeTable.GetContentType(m_request.GetResource()),
                                 info.st_size, known->dateAt, known->lastModifiedAt);
    // The shared header stays unchanged in the cache entry, and this answer's copy in m_header
    // gets the times filled in.
    m_header = known->header;
    FillStaticHeaderTime(m_header, known->dateAt, known->lastModifiedAt);
    api::CountRequest(status);
    SendOpenFile(fd, info.st_size);
    close(fd);
    // Only 200 answers are cached, keyed by the request path.
    if (status == 200) {
        // Later answers open the file by the same joined path and check it is still this one.
        known->stamp =
            FileStamp::Of(http::ReplaceAll(m_master->GetResolvedRoot() + "/" + path, "\\", "/"), info);
        known->resource = m_request.GetResource();
        m_master->GetStaticFiles().Put(path, std::move(known));
    }
    return 1;
}

bool CHttpConfigWorker::SendKnownFile(const std::string& path)
{
    int fd = -1;
    long size = 0;
    // OpenKnown fills m_header, fd and size. False sends the caller on to a fresh read from disk.
    if (!m_master->GetStaticFiles().OpenKnown(path, m_request.GetResource(), m_header, fd, size))
        return false;
    api::CountRequest(200);
    SendOpenFile(fd, size);
    close(fd);
    return true;
}

void CHttpConfigWorker::SendOpenFile(int fd, long size)
{
    // Nothing more is sent when the header could not be written.
    if (m_socket.Write(m_header) < 0)
        return;
    // In slices, so that a stop request is seen between them.
    constexpr long kSlice = 1 << 20;
    long offset = 0;
    while (offset < size) {
        if (IsStopRequested()) {
            platform::Trace("ThreadStop requested. Stopping...");
            return;
        }
        // Each call asks for at most 1 MiB. A 2.5 MiB file takes at least three calls: 1, 1 and
        // 0.5 MiB.
        long sent = m_socket.SendFile(fd, offset, std::min(kSlice, size - offset));
        if (sent < 0) {
            platform::Trace("Connection closed to early. Not all the file was send to the client.");
            return;
        }
        // The offset advances by the bytes actually sent, so a short send is simply continued on
        // the next pass.
        offset += sent;
    }
}

int CHttpConfigWorker::SendActiveFile(const std::string& path)
{
    platform::Trace("CHttpConfigWorker::SendActiveFile(%s)", path.c_str());
    PageRunner runner(*m_master, m_request);
    std::string error;
    // The runner fills the response body. On failure the reason is traced and the 500 page
    // replaces any output.
    if (!runner.Run(path, error)) {
        platform::Trace("ScriptRun Failed : %s", error.c_str());
        m_request.SetResponse("");
        SendRawFile(kScriptRunPage, 500);
        return 1;
    }
    platform::Trace("ScriptRun Ok");
    std::string headers = m_request.GetResponseHeaders();
    if (m_master->GetDebug())
        platform::TraceText(headers);
    api::CountRequest(m_request.GetResponseCode());
    m_socket.Write(headers + m_request.GetResponseBody());
    return 1;
}
