/*
 * Maps random session IDs to sessions under m_lock. Each map entry holds one reference, which is
 * released when CheckSession, DestroyExpired or Clear erases the entry. AddNewSession stores a
 * session under a fresh ID. FindSessionOfPage and FindSession return an extra reference for the
 * caller. CheckSession asks the authorizer again whether the user still holds the session's
 * rights.
 */
#include "SessionTable.h"

#include "HttpConfigObject.h"
#include "HttpText.h"
#include "automation/Unknown.h"
#include "platform/Crypto.h"
#include "platform/LocalTime.h"

std::string SessionTable::NewRandomId()
{
    // 16 random bytes become 32 lowercase hex digits, so byte 0xA7 gives "a7". A failed random
    // source gives an empty ID.
    unsigned char bytes[16];
    if (!platform::RandomBytes(bytes, sizeof bytes))
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += kDigits[b >> 4];
        id += kDigits[b & 0x0F];
    }
    return id;
}

SessionTable::~SessionTable()
{
    Clear();
}

int SessionTable::GetSession(const std::string& id, CSESession*& session)
{
    platform::CriticalSectionLock lock(m_lock);
    auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return 0;
    session = found->second;
    return 1;
}

void SessionTable::SetSession(const std::string& id, CSESession* session)
{
    platform::CriticalSectionLock lock(m_lock);
    m_sessions[id] = session;
}

bool SessionTable::CheckSession(const std::string& id)
{
    automation::ComPtr<CSESession> session;
    {
        // Only the lookup holds the lock; the authorizer is called without it.
        platform::CriticalSectionLock lock(m_lock);
        auto found = m_sessions.find(id);
        if (found == m_sessions.end())
            return false;
        session = found->second;
    }
    IAuthorizationObj* authorizer = m_authorization;
    if (!authorizer)
        return false;
    int32_t rights = session->GetRights();
    // On success, the rights the authorizer returns replace the session's rights.
    if (authorizer->CheckUser(session->GetUserName(), session->GetStamp(), rights)) {
        session->SetRights(rights);
        return true;
    }
    // After a failed check the ID is looked up again and erased only if it still maps to the same
    // session, since another thread may have changed the entry while the lock was free.
    platform::CriticalSectionLock lock(m_lock);
    auto found = m_sessions.find(id);
    if (found != m_sessions.end() && found->second == session.Get()) {
        found->second->Release();
        m_sessions.erase(found);
    }
    return false;
}

void SessionTable::DestroyExpired()
{
    std::time_t now = platform::GetCurrentTime();
    platform::CriticalSectionLock lock(m_lock);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // A session expires once its expiry is strictly before now; one equal to now survives this
        // pass.
        if (it->second->GetExpiry() < now) {
            it->second->Release();
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}

void SessionTable::Clear()
{
    platform::CriticalSectionLock lock(m_lock);
    for (auto& [id, session] : m_sessions)
        session->Release();
    m_sessions.clear();
}

std::string SessionTable::AddNewSession(CSESession* session)
{
    platform::CriticalSectionLock lock(m_lock);
    // Draws IDs until one is unused. An empty ID means the random source failed, and the session
    // is not stored.
    for (;;) {
        std::string id = NewRandomId();
        if (id.empty())
            return id;
        if (m_sessions.count(id))
            continue;
        session->AddRef();
        m_sessions[id] = session;
        return id;
    }
}

CSESession* SessionTable::FindSessionOfPage(const CHttpConfigObject& request)
{
    std::string id = http::CookieValue(request.GetReqHeader("Cookie"), "SessionID").value_or("");
    // The ID is read as SessionID from the request's Cookie header, else from this response's
    // Set-Cookie.
    if (id.empty()) {
        // A login of this very request has just made the session.
        id = http::CookieValue(request.GetRspHeader("Set-Cookie"), "SessionID").value_or("");
        if (id.empty())
            return nullptr;
    }

    platform::CriticalSectionLock lock(m_lock);
    auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return nullptr;
    // Every page that finds its session pushes the expiry to now plus kLifetimeSeconds.
    found->second->SetExpiry(platform::GetCurrentTime() + kLifetimeSeconds);
    found->second->AddRef();
    return found->second;
}

CSESession* SessionTable::FindSession(const std::string& id)
{
    platform::CriticalSectionLock lock(m_lock);
    auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return nullptr;
    found->second->AddRef();
    return found->second;
}

size_t SessionTable::GetCount()
{
    platform::CriticalSectionLock lock(m_lock);
    return m_sessions.size();
}
