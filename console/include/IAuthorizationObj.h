#pragma once

#include <cstdint>
#include <string>

// The console's question to its host: may this user run pages, and with which rights? The service
// derives from it and hands the console an instance; the console never owns it.
class IAuthorizationObj
{
public:
    IAuthorizationObj() = default;
    IAuthorizationObj(const IAuthorizationObj&) = default;
    IAuthorizationObj& operator=(const IAuthorizationObj&) = default;
    virtual ~IAuthorizationObj() = default;

    // Non-zero when the name and clear-text password are accepted; rights (set to 0 before the
    // call) then travel with the new session. Called from several console workers at once.
    virtual int AuthorizeUser(const std::string& userName, const std::string& password, int32_t& rights) = 0;

    // Sessions follow their account: the console asks before every page of a session.
    // The account's password generation as it stands now; a session keeps the one of its login.
    virtual std::string GetUserStamp(const std::string& userName) { return {}; }
    // Non-zero while a session made at a login with stamp may go on: the account exists, is enabled
    // and keeps that password. rights (the session's so far) gets the account's current rights.
    virtual int CheckUser(const std::string& userName, const std::string& stamp, int32_t& rights)
    {
        return 1;
    }
    // A refused sign-in from a client address; lockSeconds > 0 when it locked further attempts.
    virtual void ReportLoginFailure(const std::string& userName, const std::string& address, int lockSeconds)
    {}
};
