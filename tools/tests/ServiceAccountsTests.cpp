// The configuration utility's accounts file as the service reads it: the "Default" administrator
// and a restored users backup must let the right people log in.

#include "ToolTestSupport.h"
#include "platform/Crypto.h"
#include "platform/Profile.h"
#include "service/AccountPassword.h"
#include "service/InitialAdministrator.h"
#include "service/MainThread.h"
#include "service/ServiceFiles.h"
#include "tools/config/ConfigUtility.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using toolstest::ReadText;
using toolstest::WriteText;

namespace {

// Builds an account record the way the service stores it. The password is held as an MD5 hex
// digest, RealName is the login plus " (real name)", and Enabled defaults to TRUE.
CAccountRecord Account(const std::string& login, const std::string& password, const std::string& rights,
                       BOOL enabled = TRUE)
{
    CAccountRecord record;
    CProperties& bag = record.GetProperties();
    bag.SetStringProperty("Name", login);
    bag.SetStringProperty("Password", platform::Md5Hex(password));
    bag.SetStringProperty("RealName", login + " (real name)");
    bag.SetStringProperty("Rights", rights);
    bag.SetBoolProperty("Enabled", enabled);
    return record;
}

// Clears PELLION_ADMIN_PASSWORD in both the constructor and the destructor, so a value from the
// environment or from an earlier test cannot decide the default administrator's password.
class ServiceAccountsTest : public testing::Test
{
protected:
    ServiceAccountsTest()
    {
        unsetenv("PELLION_ADMIN_PASSWORD");
        m_installation.RegisterService();
        m_installation.StartService();
    }
    ~ServiceAccountsTest() override { unsetenv("PELLION_ADMIN_PASSWORD"); }

    service::ServiceFiles Files() const { return service::ServiceFiles::InFolder(m_installation.Folder()); }
    std::string PasswordFile() const { return m_installation.File("initial-admin-password"); }

    // The service as it starts: the accounts read from the file.
    std::unique_ptr<CMainThread> StartedService() const
    {
        // LoadAccounts runs right after construction, so the returned object holds exactly what
        // the accounts file contains.
        auto tree = std::make_unique<CMainThread>(Files());
        tree->LoadAccounts();
        return tree;
    }
    // Rights of a successful log-in, nullopt when refused.
    static std::optional<LONG> LogIn(CMainThread& service, const std::string& login,
                                     const std::string& password)
    {
        // Authorize reports success through its return value and fills rights. In these tests,
        // "Full access" accounts give 2 and "Read only" accounts give 1.
        LONG rights = -1;
        if (!service.Authorize(login, password, rights))
            return std::nullopt;
        return rights;
    }

    // The service saved these accounts when it last stopped.
    void SaveAccounts(const std::vector<CAccountRecord>& accounts) const
    {
        // A new CMainThread that has not loaded accounts starts with none, so calling SetUser in
        // list order decides each account's position. The first account becomes account 0, the one
        // WriteDefaultUser replaces.
        CMainThread service(Files());
        for (const CAccountRecord& account : accounts)
            service.SetUser(account);
        ASSERT_TRUE(service.SaveAccounts());
    }

    toolstest::TestInstallation m_installation;
};

} // namespace

// The rows cover where the password comes from. The environment value wins over the file. From the
// file, only the first line is used, with CR, trailing blanks and later lines dropped. With
// neither source, a new password is made, shown once in a message and written to the file.
TEST_F(ServiceAccountsTest, TheDefaultAdministratorLogsInWithThePasswordOfTheInstallation)
{
    const struct
    {
        const char* name;
        const char* environment; // PELLION_ADMIN_PASSWORD, or none
        const char* file;        // what initial-admin-password holds, or none
        const char* password;    // the password that must log in; null: the one made at random
    } rows[] = {
        {"setting", "from the setting", "ignored\n", "from the setting"},
        {"kept file", nullptr, "kept one\n", "kept one"},
        {"kept file with CR LF", nullptr, "kept two\r\n", "kept two"},
        {"kept file with blanks after it", nullptr, "kept three  \n", "kept three"},
        {"kept file with a second line", nullptr, "kept four\nnote\n", "kept four"},
        {"nothing yet", nullptr, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row removes the file and sets or clears the environment, so no row inherits the
        // previous row's password source.
        std::filesystem::remove(PasswordFile());
        if (row.environment)
            setenv("PELLION_ADMIN_PASSWORD", row.environment, 1);
        else
            unsetenv("PELLION_ADMIN_PASSWORD");
        if (row.file)
            WriteText(PasswordFile(), row.file);
        // Two saved accounts, with a login other than PAdmin in place 0, show that Default
        // overwrites position 0 with PAdmin and keeps the rest, so the count stays 2.
        SaveAccounts({Account("someone", "old-admin", "Full access"), Account("bob", "bob-pw", "Read only")});

        toolstest::ScriptedDialog dialog;
        config::ConfigUtility utility(dialog, toolstest::kFastWait);
        ASSERT_TRUE(utility.Open());
        ASSERT_TRUE(utility.WriteDefaultUser());
        utility.Close();

        std::string password = row.password ? row.password : "";
        if (!row.password) {
            // Made now, shown once and kept where the service finds it.
            ASSERT_EQ(dialog.messages.size(), 1u);
            std::string kept = ReadText(PasswordFile());
            ASSERT_FALSE(kept.empty());
            // Only the file's first line is the password, the same part the service reads.
            password = kept.substr(0, kept.find('\n'));
            EXPECT_NE(dialog.messages[0].find(password), std::string::npos);
        }
        // A digest the service accepts for the installation's password.
        EXPECT_TRUE(service::PasswordMatches(
            password,
            platform::ReadProfileValue(Files().accountsFile, "Accounts", "Password0").value_or("")));

        auto service = StartedService();
        // 2 is the full-access rights value. The old password of account 0 no longer works under
        // either login.
        EXPECT_EQ(LogIn(*service, "PAdmin", password), 2);
        EXPECT_EQ(LogIn(*service, "PAdmin", "old-admin"), std::nullopt);
        EXPECT_EQ(LogIn(*service, "someone", "old-admin"), std::nullopt) << "account 0 is replaced";
        EXPECT_EQ(LogIn(*service, "bob", "bob-pw"), 1) << "the others stay";
        EXPECT_EQ(service->GetUserCount(), 2);
    }
}

// On a start with no accounts, the service creates PAdmin itself and writes its password to
// initial-admin-password. Default later finds PAdmin at position 2 rather than 0. It must restore
// that same password and drop the duplicate, so the count falls from 4 to 3.
TEST_F(ServiceAccountsTest, TheServicesOwnFirstAdministratorAndTheDefaultOneAgree)
{
    // First start without accounts: the service makes the administrator and keeps its password.
    ASSERT_FALSE(std::filesystem::exists(PasswordFile()));
    auto first = StartedService();
    ASSERT_TRUE(first->SaveAccounts());
    const std::string kept = ReadText(PasswordFile());
    const std::string password = kept.substr(0, kept.find('\n'));
    ASSERT_EQ(LogIn(*first, "PAdmin", password), 2);

    // The administrator lost the password: another account took place 0 and the administrator
    // was made again at the end. "Default" must give the installation's password back.
    SaveAccounts({Account("alice", "alice-pw", "Full access"), Account("bob", "bob-pw", "Read only"),
                  Account("PAdmin", "forgotten", "Full access"), Account("carol", "carol-pw", "Read only")});
    toolstest::ScriptedDialog dialog;
    config::ConfigUtility utility(dialog, toolstest::kFastWait);
    ASSERT_TRUE(utility.Open());
    ASSERT_TRUE(utility.WriteDefaultUser());
    utility.Close();
    EXPECT_TRUE(dialog.messages.empty()) << "no new password is made";

    auto service = StartedService();
    EXPECT_EQ(LogIn(*service, "PAdmin", password), 2);
    EXPECT_EQ(LogIn(*service, "PAdmin", "forgotten"), std::nullopt);
    EXPECT_EQ(LogIn(*service, "bob", "bob-pw"), 1);
    EXPECT_EQ(LogIn(*service, "carol", "carol-pw"), 1);
    EXPECT_EQ(service->GetUserCount(), 3);
}

// A users backup taken before the accounts change must bring back exactly the saved set. Accounts
// added since then disappear, changed passwords revert, the disabled account still cannot log in,
// and properties such as RealName return.
TEST_F(ServiceAccountsTest, ARestoredUsersBackupIsWhatTheServiceLogsInWith)
{
    SaveAccounts({Account("alice", "alice-pw", "Full access"), Account("bob", "bob-pw", "Read only"),
                  Account("off", "off-pw", "Full access", FALSE)});
    const std::string backup = m_installation.Root() + "/users";
    {
        toolstest::ScriptedDialog dialog;
        config::ConfigUtility utility(dialog, toolstest::kFastWait);
        ASSERT_TRUE(utility.Open());
        ASSERT_TRUE(utility.SaveUsersBackup(backup));
        utility.Close();
    }
    ASSERT_TRUE(std::filesystem::exists(backup + ".sus"));
    EXPECT_EQ(ReadText(backup + ".sus").find("alice"), std::string::npos) << "the backup is transformed";

    // Meanwhile the accounts changed.
    {
        // The service saves these changes itself, so the restore has to replace a file that
        // differs from the one backed up.
        auto service = StartedService();
        ASSERT_TRUE(service->DelUser("alice"));
        service->SetUser(Account("mallory", "mallory-pw", "Full access"));
        service->SetUser(Account("bob", "new-bob-pw", "Full access"));
        ASSERT_TRUE(service->SaveAccounts());
    }

    toolstest::ScriptedDialog dialog;
    config::ConfigUtility utility(dialog, toolstest::kFastWait);
    ASSERT_TRUE(utility.Open());
    ASSERT_TRUE(utility.RestoreUsersBackup(backup + ".sus"));
    utility.Close();
    EXPECT_TRUE(dialog.messages.empty()) << dialog.messages[0];

    auto service = StartedService();
    // Three accounts, as saved: the added one is gone, and the first account is back with full
    // rights (2).
    EXPECT_EQ(service->GetUserCount(), 3);
    EXPECT_EQ(LogIn(*service, "alice", "alice-pw"), 2);
    EXPECT_EQ(LogIn(*service, "bob", "bob-pw"), 1);
    EXPECT_EQ(LogIn(*service, "bob", "new-bob-pw"), std::nullopt);
    EXPECT_EQ(LogIn(*service, "mallory", "mallory-pw"), std::nullopt);
    EXPECT_EQ(LogIn(*service, "off", "off-pw"), std::nullopt) << "a disabled account stays disabled";
    CAccountRecord alice;
    ASSERT_TRUE(service->GetUser("alice", alice));
    EXPECT_EQ(alice.GetProperties().GetStringValue("RealName"), "alice (real name)");
}
