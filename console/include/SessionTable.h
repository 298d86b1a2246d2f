#pragma once

#include "IAuthorizationObj.h"
#include "LoginThrottle.h"
#include "SESession.h"
#include "platform/CriticalSection.h"

#include <atomic>
#include <ctime>
#include <map>
#include <string>

class CHttpConfigObject;

// The logged-in browsers by session identifier, and the host's authorization object. Every
// operation holds the session lock for its whole length; the table holds one reference on each
// session.
class SessionTable
{
public:
    static constexpr std::time_t kLifetimeSeconds = 1200;

    SessionTable() = default;
    ~SessionTable();
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // 1 and the session (no reference added) when the identifier is in the table, else 0.
    int GetSession(const std::string& id, CSESession*& session);
    // Enters a session under an identifier, taking over the caller's reference. An entry with that
    // identifier is overwritten.
    void SetSession(const std::string& id, CSESession* session);
    // True when the identifier names a session whose account may still use it (asked of the
    // authorization object outside the lock); the session's rights then follow the account's. A
    // session whose account was removed, disabled or given a new password is removed.
    bool CheckSession(const std::string& id);
    // Removes and releases every session whose expiry has passed.
    void DestroyExpired();
    // Removes and releases every session.
    void Clear();

    // 128 random bits as 32 lower-case hexadecimal digits; empty when the random source fails.
    static std::string NewRandomId();

    // Enters a session under a fresh identifier (128 random bits as 32 lower-case hexadecimal
    // digits, unlike any in the table) and returns it; empty when no random bytes could be had.
    std::string AddNewSession(CSESession* session);

    // The session a page request carries in its cookie (or was given by its own login), refreshed
    // for another lifetime, with a reference added; nullptr when there is none.
    CSESession* FindSessionOfPage(const CHttpConfigObject& request);
    // Sessions in the table now.
    size_t GetCount();
    // The session under the identifier, with a reference added; nullptr when there is none.
    CSESession* FindSession(const std::string& id);

    LoginThrottle& GetThrottle() { return m_throttle; }

    void SetAuthorizationObj(IAuthorizationObj* object) { m_authorization = object; }
    IAuthorizationObj* GetAuthorizationObj() const { return m_authorization; }

private:
    platform::CriticalSection m_lock;
    std::map<std::string, CSESession*> m_sessions;
    std::atomic<IAuthorizationObj*> m_authorization{nullptr};
    LoginThrottle m_throttle;
};
