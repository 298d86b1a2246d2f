/*
 * Keeps the console accounts as a vector of records under m_lock, stored as numbered keys in the
 * Accounts section of a profile file, and checks logins against them. Find scans by name and needs
 * the lock held; SetUserLocked replaces a record with the same login or appends one, so logins
 * stay unique. Authorize runs the slow digest check between two locked phases, and GetUserStamp
 * and CheckUser let a session keep a value derived from the stored digest instead of the password.
 */
#include "service/AccountStore.h"

#include "platform/Crypto.h"
#include "platform/Profile.h"
#include "service/AccountPassword.h"
#include "service/InitialAdministrator.h"

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace service {

namespace {

constexpr const char* kSection = "Accounts";

// Builds a numbered profile key: Key("Login", 3) gives "Login3". Account i uses the same index i
// for all six of its keys.
std::string Key(const char* name, std::size_t index)
{
    return name + std::to_string(index);
}

// The profile functions cannot tell an empty value from a missing key; neither can this.
std::optional<std::string> ReadValue(const std::string& file, const std::string& key)
{
    std::optional<std::string> value = platform::ReadProfileValue(file, kSection, key);
    if (value && value->empty())
        value.reset();
    return value;
}

// The file holds password digests: only the service's own account may read it. The profile writer
// keeps a file's mode when it rewrites it, so a private file made here stays private; a file left
// readable by an older version is tightened.
void MakePrivate(const std::string& file)
{
    // O_CREAT with 0600 makes a missing file private from the start. O_NOFOLLOW makes the open
    // fail on a symbolic link, and nothing is changed then.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    struct stat info
    {
    };
    // Only group or other bits trigger a change. The mask keeps the owner and special bits, so a
    // file at 0644 becomes 0600.
    if (fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        fchmod(fd, info.st_mode & 07700);
    close(fd);
}

// Maps the exact rights text to a level: "Full access" gives 2 and "Read only" gives 1. Any other
// text, including an empty or differently cased one, gives 0.
LONG RightsOf(const std::string& text)
{
    if (text == kRightsFullAccessText)
        return 2;
    if (text == kRightsReadOnlyText)
        return 1;
    return 0;
}

} // namespace

AccountStore::AccountStore(std::string accountsFile, std::string installationFolder)
    : m_fileName(std::move(accountsFile)), m_installationFolder(std::move(installationFolder))
{}

int AccountStore::Find(const std::string& login) const
{
    for (std::size_t i = 0; i < m_accounts.size(); ++i) {
        if (m_accounts[i].GetName() == login)
            return static_cast<int>(i);
    }
    return -1;
}

LONG AccountStore::GetUserCount()
{
    platform::CriticalSectionLock lock(m_lock);
    return static_cast<LONG>(m_accounts.size());
}

BOOL AccountStore::GetUser(LONG index, CAccountRecord& record)
{
    platform::CriticalSectionLock lock(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_accounts.size())
        return FALSE;
    record = m_accounts[static_cast<std::size_t>(index)];
    return TRUE;
}

BOOL AccountStore::GetUser(const std::string& login, CAccountRecord& record)
{
    platform::CriticalSectionLock lock(m_lock);
    const int index = Find(login);
    if (index < 0)
        return FALSE;
    record = m_accounts[static_cast<std::size_t>(index)];
    return TRUE;
}

// Caller holds m_lock. Matching is by the record's Name, so a copy that is renamed and stored adds
// a new account and leaves the old one in place.
void AccountStore::SetUserLocked(const CAccountRecord& record)
{
    const int index = Find(record.GetName());
    if (index >= 0)
        m_accounts[static_cast<std::size_t>(index)] = record;
    else
        m_accounts.push_back(record);
}

BOOL AccountStore::SetUser(const CAccountRecord& record)
{
    platform::CriticalSectionLock lock(m_lock);
    SetUserLocked(record);
    return TRUE;
}

BOOL AccountStore::DelUser(const std::string& login)
{
    platform::CriticalSectionLock lock(m_lock);
    const int index = Find(login);
    if (index < 0)
        return FALSE;
    // Erasing shifts every later record down one place, so an index obtained earlier now names a
    // different record.
    m_accounts.erase(m_accounts.begin() + index);
    return TRUE;
}

BOOL AccountStore::UserExists(const std::string& login)
{
    platform::CriticalSectionLock lock(m_lock);
    return Find(login) >= 0 ? TRUE : FALSE;
}

BOOL AccountStore::Authorize(const std::string& login, const std::string& password, LONG& rights)
{
    if (password.empty())
        return FALSE;
    std::string stored;
    {
        platform::CriticalSectionLock lock(m_lock);
        const int index = Find(login);
        if (index < 0)
            return FALSE;
        const CProperties& account = m_accounts[static_cast<std::size_t>(index)].GetProperties();
        if (!account.GetBoolValue("Enabled"))
            return FALSE;
        stored = account.GetStringValue("Password");
    }
    // PasswordMatches can take a fraction of a second and may wait for a free check slot. No
    // account lock is held meanwhile.
    if (!PasswordMatches(password, stored))
        return FALSE;
    // A legacy MD5 digest is replaced by a salted digest made here, still outside the lock. When
    // none can be made, the result is empty and the old digest stays.
    const std::string upgraded = IsLegacyDigest(stored) ? MakePasswordDigest(password) : std::string();

    platform::CriticalSectionLock lock(m_lock);
    // The account may have changed meanwhile: only the state that was checked is accepted.
    const int index = Find(login);
    if (index < 0)
        return FALSE;
    CProperties& account = m_accounts[static_cast<std::size_t>(index)].GetProperties();
    if (!account.GetBoolValue("Enabled") || account.GetStringValue("Password") != stored)
        return FALSE;
    // Upgrading changes the stored digest, and with it the value GetUserStamp returns, so
    // CheckUser then rejects stamps taken before.
    if (!upgraded.empty())
        account.SetStringProperty("Password", upgraded);
    rights = RightsOf(account.GetStringValue("Rights"));
    return TRUE;
}

std::string AccountStore::GetUserStamp(const std::string& login)
{
    platform::CriticalSectionLock lock(m_lock);
    const int index = Find(login);
    if (index < 0)
        return {};
    // A digest of the digest: the session keeps a token of the password, not the password's digest.
    return platform::Md5Hex(
        m_accounts[static_cast<std::size_t>(index)].GetProperties().GetStringValue("Password"));
}

BOOL AccountStore::CheckUser(const std::string& login, const std::string& stamp, LONG& rights)
{
    platform::CriticalSectionLock lock(m_lock);
    const int index = Find(login);
    if (index < 0)
        return FALSE;
    const CProperties& account = m_accounts[static_cast<std::size_t>(index)].GetProperties();
    // Enabled and the digest are checked again on every call, so disabling an account or changing
    // its password ends sessions holding older stamps at their next check.
    if (!account.GetBoolValue("Enabled") || platform::Md5Hex(account.GetStringValue("Password")) != stamp)
        return FALSE;
    rights = RightsOf(account.GetStringValue("Rights"));
    return TRUE;
}

BOOL AccountStore::LoadAccounts()
{
    platform::CriticalSectionLock lock(m_lock);
    // Reads records with indexes 0, 1, 2 and so on until a Login key is missing or empty, so a gap
    // in the numbering ends the list.
    for (std::size_t i = 0;; ++i) {
        const std::optional<std::string> login = ReadValue(m_fileName, Key("Login", i));
        if (!login)
            break;
        CAccountRecord record;
        CProperties& bag = record.GetProperties();
        bag.SetStringProperty("Name", *login);
        // An empty digest means no password: nobody logs in until one is set.
        bag.SetStringProperty("Password", ReadValue(m_fileName, Key("Password", i)).value_or(""));
        bag.SetStringProperty("RealName", ReadValue(m_fileName, Key("Name", i)).value_or(""));
        bag.SetStringProperty("Description", ReadValue(m_fileName, Key("Description", i)).value_or(""));
        bag.SetStringProperty("Rights", ReadValue(m_fileName, Key("Rights", i)).value_or(""));
        const std::optional<std::string> enabled = ReadValue(m_fileName, Key("Enabled", i));
        // A record without an Enabled value stops the loading there, and that record itself is not
        // added.
        if (!enabled)
            break;
        // Any text that atol reads as non-zero enables the account: "1" and "2" do, "0" and "yes"
        // do not.
        bag.SetBoolProperty("Enabled", std::atol(enabled->c_str()) != 0 ? 1 : 0);
        // Goes through SetUserLocked, so a login that is repeated in the file, or already loaded,
        // overwrites the earlier record.
        SetUserLocked(record);
    }

    // The built-in administrator is added only when nothing was loaded, for example when the file
    // is missing or its first record lacks Login or Enabled.
    if (m_accounts.empty()) {
        CAccountRecord administrator;
        CProperties& bag = administrator.GetProperties();
        bag.SetStringProperty("Name", kAdministratorLogin);
        bag.SetStringProperty("Password", InitialAdministratorDigest(m_installationFolder));
        bag.SetStringProperty("RealName", "Pellion Admin");
        bag.SetStringProperty("Description", "Pellion Admin");
        bag.SetStringProperty("Rights", kRightsFullAccessText);
        bag.SetBoolProperty("Enabled", 1);
        SetUserLocked(administrator);
    }
    return TRUE;
}

BOOL AccountStore::SaveAccounts()
{
    platform::CriticalSectionLock lock(m_lock);
    MakePrivate(m_fileName);
    // The whole section is deleted first, so accounts removed from the list lose their keys and
    // the numbering runs from 0 with no gaps.
    platform::DeleteProfileSection(m_fileName, kSection);
    for (std::size_t i = 0; i < m_accounts.size(); ++i) {
        const CProperties& bag = m_accounts[i].GetProperties();
        platform::WriteProfileValue(m_fileName, kSection, Key("Login", i), bag.GetStringValue("Name"));
        platform::WriteProfileValue(m_fileName, kSection, Key("Password", i), bag.GetStringValue("Password"));
        platform::WriteProfileValue(m_fileName, kSection, Key("Name", i), bag.GetStringValue("RealName"));
        platform::WriteProfileValue(m_fileName, kSection, Key("Description", i),
                                    bag.GetStringValue("Description"));
        platform::WriteProfileValue(m_fileName, kSection, Key("Rights", i), bag.GetStringValue("Rights"));
        platform::WriteProfileValue(m_fileName, kSection, Key("Enabled", i),
                                    std::to_string(bag.GetBoolValue("Enabled")));
    }
    platform::FlushProfile(m_fileName);
    return TRUE;
}

} // namespace service
