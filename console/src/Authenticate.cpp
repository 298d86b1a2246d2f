#include "HttpConfigObject.h"

#include "Base64.h"
#include "HttpText.h"
#include "SessionTable.h"

#include "automation/Unknown.h"
#include "platform/LocalTime.h"

int CHttpConfigObject::Authenticate()
{
    if (CheckCredentials())
        return 1;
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
    std::string cookie = GetReqHeader("Cookie");
    m_sessions->DestroyExpired();

    // A session cookie decides alone; an empty identifier falls through to the credentials.
    std::string kept = cookie;
    size_t marker = cookie.find("SessionID=");
    if (marker != std::string::npos) {
        kept = cookie.substr(marker + 10);
        size_t end = kept.find(';');
        if (end != std::string::npos)
            kept.erase(end);
        CSESession* session = nullptr;
        if (!kept.empty())
            return m_sessions->GetSession(kept, session) == 1;
    }

    std::string authorization = GetReqHeader("Authorization");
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

    IAuthorizationObj* authorizer = m_sessions->GetAuthorizationObj();
    if (!authorizer)
        return false;
    int32_t rights = 0;
    if (!authorizer->AuthorizeUser(user, password, rights))
        return false;
    m_checkedUser = user;
    m_checkedRights = rights;

    CSESession* existing = nullptr;
    if (!kept.empty() && m_sessions->GetSession(kept, existing))
        return true;

    auto session = automation::ComPtr<CSESession>::Attach(new CSESession());
    session->SetRequest(this);
    session->SetUserName(user);
    session->SetRights(rights);
    session->SetExpiry(platform::GetCurrentTime() + SessionTable::kLifetimeSeconds);
    std::string id = m_sessions->AddNewSession(session.Get());
    if (id.empty())
        return false;
    m_responseHeaders["Set-Cookie"] = "SessionID=" + id + ";";
    return true;
}
