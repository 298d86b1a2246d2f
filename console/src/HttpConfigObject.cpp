/*
 * Parses one HTTP request fed in chunks and builds the response head. FillRequest takes whole
 * lines off the caller's buffer through GetLine, passing from the request line through the headers
 * to an optional form body. Query and body pairs reach m_requestParams through MergeParameter, and
 * headers reach m_requestHeaders. Reset must run before the object serves another request; it also
 * seeds the default response headers. SetLimits bounds the head and body bytes. A refusal stores
 * its status in m_refusalCode and makes FillRequest return -1.
 */
#include "HttpConfigObject.h"

#include "ContentTypeTable.h"
#include "HttpText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kMaxPending = 4096;
// Longer lines are cut to this length, but every byte up to the terminator is still consumed.
constexpr int kMaxLine = 4095;

// Takes one line off the front of the pending bytes. A line needs its terminator (CR, LF, CR LF or
// LF CR); with nothing pending or more than 4096 bytes pending no line is taken.
bool GetLine(char* buffer, int& length, std::string& line, int& terminatorLength)
{
    // Returning false makes FillRequest return 0, leaving the pending bytes with the caller.
    if (length <= 0 || length > kMaxPending)
        return false;
    int end = 0;
    while (end < length && buffer[end] != '\r' && buffer[end] != '\n')
        ++end;
    if (end == length)
        return false;
    terminatorLength = 1;
    // Example: "GET / HTTP/1.0\r\nHost: x\r\n" gives end 14 and terminator 2, so 16 bytes are
    // consumed.
    if (end + 1 < length && ((buffer[end] == '\r' && buffer[end + 1] == '\n') ||
                             (buffer[end] == '\n' && buffer[end + 1] == '\r')))
        terminatorLength = 2;
    line.assign(buffer, end < kMaxLine ? end : kMaxLine);
    int consumed = end + terminatorLength;
    // Shifts the remaining bytes to the front and shrinks length, so the caller's buffer and
    // length describe only what is left.
    std::memmove(buffer, buffer + consumed, length - consumed);
    length -= consumed;
    return true;
}

} // namespace

CHttpConfigObject::CHttpConfigObject(SessionTable* sessions) : m_sessions(sessions)
{
    Reset();
}

CHttpConfigObject::~CHttpConfigObject() = default;

void CHttpConfigObject::Reset()
{
    m_parseState = ParseState::RequestLine;
    // A bad request on a reused worker must not answer with the previous request's type.
    m_version.clear();
    m_url.clear();
    m_method.clear();
    m_request.clear();
    m_resource.clear();
    m_requestHeaders.clear();
    m_requestParams.clear();
    m_responseBody.clear();
    m_responseCode = 200;
    m_responseHeaders.clear();
    m_checkedUser.clear();
    m_checkedRights = 0;
    m_retryAfter = 0;
    m_headBytes = 0;
    m_bodyCount = 0;
    m_bodyLength = 0;
    m_refusalCode = 400;

    // Date, Last-Modified and Expires all carry the same moment, and together with No-Cache this
    // makes browsers fetch every page again.
    std::string now = http::FormatHttpTime(std::time(nullptr)) + " GMT";
    m_responseHeaders["Date"] = now;
    m_responseHeaders["Last-Modified"] = now;
    m_responseHeaders["Expires"] = now;
    m_responseHeaders["Cache-Control"] = "No-Cache";
    m_responseHeaders["Pragma"] = "No-Cache";
    m_responseHeaders["Accept-Ranges"] = "bytes";
    m_responseHeaders["Server"] = m_server;
}

void CHttpConfigObject::SetLimits(int maxHead, int maxBody)
{
    // A body limit of 0 is kept, so any declared body above zero is refused with 413.
    m_maxHead = maxHead > 0 ? maxHead : kDefaultMaxHead;
    m_maxBody = maxBody >= 0 ? maxBody : kDefaultMaxBody;
}

// Returning -1 lets callers write "return Refuse(code)".
int CHttpConfigObject::Refuse(int code)
{
    m_refusalCode = code;
    return -1;
}

// The largest length the client declared under any spelling of the header; -1 when one is not a
// number.
static long long DeclaredLength(const std::map<std::string, std::string>& headers)
{
    // Example: "Content-Length: 10" and "content-length: 20" give 20, while " 1x" gives -1. At
    // most 18 digits keeps atoll inside long long range.
    long long largest = 0;
    for (const auto& [name, value] : headers) {
        if (!http::EqualsNoCase(name, "Content-Length"))
            continue;
        std::string digits = http::Trim(value, " \t");
        if (digits.empty() || digits.size() > 18 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        largest = std::max(largest, std::atoll(digits.c_str()));
    }
    return largest;
}

// Returns 1 when the request is complete, 0 when more bytes are needed (the caller appends them to
// the same buffer and calls again), and -1 when the request is refused or malformed.
int CHttpConfigObject::FillRequest(char* buffer, int& length)
{
    std::string line;
    int terminatorLength = 0;
    while (GetLine(buffer, length, line, terminatorLength)) {
        // What one connection may make this object hold is bounded: the head in total, the body
        // by its declared length and by what actually arrives.
        if (m_parseState == ParseState::RequestLine || m_parseState == ParseState::Headers) {
            m_headBytes += static_cast<int>(line.size()) + terminatorLength;
            if (m_headBytes > m_maxHead)
                return Refuse(413);
        }
        switch (m_parseState) {
        case ParseState::RequestLine:
            // A malformed request line leaves m_refusalCode at the 400 that Reset set.
            if (ParseRequestLine(line) < 0)
                return -1;
            m_parseState = ParseState::Headers;
            break;
        case ParseState::Headers:
            if (!line.empty()) {
                ParseHeaderLine(line);
                break;
            }
            // Anything after the blank line of a GET stays in the buffer.
            if (!http::EqualsNoCase(m_method, "POST")) {
                m_parseState = ParseState::Complete;
                return 1;
            }
            if (ClientSendsNoBody()) {
                // No body line will ever come: waiting for one would hold the browser until the
                // receive time-out.
                m_parseState = ParseState::Complete;
                return 1;
            }
            // Checked before any body byte is read: an unreadable length gives 400, and a length
            // over the limit gives 413.
            if (long long declared = DeclaredLength(m_requestHeaders); declared < 0)
                return Refuse(400);
            else if (declared > m_maxBody)
                return Refuse(413);
            m_parseState = ParseState::Body;
            m_bodyCount = 0;
            // Only the exact name "Content-length" is looked up; other spellings count as no body.
            m_bodyLength = std::atoi(GetReqHeader("Content-length").c_str());
            break;
        case ParseState::Body:
            // Terminators count as body bytes. Completion comes once the count reaches the
            // declared length; until then GetMissingBodyLength reports the shortfall.
            m_bodyCount += static_cast<int>(line.size()) + terminatorLength;
            if (m_bodyCount > m_maxBody)
                return Refuse(413);
            ParseBodyLine(line);
            if (m_bodyCount >= m_bodyLength)
                return 1;
            break;
        // Feeding more lines after completion is an error.
        case ParseState::Complete:
            return -1;
        }
    }
    return 0;
}

// Example: with a declared length of 30 and 20 bytes counted, this returns 10. Outside the body
// state it returns -1.
int CHttpConfigObject::GetMissingBodyLength() const
{
    if (m_parseState != ParseState::Body)
        return -1;
    return m_bodyLength > m_bodyCount ? m_bodyLength - m_bodyCount : 0;
}

// Splits at the last and first spaces, so the URL may contain spaces. "GET /a b.plp?x=1 HTTP/1.1"
// gives method GET, URL "/a b.plp?x=1" and version "HTTP/1.1". Any method other than GET or POST
// is refused.
int CHttpConfigObject::ParseRequestLine(const std::string& line)
{
    size_t lastSpace = line.rfind(' ');
    if (lastSpace == std::string::npos)
        return -1;
    std::string rest = line.substr(0, lastSpace);
    size_t firstSpace = rest.find(' ');
    if (firstSpace == std::string::npos)
        return -1;
    std::string method = rest.substr(0, firstSpace);
    if (!http::EqualsNoCase(method, "GET") && !http::EqualsNoCase(method, "POST"))
        return -1;
    m_version = line.substr(lastSpace + 1);
    m_method = method;
    m_url = rest.substr(firstSpace + 1);

    // The default page is chosen before the query is removed, so "/?a=b" has no page at all.
    std::string path = m_url;
    if (path == "/")
        path = "/index.plp";
    // Trimming spaces and slashes lets "/wap/" and "\wap" both match. "/wap/" then becomes
    // "/wap//index.plw", which the replacement below turns into "/wap/index.plw".
    std::string bare = http::Trim(http::ReplaceAll(path, "\\", "/"), " /");
    if (http::EqualsNoCase(bare, "wap"))
        path += "/index.plw";

    size_t query = path.find('?');
    if (query != std::string::npos) {
        std::string pairs = path.substr(query + 1);
        path.erase(query);
        size_t start = 0;
        // Pieces without '=' are skipped. Example: "a=1&b&a=2" yields a = "1,2".
        while (start <= pairs.size()) {
            size_t end = pairs.find('&', start);
            if (end == std::string::npos)
                end = pairs.size();
            std::string pair = pairs.substr(start, end - start);
            size_t equals = pair.find('=');
            if (equals != std::string::npos) {
                std::string name = pair.substr(0, equals);
                std::string value = pair.substr(equals + 1);
                http::URLDecodeValue(name);
                http::URLDecodeValue(value);
                MergeParameter(name, value);
            }
            start = end + 1;
        }
    }

    path = http::ReplaceAll(http::ReplaceAll(path, "\\", "/"), "//", "/");
    // m_resource runs from the first dot to the end, so "/index.plp" gives ".plp". A path without
    // a dot is refused.
    size_t dot = path.find('.');
    if (dot == std::string::npos)
        return -1;
    m_request = path;
    m_resource = path.substr(dot);
    std::string type = ContentTypeTable.GetContentType(m_resource);
    m_responseHeaders["Content-Type"] = type;
    // "text/vnd.wap.wml" contains ".wml", so WML pages close the connection.
    if (type.find(".wml") != std::string::npos)
        m_responseHeaders["Connection"] = "Close";
    return 1;
}

void CHttpConfigObject::ParseHeaderLine(const std::string& line)
{
    size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    // Only spaces after the colon are skipped. Names are stored as sent, so GetReqHeader needs the
    // exact spelling while FindReqHeader ignores case. A repeated name replaces the earlier value.
    size_t value = line.find_first_not_of(' ', colon + 1);
    m_requestHeaders[line.substr(0, colon)] = value == std::string::npos ? std::string() : line.substr(value);
}

void CHttpConfigObject::ParseBodyLine(const std::string& line)
{
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find('&', start);
        if (end == std::string::npos)
            end = line.size();
        std::string piece = line.substr(start, end - start);
        size_t equals = piece.find('=');
        if (equals != std::string::npos) {
            // Form field names are taken as sent; only values are decoded.
            std::string value = piece.substr(equals + 1);
            http::URLDecodeValue(value);
            MergeParameter(piece.substr(0, equals), value);
        }
        start = end + 1;
    }
}

void CHttpConfigObject::MergeParameter(const std::string& name, const std::string& value)
{
    // Repeated names are joined with commas, so a=1 followed by a=2 gives "1,2".
    auto found = m_requestParams.find(name);
    if (found == m_requestParams.end())
        m_requestParams.emplace(name, value);
    else
        found->second += "," + value;
}

std::string CHttpConfigObject::GetReqHeader(const std::string& name) const
{
    auto found = m_requestHeaders.find(name);
    return found == m_requestHeaders.end() ? std::string() : found->second;
}

std::string CHttpConfigObject::FindReqHeader(const std::string& name) const
{
    for (const auto& [key, value] : m_requestHeaders) {
        if (http::EqualsNoCase(key, name))
            return value;
    }
    return {};
}

void CHttpConfigObject::SetReqParam(const std::string& name, const std::string& value)
{
    // An empty value removes the parameter, after which GetReqParam returns "".
    if (value.empty())
        m_requestParams.erase(name);
    else
        m_requestParams[name] = value;
}

bool CHttpConfigObject::ClientSendsNoBody() const
{
    for (const auto& [name, value] : m_requestHeaders) {
        // Only the first spelling found decides. Its value must hold nothing but spaces, tabs and
        // zeros, with at least one zero, so "0" and " 00 " count as no body while "" does not.
        if (http::EqualsNoCase(name, "Content-Length"))
            return value.find_first_not_of(" \t0") == std::string::npos &&
                   value.find('0') != std::string::npos;
    }
    return false;
}

std::string CHttpConfigObject::GetReqParam(const std::string& name) const
{
    auto found = m_requestParams.find(name);
    return found == m_requestParams.end() ? std::string() : found->second;
}

std::string CHttpConfigObject::GetRspHeader(const std::string& name) const
{
    auto found = m_responseHeaders.find(name);
    return found == m_responseHeaders.end() ? std::string() : found->second;
}

bool CHttpConfigObject::SetRspHeader(const std::string& name, const std::string& value)
{
    // A colon or line break in the name, or a line break in the value, would split the header
    // block, so such headers are refused.
    if (name.empty() || http::HasLineBreak(name) || name.find(':') != std::string::npos ||
        http::HasLineBreak(value))
        return false;
    m_responseHeaders[name] = value;
    return true;
}

void CHttpConfigObject::DelFromRspHeaders(const std::string& name)
{
    m_responseHeaders.erase(name);
}

int CHttpConfigObject::GetIsIE() const
{
    return GetReqHeader("User-Agent").find("MSIE") != std::string::npos ? 1 : 0;
}

// Example: "/a.plp" becomes "/a.plp?username=bob", and the username parameter is overwritten.
void CHttpConfigObject::ModifyRequest(const std::string& user)
{
    m_url += "?username=" + user;
    m_requestParams["username"] = user;
}

namespace {

std::string StatusLine(int code)
{
    char line[64];
    // Always writes HTTP/1.0. %3d pads the code to three characters.
    std::snprintf(line, sizeof line, "HTTP/1.0 %3d %s\r\n", code, http::StatusText(code));
    return line;
}

} // namespace

std::string CHttpConfigObject::GetResponseHeaders() const
{
    std::string block = StatusLine(m_responseCode);
    for (const auto& [name, value] : m_responseHeaders) {
        // Values set past SetRspHeader (inside this object) are held to the same rule.
        if (!value.empty() && !http::HasLineBreak(name) && !http::HasLineBreak(value))
            block += name + ": " + value + "\r\n";
    }
    // Content-Length always comes from the body size and closes the block after the stored
    // headers, which appear in map order with empty values left out.
    block += "Content-Length: " + std::to_string(m_responseBody.size()) + "\r\n\r\n";
    return block;
}

std::string CHttpConfigObject::GetRequestHeaders() const
{
    // This block starts with the response status line, followed by the stored request headers.
    std::string block = StatusLine(m_responseCode);
    for (const auto& [name, value] : m_requestHeaders) {
        if (!value.empty())
            block += name + ": " + value + "\r\n";
    }
    return block + "\r\n";
}
