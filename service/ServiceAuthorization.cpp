#include "service/ServiceAuthorization.h"

#include "service/AccountStore.h"

CServiceAuthorization::~CServiceAuthorization() = default;

int CServiceAuthorization::AuthorizeUser(const std::string& userName, const std::string& password,
                                         int32_t& rights)
{
    return m_accounts->Authorize(userName, password, rights);
}
