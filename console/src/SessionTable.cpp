#include "SessionTable.h"

#include "HttpConfigObject.h"
#include "HttpText.h"

#include "platform/Crypto.h"
#include "platform/LocalTime.h"

namespace {

// 128 random bits as 32 lower-case hexadecimal digits; empty when the random source fails.
std::string NewSessionId()
{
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

} // namespace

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

void SessionTable::DestroyExpired()
{
    std::time_t now = platform::GetCurrentTime();
    platform::CriticalSectionLock lock(m_lock);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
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
    for (;;) {
        std::string id = NewSessionId();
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
    std::string cookie = request.GetReqHeader("Cookie");
    size_t marker = cookie.find("SessionID");
    if (marker == std::string::npos)
        return nullptr;
    std::string id = http::Trim(std::string_view(cookie).substr(marker + 9), "=");
    size_t end = id.find(';');
    if (end != std::string::npos)
        id.erase(end);
    if (id.empty()) {
        // A login of this very request has just set the cookie.
        std::string setCookie = request.GetRspHeader("Set-Cookie");
        size_t given = setCookie.find("SessionID=");
        if (given == std::string::npos)
            return nullptr;
        id = setCookie.substr(given + 10);
        end = id.find(';');
        if (end != std::string::npos)
            id.erase(end);
        if (id.empty())
            return nullptr;
    }

    platform::CriticalSectionLock lock(m_lock);
    auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return nullptr;
    found->second->SetExpiry(platform::GetCurrentTime() + kLifetimeSeconds);
    found->second->AddRef();
    return found->second;
}
