#pragma once

// API tokens: named secrets an account hands to its scripts, sent as "Authorization: Bearer".
// A token acts for its account with the account's rights as they are at each request, capped at
// the token's own scope ("read" or "full"). Only a salted SHA-256 of the secret is kept, in its own
// section of the accounts file (0600). A fast digest is enough here, unlike for passwords: the
// secret is 256 random bits, so no guess list helps, and every API request checks one.
//
// Threads: every operation holds m_lock for its whole run (console workers call it at once); a
// change is written to the file before it returns.

#include "platform/Types.h"

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace service {

struct ApiTokenInfo
{
    std::string account;
    std::string name;
    std::string id;    // public part of the token, names it in lists and revocations
    std::string scope; // "read" or "full"
    std::time_t created = 0;
};

class ApiTokenStore
{
public:
    static constexpr const char* kSection = "ApiTokens";
    static constexpr std::size_t kMaxNameLength = 64;
    static constexpr std::size_t kMaxTokensPerAccount = 50;

    explicit ApiTokenStore(std::string accountsFile);

    // Reads the section; tokens that cannot be read are left out.
    BOOL Load();

    enum class MakeResult
    {
        Made,
        BadName, // empty, too long, or with control characters
        BadScope,
        NameTaken, // the account already has a token of that name
        TooMany,
        Failed, // no random bytes or the file could not be written
    };
    // A new token for the account; token receives the secret text, shown once.
    MakeResult Make(const std::string& account, const std::string& name, const std::string& scope,
                    std::string& token, ApiTokenInfo& info);
    // 1 when the account's token with that id was removed.
    BOOL Revoke(const std::string& account, const std::string& id);
    // Every token of the account goes with it.
    void RemoveAccount(const std::string& account);
    std::vector<ApiTokenInfo> List(const std::string& account);
    // The token's record when the text is a live token of this store.
    std::optional<ApiTokenInfo> Verify(const std::string& token);

    // The id part of a token's text ("" when it has not the form of one), for throttling and
    // history without the secret.
    static std::string IdOf(const std::string& token);

private:
    struct Stored
    {
        ApiTokenInfo info;
        std::string salt;   // hexadecimal
        std::string digest; // hexadecimal SHA-256 of salt bytes then secret text
    };
    BOOL SaveLocked();

    std::mutex m_lock;
    std::string m_file;
    std::vector<Stored> m_tokens;
};

} // namespace service
