#pragma once

#include <cstdint>
#include <map>
#include <string>

class SessionTable;

// One HTTP request and its response, owned by one console worker and reused for every request it
// serves (Reset between them). Parses the request incrementally from the bytes received.
class CHttpConfigObject
{
public:
    // The sessions and the authorization object that Authenticate uses; without them every page
    // request is refused.
    explicit CHttpConfigObject(SessionTable* sessions = nullptr);
    virtual ~CHttpConfigObject();

    static constexpr int kDefaultMaxHead = 16 * 1024;
    static constexpr int kDefaultMaxBody = 1024 * 1024;

    // 1 complete, 0 more data needed, -1 bad request. Consumed lines are removed from the front of
    // buffer and length is reduced accordingly.
    int FillRequest(char* buffer, int& length);
    void Reset();

    // Most bytes of request line and headers together, and of a form body. Kept across Reset.
    void SetLimits(int maxHead, int maxBody);
    // The status a bad request is answered with: 413 when it was too large, else 400.
    int GetRefusalCode() const { return m_refusalCode; }

    // The peer's address text, for the login throttle and its history events. Kept across Reset.
    void SetClientAddress(const std::string& address) { m_clientAddress = address; }
    const std::string& GetClientAddress() const { return m_clientAddress; }
    // The connection is encrypted: the session cookie is marked Secure. Kept across Reset.
    void SetSecure(bool secure) { m_secure = secure; }
    bool IsSecure() const { return m_secure; }

    // Body bytes still expected while the body is being read, else -1.
    int GetMissingBodyLength() const;

    std::string GetReqHeader(const std::string& name) const;
    // A request header under any spelling of its name.
    std::string FindReqHeader(const std::string& name) const;
    std::string GetReqParam(const std::string& name) const;
    std::string operator[](const std::string& name) const { return GetReqParam(name); }
    // Replaces what the client sent under the name; an empty value removes it.
    void SetReqParam(const std::string& name, const std::string& value);
    std::string GetRspHeader(const std::string& name) const;
    // False, and nothing set, when the name or value holds a line break (it would add headers).
    bool SetRspHeader(const std::string& name, const std::string& value);
    void DelFromRspHeaders(const std::string& name);

    const std::string& GetURL() const { return m_url; }
    const std::string& GetType() const { return m_method; }
    const std::string& GetRequest() const { return m_request; }
    const std::string& GetResource() const { return m_resource; }
    const std::string& GetVersion() const { return m_version; }
    int GetIsIE() const;

    void ModifyRequest(const std::string& user);
    void SetServer(const std::string& server) { m_server = server; }
    void SetResponseCode(int code) { m_responseCode = code; }
    int GetResponseCode() const { return m_responseCode; }
    void SetResponse(const std::string& text) { m_responseBody = text; }
    void WriteResponse(const std::string& text) { m_responseBody += text; }
    const std::string& GetResponseBody() const { return m_responseBody; }
    std::string GetResponseHeaders() const;
    std::string GetRequestHeaders() const;

    // 1 when the request may run a page; otherwise prepares the 401 answer and returns 0.
    int Authenticate();
    // The user whose credentials this very request carried and had accepted ("" when it came with a
    // session cookie instead), and that user's rights.
    const std::string& GetCheckedUser() const { return m_checkedUser; }
    int32_t GetCheckedRights() const { return m_checkedRights; }
    // The sign-in form's check: through the login throttle, and on success a new session whose
    // cookie the answer sets. False when refused; GetRetryAfter() > 0 then when the client or the
    // account is locked.
    bool SignIn(const std::string& user, const std::string& password);
    int GetRetryAfter() const { return m_retryAfter; }

private:
    enum class ParseState
    {
        RequestLine = 0,
        Headers = 1,
        Body = 2,
        Complete = 3,
    };

    int Refuse(int code);
    int ParseRequestLine(const std::string& line);
    void ParseHeaderLine(const std::string& line);
    void ParseBodyLine(const std::string& line);
    void MergeParameter(const std::string& name, const std::string& value);
    bool CheckCredentials();
    // A session for a user whose password was just accepted; sets the cookie.
    bool StartSession(const std::string& user, int32_t rights);
    std::string CookieAttributes() const;
    // Tells the browser to forget a session cookie that names no session any more.
    std::string ExpiredCookie() const;
    // The credential check proper, through the login throttle.
    bool CheckPassword(const std::string& user, const std::string& password, int32_t& rights);
    // The client said its body is empty, under any spelling of the length header.
    bool ClientSendsNoBody() const;

    SessionTable* m_sessions;
    std::string m_version;
    std::string m_url;
    std::string m_method;
    std::string m_request;
    std::string m_resource;
    std::string m_server;
    std::map<std::string, std::string> m_requestHeaders;
    std::map<std::string, std::string> m_requestParams;
    int m_responseCode = 200;
    std::map<std::string, std::string> m_responseHeaders;
    std::string m_responseBody;
    ParseState m_parseState = ParseState::RequestLine;
    int m_bodyCount = 0;
    int m_bodyLength = 0;
    int m_headBytes = 0;
    int m_maxHead = kDefaultMaxHead;
    int m_maxBody = kDefaultMaxBody;
    int m_refusalCode = 400;
    std::string m_clientAddress;
    bool m_secure = false;
    std::string m_checkedUser;
    int32_t m_checkedRights = 0;
    int m_retryAfter = 0; // seconds a throttled login must wait
};
