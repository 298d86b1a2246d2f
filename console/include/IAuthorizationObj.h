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
};
