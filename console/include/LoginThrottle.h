#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <string>

// Slows down password guessing: per client address and per account, the first failures are free;
// after that every failure locks further attempts for a time that doubles up to a limit. A locked
// attempt is refused without its password being looked at (the console answers it with
// Retry-After). Safe from several workers at once.
class LoginThrottle
{
public:
    static constexpr int kFreeFailures = 5;
    static constexpr int kFirstLockSeconds = 1;
    static constexpr int kMaxLockSeconds = 30;

    // Seconds until this address and this account may try again; 0 when they may now.
    int RetryAfter(const std::string& address, const std::string& account, std::time_t now);
    // Counts a failure; returns the lock it starts in seconds, 0 when none.
    int Failed(const std::string& address, const std::string& account, std::time_t now);
    // A right password: the account's and the address's failures are forgotten.
    void Succeeded(const std::string& address, const std::string& account);

private:
    struct Record
    {
        int failures = 0;
        std::time_t lockedUntil = 0;
        std::time_t last = 0;
    };
    using Records = std::map<std::string, Record>;

    int Count(Records& records, const std::string& key, std::time_t now);
    // Keeps the tables bounded when many addresses or names are tried.
    void Prune(Records& records, std::time_t now);

    std::mutex m_lock;
    Records m_addresses;
    Records m_accounts;
};
