/*
 * Adapts the console's authorization interface to the account store. Sign-in, stamp lookup and
 * stamp checks pass straight through to the store, and each refused sign-in is counted in a metric
 * and written to the history.
 */
#include "service/ServiceAuthorization.h"

#include "core/HistoryThread.h"
#include "platform/Metrics.h"
#include "service/AccountStore.h"

CServiceAuthorization::~CServiceAuthorization() = default;

int CServiceAuthorization::AuthorizeUser(const std::string& userName, const std::string& password,
                                         int32_t& rights)
{
    return m_accounts->Authorize(userName, password, rights);
}

std::string CServiceAuthorization::GetUserStamp(const std::string& userName)
{
    return m_accounts->GetUserStamp(userName);
}

int CServiceAuthorization::CheckUser(const std::string& userName, const std::string& stamp, int32_t& rights)
{
    // The store works on a LONG, so rights go through a local copy and reach the caller only when
    // the check passes; a refused check leaves the caller's value as it was.
    LONG current = rights;
    if (!m_accounts->CheckUser(userName, stamp, current))
        return 0;
    rights = current;
    return 1;
}

void CServiceAuthorization::ReportLoginFailure(const std::string& userName, const std::string& address,
                                               int lockSeconds)
{
    platform::metrics::GetCounter("pellion_login_failures_total",
                                  "Refused sign-ins (passwords and API tokens)")
        .Add();
    std::string text = "Failed console sign-in for account \"" + userName + "\" from " + address;
    if (lockSeconds > 0)
        text +=
            "; sign-ins for this account and address are locked for " + std::to_string(lockSeconds) + " s";
    iHistory.AddHistoryEvent(1, address, "Console", userName, text);
}
