#pragma once

// CServiceAuthorization: the service's answer to the console's authorization question, checked
// against the account store. The configuration tree owns the one instance and hands it to the
// console, which never owns it.

#include "console/include/IAuthorizationObj.h"

namespace service {
class AccountStore;
}

class CServiceAuthorization : public IAuthorizationObj
{
public:
    explicit CServiceAuthorization(service::AccountStore& accounts) : m_accounts(&accounts) {}
    ~CServiceAuthorization() override;

    int AuthorizeUser(const std::string& userName, const std::string& password, int32_t& rights) override;
    std::string GetUserStamp(const std::string& userName) override;
    int CheckUser(const std::string& userName, const std::string& stamp, int32_t& rights) override;
    // A warning in the history naming the account and the client's address.
    void ReportLoginFailure(const std::string& userName, const std::string& address,
                            int lockSeconds) override;

private:
    service::AccountStore* m_accounts;
};
