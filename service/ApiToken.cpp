/*
 * Issues, stores and checks API tokens. A token's text is "ppt_", a 16-digit hexadecimal id, "_"
 * and a 64-digit hexadecimal secret, and only the id, a random salt and a SHA-256 of salt and
 * secret are kept. Each record is saved as one line of seven "|"-separated fields under the keys
 * Token0, Token1 and so on. Every change rewrites the section through SaveLocked while m_lock is
 * held, and Verify finds the record by its id.
 */
#include "service/ApiToken.h"

#include "platform/Crypto.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdlib>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>

namespace service {

namespace {

constexpr const char* kPrefix = "ppt_";
constexpr std::size_t kIdBytes = 8;
constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kSaltBytes = 16;

std::string Hex(const unsigned char* bytes, std::size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Returns 2*size hexadecimal digits, so 32 bytes give 64. The result is empty when no random bytes
// were available, and callers treat that as failure.
std::string RandomHex(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    if (!platform::RandomBytes(bytes.data(), size))
        return {};
    return Hex(bytes.data(), size);
}

bool IsHex(const std::string& text, std::size_t length)
{
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Hashes the salt's hexadecimal text, a colon, then the secret text. The result is 64 hexadecimal
// digits, or empty when OpenSSL fails.
std::string Digest(const std::string& saltHex, const std::string& secret)
{
    std::string input = saltHex + ":" + secret;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha256(), nullptr))
        return {};
    return Hex(digest, size);
}

// Fields are separated by "|": names are kept readable but "%", "|" and control characters are
// escaped.
std::string Escape(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        // For example, "a|b%" becomes "a%7Cb%25" and a newline becomes "%0A". Any other byte,
        // non-ASCII included, passes unchanged.
        if (c == '%' || c == '|' || c < 0x20 || c == 0x7f) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decodes a "%" only when two characters follow it. A "%" in either of the last two
        // positions is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Keeps empty fields: "a||b" gives three parts and "" gives one empty part, so the number of parts
// is always one more than the number of separators.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Accepts 1 to 64 bytes with no control characters. "|" and "%" are allowed because Escape encodes
// them.
bool ValidName(const std::string& name)
{
    if (name.empty() || name.size() > ApiTokenStore::kMaxNameLength)
        return false;
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

} // namespace

ApiTokenStore::ApiTokenStore(std::string accountsFile) : m_file(std::move(accountsFile)) {}

std::string ApiTokenStore::IdOf(const std::string& token)
{
    const std::string prefix = kPrefix;
    // For "ppt_0123456789abcdef_" followed by the secret, the id is the text between the prefix
    // and the next "_", and it must be exactly 16 lower-case hexadecimal digits.
    if (token.rfind(prefix, 0) != 0)
        return {};
    std::size_t separator = token.find('_', prefix.size());
    if (separator == std::string::npos)
        return {};
    std::string id = token.substr(prefix.size(), separator - prefix.size());
    return IsHex(id, kIdBytes * 2) ? id : std::string();
}

BOOL ApiTokenStore::Load()
{
    std::lock_guard lock(m_lock);
    m_tokens.clear();
    // Starts from an empty list, so reloading drops tokens that are no longer in the file. Key
    // names are ignored; only the values count.
    for (const auto& [key, value] : platform::GetProfileSection(m_file, kSection)) {
        std::vector<std::string> fields = Split(value, '|');
        if (fields.size() != 7)
            continue;
        Stored stored;
        stored.info.account = Unescape(fields[0]);
        stored.info.name = Unescape(fields[1]);
        stored.info.id = fields[2];
        stored.info.scope = fields[3];
        stored.info.created = static_cast<std::time_t>(std::atoll(fields[4].c_str()));
        stored.salt = fields[5];
        stored.digest = fields[6];
        // The id, salt, digest and scope are checked for form, while account and name are not. A
        // created field that is not a number reads as 0.
        if (!IsHex(stored.info.id, kIdBytes * 2) || !IsHex(stored.salt, kSaltBytes * 2) ||
            !IsHex(stored.digest, 64) || (stored.info.scope != "read" && stored.info.scope != "full"))
            continue;
        m_tokens.push_back(std::move(stored));
    }
    return TRUE;
}

BOOL ApiTokenStore::SaveLocked()
{
    // Numbering restarts at Token0 on each save, so a token's key changes whenever a token before
    // it is removed.
    platform::DeleteProfileSection(m_file, kSection);
    for (std::size_t i = 0; i < m_tokens.size(); ++i) {
        const Stored& stored = m_tokens[i];
        const std::string value = Escape(stored.info.account) + "|" + Escape(stored.info.name) + "|" +
                                  stored.info.id + "|" + stored.info.scope + "|" +
                                  std::to_string(static_cast<long long>(stored.info.created)) + "|" +
                                  stored.salt + "|" + stored.digest;
        platform::WriteProfileValue(m_file, kSection, "Token" + std::to_string(i), value);
    }
    const BOOL flushed = platform::FlushProfile(m_file);
    // The file also holds the password digests.
    ::chmod(m_file.c_str(), 0600);
    return flushed;
}

ApiTokenStore::MakeResult ApiTokenStore::Make(const std::string& account, const std::string& name,
                                              const std::string& scope, std::string& token,
                                              ApiTokenInfo& info)
{
    // Name and scope are checked before the lock is taken. Names are unique only within an
    // account, so two accounts may each have a token with the same name.
    if (!ValidName(name))
        return MakeResult::BadName;
    if (scope != "read" && scope != "full")
        return MakeResult::BadScope;
    std::lock_guard lock(m_lock);
    std::size_t owned = 0;
    for (const Stored& stored : m_tokens) {
        if (stored.info.account != account)
            continue;
        if (stored.info.name == name)
            return MakeResult::NameTaken;
        ++owned;
    }
    // An account may hold at most 50 tokens, so the 51st attempt returns TooMany.
    if (owned >= kMaxTokensPerAccount)
        return MakeResult::TooMany;

    Stored stored;
    const std::string secret = RandomHex(kSecretBytes);
    stored.info.id = RandomHex(kIdBytes);
    stored.salt = RandomHex(kSaltBytes);
    if (secret.empty() || stored.info.id.empty() || stored.salt.empty())
        return MakeResult::Failed;
    stored.digest = Digest(stored.salt, secret);
    if (stored.digest.empty())
        return MakeResult::Failed;
    stored.info.account = account;
    stored.info.name = name;
    stored.info.scope = scope;
    stored.info.created = std::time(nullptr);
    m_tokens.push_back(stored);
    // The record is added before saving so that SaveLocked writes it. If the save fails, the
    // record is taken off again and the caller gets no token.
    if (!SaveLocked()) {
        m_tokens.pop_back();
        return MakeResult::Failed;
    }
    // The secret itself is never stored, so this text cannot be produced again later.
    token = kPrefix + stored.info.id + "_" + secret;
    info = stored.info;
    return MakeResult::Made;
}

BOOL ApiTokenStore::Revoke(const std::string& account, const std::string& id)
{
    std::lock_guard lock(m_lock);
    // Matching needs both the account and the id, so one account cannot revoke another account's
    // token by its id.
    auto found = std::find_if(m_tokens.begin(), m_tokens.end(), [&](const Stored& stored) {
        return stored.info.account == account && stored.info.id == id;
    });
    if (found == m_tokens.end())
        return FALSE;
    m_tokens.erase(found);
    SaveLocked();
    return TRUE;
}

void ApiTokenStore::RemoveAccount(const std::string& account)
{
    std::lock_guard lock(m_lock);
    const std::size_t removed =
        std::erase_if(m_tokens, [&](const Stored& stored) { return stored.info.account == account; });
    if (removed > 0)
        SaveLocked();
}

std::vector<ApiTokenInfo> ApiTokenStore::List(const std::string& account)
{
    std::lock_guard lock(m_lock);
    std::vector<ApiTokenInfo> list;
    for (const Stored& stored : m_tokens)
        if (stored.info.account == account)
            list.push_back(stored.info);
    return list;
}

std::optional<ApiTokenInfo> ApiTokenStore::Verify(const std::string& token)
{
    const std::string id = IdOf(token);
    if (id.empty())
        return std::nullopt;
    // IdOf has already checked the prefix, the 16 id digits and the "_", so the secret starts 21
    // characters into the text.
    const std::string secret = token.substr(std::string(kPrefix).size() + id.size() + 1);
    if (!IsHex(secret, kSecretBytes * 2))
        return std::nullopt;
    std::lock_guard lock(m_lock);
    // The first record with this id decides: a wrong secret returns nothing without looking at any
    // later record.
    for (const Stored& stored : m_tokens) {
        if (stored.info.id != id)
            continue;
        const std::string digest = Digest(stored.salt, secret);
        if (digest.size() == stored.digest.size() &&
            CRYPTO_memcmp(digest.data(), stored.digest.data(), digest.size()) == 0)
            return stored.info;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace service
