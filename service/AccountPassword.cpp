#include "service/AccountPassword.h"

#include "platform/Crypto.h"
#include "platform/Types.h"

#include <condition_variable>
#include <crypt.h>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <set>

namespace service {

namespace {

// Each check takes a fraction of a second and several MiB: a crowd of logins at once must not
// take the whole machine, so only a few run at a time and the rest wait their turn.
constexpr int kConcurrentChecks = 2;

class CheckSlots
{
public:
    void Acquire()
    {
        std::unique_lock lock(m_lock);
        m_free.wait(lock, [this] { return m_busy < kConcurrentChecks; });
        ++m_busy;
    }
    void Release()
    {
        {
            std::lock_guard lock(m_lock);
            --m_busy;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_free;
    int m_busy = 0;
};

CheckSlots g_checkSlots;

struct SlotGuard
{
    SlotGuard() { g_checkSlots.Acquire(); }
    ~SlotGuard() { g_checkSlots.Release(); }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;
};

// Compared without an early exit, so the time taken tells nothing of how much matched.
bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// crypt_r's result, or empty when it failed (libcrypt answers failures with a text starting "*").
std::string Crypt(std::string_view password, const char* setting)
{
    // crypt_data is large (32 KiB): on the heap, not on a worker's stack.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const std::string text(password);
    SlotGuard slot;
    const char* result = crypt_r(text.c_str(), setting, data.get());
    if (!result || result[0] == '*' || result[0] == '\0')
        return {};
    return result;
}

// Passwords that were checked right, remembered as a keyed digest of digest and password under a key
// made at random for this process, so that a script sending its credentials with every request,
// or many pages at once, does not pay the slow check each time. Wrong passwords always take it.
class VerifiedPasswords
{
public:
    static constexpr std::size_t kMaxEntries = 256;

    bool Contains(std::string_view password, const std::string& stored)
    {
        std::string tag = Tag(password, stored);
        std::lock_guard lock(m_lock);
        return !tag.empty() && m_tags.count(tag) != 0;
    }
    void Add(std::string_view password, const std::string& stored)
    {
        std::string tag = Tag(password, stored);
        if (tag.empty())
            return;
        std::lock_guard lock(m_lock);
        if (!m_tags.insert(tag).second)
            return;
        m_order.push_back(tag);
        if (m_order.size() > kMaxEntries) {
            m_tags.erase(m_order.front());
            m_order.pop_front();
        }
    }

private:
    std::string Tag(std::string_view password, const std::string& stored)
    {
        std::call_once(m_keyMade,
                       [this] { m_keyReady = platform::RandomBytes(m_key, sizeof m_key) != FALSE; });
        if (!m_keyReady)
            return {};
        std::string message = stored;
        message.push_back('\0');
        message.append(password);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!HMAC(EVP_sha256(), m_key, sizeof m_key, reinterpret_cast<const unsigned char*>(message.data()),
                  message.size(), digest, &length))
            return {};
        OPENSSL_cleanse(message.data(), message.size());
        return std::string(reinterpret_cast<char*>(digest), length);
    }

    std::once_flag m_keyMade;
    bool m_keyReady = false;
    unsigned char m_key[32] = {};
    std::mutex m_lock;
    std::set<std::string> m_tags;
    std::deque<std::string> m_order;
};

VerifiedPasswords g_verified;

} // namespace

bool IsLegacyDigest(const std::string& stored)
{
    if (stored.size() != 32)
        return false;
    for (char c : stored) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string MakePasswordDigest(std::string_view password)
{
    for (const char* prefix : {"$y$", "$6$"}) {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        if (!crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting))
            continue;
        std::string digest = Crypt(password, setting);
        if (!digest.empty())
            return digest;
    }
    return {};
}

bool PasswordMatches(std::string_view password, const std::string& stored)
{
    if (stored.empty())
        return false;
    if (IsLegacyDigest(stored))
        return SameText(platform::Md5Hex(password), stored);
    if (stored[0] != '$')
        return false;
    if (g_verified.Contains(password, stored))
        return true;
    const std::string computed = Crypt(password, stored.c_str());
    if (computed.empty() || !SameText(computed, stored))
        return false;
    g_verified.Add(password, stored);
    return true;
}

} // namespace service
