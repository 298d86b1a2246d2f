/*
 * Decides whether a console request may go on and, when it may not, which refusal it gets. A
 * non-empty session cookie settles the question through the session table. Without one, Basic
 * credentials are decoded and checked by CheckPassword, which consults the login throttle before
 * the host's authorization object; a pass makes StartSession enter a new session and set its
 * cookie. SignIn is the sign-in form's route into the same two steps. Authenticate reads
 * m_retryAfter, which only CheckPassword sets, so CheckCredentials must run before it picks a 429,
 * a 303 to the form, or a 401 challenge.
 */
#include "Base64.h"
#include "HttpConfigObject.h"
#include "HttpText.h"
#include "SessionTable.h"
#include "SignIn.h"
#include "automation/Unknown.h"
#include "platform/LocalTime.h"

#include <optional>

std::string CHttpConfigObject::CookieAttributes() const
{
    // Out of the pages' scripts' reach, and never sent along by a request another site starts.
    return std::string("; Path=/; HttpOnly; SameSite=Strict") + (m_secure ? "; Secure" : "");
}

std::string CHttpConfigObject::ExpiredCookie() const
{
    // Carries the same attributes as the live cookie, so the browser replaces the stored one;
    // Max-Age=0 then makes it drop it.
    return "SessionID=" + CookieAttributes() + "; Max-Age=0";
}

int CHttpConfigObject::Authenticate()
{
    if (CheckCredentials())
        return 1;
    // m_retryAfter is set only when the throttle refused an attempt, so this branch follows only a
    // locked sign-in.
    if (m_retryAfter > 0) {
        // Locked: the password was not even looked at.
        m_responseCode = 429;
        m_responseHeaders["Retry-After"] = std::to_string(m_retryAfter);
        m_responseHeaders["Content-Type"] = "text/plain";
        m_responseBody = "Too many failed sign-ins. Try again in " + std::to_string(m_retryAfter) + " s.\r\n";
        return 0;
    }
    if (signin::IsBrowser(*this)) {
        // The sign-in form instead of the browser's own dialog, which cannot sign out.
        m_responseCode = 303;
        m_responseHeaders["Location"] = signin::FormFor(m_url);
        // Only a request that sent a SessionID cookie gets it expired; reaching here means the
        // session table refused it.
        if (http::CookieValue(GetReqHeader("Cookie"), "SessionID"))
            m_responseHeaders["Set-Cookie"] = ExpiredCookie();
        m_responseBody.clear();
        return 0;
    }
    m_responseHeaders["WWW-Authenticate"] = "Basic realm=\"Pellion Pro\"";
    m_responseHeaders["Set-Cookie"] = "SessionID=;Auth=ReqForAuth;";
    m_responseBody.clear();
    m_responseCode = 401;
    m_responseHeaders["Location"] = m_url;
    return 0;
}

bool CHttpConfigObject::CheckCredentials()
{
    if (!m_sessions)
        return false;
    // Lapsed sessions are removed first, so a cookie naming one is refused by CheckSession below.
    m_sessions->DestroyExpired();

    // Only the cookie named exactly "SessionID" is the session; it decides alone. An empty one
    // falls through to the credentials.
    std::optional<std::string> id = http::CookieValue(GetReqHeader("Cookie"), "SessionID");
    // Basic credentials sent with such a cookie are never read, whatever the table answers.
    if (id && !id->empty())
        return m_sessions->CheckSession(*id);

    std::string authorization = GetReqHeader("Authorization");
    // The text after the five letters of "Basic" is trimmed and decoded, then split at its first
    // colon: "user:pw" gives user "user" and password "pw", and "a:b:c" gives password "b:c". Text
    // with no colon is all name, with an empty password.
    size_t basic = authorization.find("Basic");
    if (basic == std::string::npos)
        return false;
    std::string credentials = Base64DecodeText(http::Trim(authorization.substr(basic + 5)));
    std::string user = credentials;
    std::string password;
    size_t colon = credentials.find(':');
    if (colon != std::string::npos) {
        user = credentials.substr(0, colon);
        password = credentials.substr(colon + 1);
    }

    int32_t rights = 0;
    if (!CheckPassword(user, password, rights))
        return false;
    // The name and rights the header proved are kept on the request as well as in the new session.
    m_checkedUser = user;
    m_checkedRights = rights;
    return StartSession(user, rights);
}

bool CHttpConfigObject::SignIn(const std::string& user, const std::string& password)
{
    if (!m_sessions)
        return false;
    int32_t rights = 0;
    // An empty name is refused before the throttle is asked, so it counts no failure against any
    // account.
    if (user.empty() || !CheckPassword(user, password, rights))
        return false;
    return StartSession(user, rights);
}

bool CHttpConfigObject::StartSession(const std::string& user, int32_t rights)
{
    IAuthorizationObj* authorizer = m_sessions->GetAuthorizationObj();
    if (!authorizer)
        return false;
    // Every field, the token and the expiry included, is set before the session enters the table
    // where other workers can find it.
    auto session = automation::ComPtr<CSESession>::Attach(new CSESession());
    session->SetRequest(this);
    session->SetUserName(user);
    session->SetRights(rights);
    session->SetStamp(authorizer->GetUserStamp(user));
    session->SetToken(SessionTable::NewRandomId());
    session->SetExpiry(platform::GetCurrentTime() + SessionTable::kLifetimeSeconds);
    std::string newId = m_sessions->AddNewSession(session.Get());
    // An empty identifier or token means the random source failed; the sign-in is refused and no
    // cookie is sent.
    if (newId.empty() || session->GetToken().empty())
        return false;
    m_responseHeaders["Set-Cookie"] = "SessionID=" + newId + CookieAttributes();
    return true;
}

bool CHttpConfigObject::CheckPassword(const std::string& user, const std::string& password, int32_t& rights)
{
    IAuthorizationObj* authorizer = m_sessions ? m_sessions->GetAuthorizationObj() : nullptr;
    if (!authorizer)
        return false;
    LoginThrottle& throttle = m_sessions->GetThrottle();
    // A locked address or account is refused without calling the authorizer; the wait is left in
    // m_retryAfter for Authenticate's 429.
    if (int wait = throttle.RetryAfter(m_clientAddress, user, platform::GetCurrentTime()); wait > 0) {
        m_retryAfter = wait;
        return false;
    }
    // Zeroed before the call, as the authorization interface's contract requires.
    rights = 0;
    if (authorizer->AuthorizeUser(user, password, rights)) {
        throttle.Succeeded(m_clientAddress, user);
        return true;
    }
    // The lock returned is 0 while the first failures are still free, and in seconds once one is
    // started.
    int lock = throttle.Failed(m_clientAddress, user, platform::GetCurrentTime());
    // The name is the client's text: a bounded piece of it goes to the history.
    authorizer->ReportLoginFailure(user.substr(0, 64), m_clientAddress, lock);
    return false;
}
