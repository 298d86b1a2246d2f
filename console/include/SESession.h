#pragma once

#include "automation/Bstr.h"
#include "automation/Dispatch.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

class CHttpConfigObject;

// One logged-in browser. Created by a successful Basic login, kept in the master's session table
// and handed to the pages of that browser.
class CSESession : public automation::DispatchImpl<CSESession>
{
public:
    static const automation::MemberTable kMembers;

    CSESession() = default;

    void SetRequest(CHttpConfigObject* request) { m_request = request; }
    void SetUserName(const std::string& name) { m_userName = name; }
    void SetRights(int32_t rights) { m_rights = rights; }
    void SetStamp(const std::string& stamp) { m_stamp = stamp; }
    // The form token of this session: every form a page of it sends carries it back.
    void SetToken(const std::string& token) { m_token = token; }
    const std::string& GetToken() const { return m_token; }
    const std::string& GetStamp() const { return m_stamp; }
    void SetExpiry(std::time_t expiry) { m_expiry = expiry; }

    const std::string& GetUserName() const { return m_userName; }
    int32_t GetRights() const { return m_rights; }
    // An abandoned session reads as lapsed, so the next credential check removes it even when a
    // page of the same browser refreshed it meanwhile.
    std::time_t GetExpiry() const { return m_abandoned ? 0 : m_expiry.load(); }

    // Pages read them as Session.UserName and Session.Rights (0 read access, 1 read only, 2 full).
    automation::HRESULT get_UserName(automation::BSTR* result);
    automation::HRESULT get_Rights(int32_t* result);
    // Session.Token: for forms a page builds other than in its own mark-up.
    automation::HRESULT get_Token(automation::BSTR* result);
    // Session.Abandon: signing out. The browser's cookie then names no session and is refused.
    automation::HRESULT Abandon();

private:
    CHttpConfigObject* m_request = nullptr; // the request that logged in; kept, never used
    std::string m_userName;
    std::atomic<int32_t> m_rights{0}; // follows the account; set by any worker
    std::string m_stamp;              // the account's password generation at login
    std::string m_token;
    std::atomic<std::time_t> m_expiry{0}; // refreshed by page requests on any worker
    std::atomic<bool> m_abandoned{false};
};
