/*
 * Counts failed sign-ins per client address and per account, and turns repeated failures into lock
 * periods that grow. Failed records a failure under both keys and returns the longer lock.
 * RetryAfter reports the seconds left on the later of the two locks, and Succeeded forgets both
 * keys. One mutex guards both tables, and a table is pruned only once it reaches its size limit.
 */
#include "LoginThrottle.h"

#include <algorithm>

namespace {

// Failures older than this are forgotten.
constexpr std::time_t kForgetSeconds = 15 * 60;
// The limit applies to each table separately.
constexpr std::size_t kMaxRecords = 10000;

} // namespace

int LoginThrottle::RetryAfter(const std::string& address, const std::string& account, std::time_t now)
{
    std::lock_guard lock(m_lock);
    std::time_t until = 0;
    if (auto found = m_addresses.find(address); found != m_addresses.end())
        until = std::max(until, found->second.lockedUntil);
    if (auto found = m_accounts.find(account); found != m_accounts.end())
        until = std::max(until, found->second.lockedUntil);
    // Returns 0 once both locks have run out. For example, a lock until 1000 checked at 990 gives
    // 10.
    return until > now ? static_cast<int>(until - now) : 0;
}

int LoginThrottle::Count(Records& records, const std::string& key, std::time_t now)
{
    Prune(records, now);
    Record& record = records[key];
    // A failure after more than 15 quiet minutes starts the count again from nothing.
    if (record.last != 0 && now - record.last > kForgetSeconds)
        record = Record{};
    record.last = now;
    if (++record.failures < kFreeFailures)
        return 0;
    // The fifth failure locks for the first length, each later one for twice the one before.
    int seconds = kFirstLockSeconds;
    // At kFreeFailures failures the lock is kFirstLockSeconds. Each later failure doubles it, up
    // to kMaxLockSeconds.
    for (int i = kFreeFailures; i < record.failures && seconds < kMaxLockSeconds; ++i)
        seconds *= 2;
    seconds = std::min(seconds, kMaxLockSeconds);
    record.lockedUntil = now + seconds;
    return seconds;
}

int LoginThrottle::Failed(const std::string& address, const std::string& account, std::time_t now)
{
    std::lock_guard lock(m_lock);
    int byAddress = Count(m_addresses, address, now);
    int byAccount = Count(m_accounts, account, now);
    return std::max(byAddress, byAccount);
}

void LoginThrottle::Succeeded(const std::string& address, const std::string& account)
{
    std::lock_guard lock(m_lock);
    m_addresses.erase(address);
    m_accounts.erase(account);
}

void LoginThrottle::Prune(Records& records, std::time_t now)
{
    if (records.size() < kMaxRecords)
        return;
    std::erase_if(records, [now](const auto& entry) {
        // The first pass drops only records that are unlocked and stale.
        return entry.second.lockedUntil <= now && now - entry.second.last > kForgetSeconds;
    });
    // Still full of recent ones: the oldest unlocked go, so memory stays bounded.
    if (records.size() >= kMaxRecords)
        std::erase_if(records, [now](const auto& entry) { return entry.second.lockedUntil <= now; });
}
