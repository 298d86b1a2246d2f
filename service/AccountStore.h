#pragma once

// The console's user accounts: an ordered list of records with unique logins, read from the
// accounts file at start-up, written back at shut-down, and asked by the console whether a login
// and password are valid.
//
// Threads: Authorize runs on the console's worker threads, several at once, and so do the list
// operations of the account pages; loading and saving run on the service's main thread. m_lock
// guards the list for every operation; it is never held together with the tree lock.

#include "platform/CriticalSection.h"
#include "platform/Types.h"
#include "service/AccountRecord.h"

#include <string>
#include <vector>

namespace service {

class AccountStore
{
public:
    // accountsFile: the file the list is loaded from and saved to; installationFolder: where the
    // initial administrator password is kept.
    AccountStore(std::string accountsFile, std::string installationFolder);

    LONG GetUserCount();
    // 1 and a copy of the record, else 0.
    BOOL GetUser(LONG index, CAccountRecord& record);
    BOOL GetUser(const std::string& login, CAccountRecord& record);
    // Replaces the record with the same login, else appends a copy. Always 1.
    BOOL SetUser(const CAccountRecord& record);
    BOOL DelUser(const std::string& login);
    BOOL UserExists(const std::string& login);
    // 1 when the login exists, is enabled and the password's digest matches the stored one;
    // rights then 2 for "Full access", 1 for "Read only", else 0. An empty password never logs in.
    // The password is checked outside the lock (it is slow); a digest of the older form is replaced
    // by the current form on success.
    BOOL Authorize(const std::string& login, const std::string& password, LONG& rights);
    // The password generation of an account (changes whenever its password does); empty when the
    // account does not exist.
    std::string GetUserStamp(const std::string& login);
    // 1 while the account exists, is enabled and has the password generation stamp; rights then
    // its current rights.
    BOOL CheckUser(const std::string& login, const std::string& stamp, LONG& rights);

    // Appends the accounts of the file; adds the built-in administrator when the list stays empty.
    BOOL LoadAccounts();
    // Rewrites the file's section with exactly the current list, numbered from 0.
    BOOL SaveAccounts();

    const std::string& GetFileName() const { return m_fileName; }

private:
    // Index of the first record with that login, or -1. Call with m_lock held.
    int Find(const std::string& login) const;
    void SetUserLocked(const CAccountRecord& record);

    platform::CriticalSection m_lock;
    std::vector<CAccountRecord> m_accounts;
    std::string m_fileName;
    std::string m_installationFolder;
};

} // namespace service
