/*
 * Tests AccountStore: the initial administrator made on first start, logins checked against stored
 * digests, older digests upgraded, session stamps, and the numbered keys of the Accounts section
 * read and written. Each test has its own TempInstallation. MakeStore builds a fresh store on its
 * accounts file and folder, and Stored reads one saved key back from that file after SaveAccounts.
 * SetUp sets the administrator password variable so that first start is predictable; tests that
 * need the other case unset it.
 */
#include "fixtures/TempInstallation.h"
#include "platform/Crypto.h"
#include "service/AccountPassword.h"
#include "service/AccountStore.h"
#include "service/InitialAdministrator.h"
#include "service/ServiceAuthorization.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using service::AccountStore;

namespace {

class AccountStoreTest : public testing::Test
{
protected:
    // The variable supplies the first-start administrator password; TearDown removes it so it does
    // not carry into other tests.
    void SetUp() override { setenv(service::kAdminPasswordVariable, "first-start", 1); }
    void TearDown() override { unsetenv(service::kAdminPasswordVariable); }

    std::string Stored(const std::string& key) const
    {
        // An absent key reads as "<missing>", which the checks for Login1 and Login3 rely on.
        return TempInstallation::Stored(m_installation.Files().accountsFile, "Accounts", key);
    }
    AccountStore MakeStore() const
    {
        // Each call builds a new store on the same files, so a second store sees only what was
        // saved or left on disk.
        return AccountStore(m_installation.Files().accountsFile, m_installation.Folder());
    }

    TempInstallation m_installation;
};

TEST_F(AccountStoreTest, FirstStart_GivesTheAdministratorWithThePasswordFromTheSetting)
{
    AccountStore store = MakeStore();
    // The installation starts without an accounts file, so loading creates exactly the built-in
    // administrator.
    ASSERT_TRUE(store.LoadAccounts());
    ASSERT_EQ(store.GetUserCount(), 1);
    CAccountRecord admin;
    ASSERT_TRUE(store.GetUser(0, admin));
    EXPECT_EQ(admin.GetName(), "PAdmin");
    EXPECT_EQ(admin.GetProperties().GetStringValue("Rights"), "Full access");
    EXPECT_EQ(admin.GetProperties().GetStringValue("RealName"), "Pellion Admin");
    EXPECT_EQ(admin.GetProperties().GetBoolValue("Enabled"), 1);

    LONG rights = -1;
    EXPECT_TRUE(store.Authorize("PAdmin", "first-start", rights));
    // "Full access" gives rights 2. The login comparison is case-sensitive, so "padmin" is
    // refused.
    EXPECT_EQ(rights, 2);
    EXPECT_FALSE(store.Authorize("padmin", "first-start", rights));
    // When the password comes from the variable, no initial password file is written.
    EXPECT_FALSE(std::filesystem::exists(m_installation.Path("initial-admin-password")));

    ASSERT_TRUE(store.SaveAccounts());
    EXPECT_EQ(Stored("Login0"), "PAdmin");
    // The stored password is a salted digest with the expected prefix, never the plain text;
    // PasswordMatches checks it.
    EXPECT_TRUE(Stored("Password0").starts_with("$y$")) << "a salted slow digest: " << Stored("Password0");
    EXPECT_TRUE(service::PasswordMatches("first-start", Stored("Password0")));
    EXPECT_EQ(Stored("Rights0"), "Full access");
    EXPECT_EQ(Stored("Enabled0"), "1");
    // Only the administrator was written, so index 1 is absent.
    EXPECT_EQ(Stored("Login1"), "<missing>");
}

TEST_F(AccountStoreTest, FirstStart_WithoutTheSettingMakesOnePasswordAndShowsItOnce)
{
    // Without the variable, the store makes a password of at least 16 characters, prints it once,
    // and keeps it in the initial password file.
    unsetenv(service::kAdminPasswordVariable);
    const std::string kept = m_installation.Path("initial-admin-password");

    testing::internal::CaptureStdout();
    AccountStore first = MakeStore();
    first.LoadAccounts();
    const std::string shown = testing::internal::GetCapturedStdout();

    std::string password = m_installation.ReadFile(kept);
    ASSERT_FALSE(password.empty());
    // The line end is dropped so the password compares with what was printed and with what
    // Authorize expects.
    password.pop_back(); // the line end
    EXPECT_GE(password.size(), 16u);
    EXPECT_NE(shown.find(password), std::string::npos);
    struct stat info
    {
    };
    ASSERT_EQ(stat(kept.c_str(), &info), 0);
    // Only the owner can read or write the kept password file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    LONG rights = 0;
    EXPECT_TRUE(first.Authorize("PAdmin", password, rights));
    first.SaveAccounts();
    // The saved accounts file holds the digest, never the generated password.
    EXPECT_EQ(m_installation.ReadFile(m_installation.Files().accountsFile).find(password), std::string::npos);
    // The digests are readable by the service's account only.
    ASSERT_EQ(stat(m_installation.Files().accountsFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The account file lost: the same password again, not shown a second time.
    std::filesystem::remove(m_installation.Files().accountsFile);
    // The account file is gone but the kept password file remains, so the next load reuses that
    // password and prints nothing.
    testing::internal::CaptureStdout();
    AccountStore second = MakeStore();
    second.LoadAccounts();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(second.Authorize("PAdmin", password, rights));
}

TEST_F(AccountStoreTest, Authorize_ChecksLoginEnabledFlagPasswordAndRights)
{
    // These accounts use the older MD5 form, which Authorize still accepts.
    const std::string pw = platform::Md5Hex("pw");
    m_installation.WriteFile("Accounts.Ini", "[Accounts]\n"
                                             "Login0=full\nPassword0=" +
                                                 pw +
                                                 "\nRights0=Full access\nEnabled0=1\n"
                                                 "Login1=ro\nPassword1=" +
                                                 pw +
                                                 "\nRights1=Read only\nEnabled1=1\n"
                                                 "Login2=ra\nPassword2=" +
                                                 pw +
                                                 "\nRights2=Read access\nEnabled2=1\n"
                                                 "Login3=odd\nPassword3=" +
                                                 pw +
                                                 "\nRights3=full access\nEnabled3=7\n"
                                                 "Login4=off\nPassword4=" +
                                                 pw +
                                                 "\nRights4=Full access\nEnabled4=0\n"
                                                 "Login5=nopw\nPassword5=\nRights5=Full access\nEnabled5=1\n"
                                                 "Login6=emptypw\nPassword6=" +
                                                 platform::Md5Hex("") +
                                                 "\nRights6=Full access\nEnabled6=1\n");
    AccountStore store = MakeStore();
    store.LoadAccounts();
    // The checks go through the IAuthorizationObj interface as the console calls it; it returns 1
    // or 0 and fills in the rights.
    CServiceAuthorization authorization(store);
    IAuthorizationObj& console = authorization;

    struct Row
    {
        const char* login;
        const char* password;
        int accepted;
        int32_t rights;
    };
    // Rights follow the exact text: "Full access" gives 2, "Read only" 1, "Read access" 0, and
    // lower-case "full access" also 0. Enabled 7 counts as enabled. Refused cases: a wrong-case
    // password or login, a disabled account, an empty stored password, an empty password against
    // its digest, and an unknown user.
    const Row rows[] = {
        {"full", "pw", 1, 2}, {"ro", "pw", 1, 1},    {"ra", "pw", 1, 0},     {"odd", "pw", 1, 0},
        {"full", "PW", 0, 0}, {"FULL", "pw", 0, 0},  {"off", "pw", 0, 0},    {"nopw", "", 0, 0},
        {"nopw", "pw", 0, 0}, {"emptypw", "", 0, 0}, {"nobody", "pw", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.login) + " / " + row.password);
        int32_t rights = 0;
        EXPECT_EQ(console.AuthorizeUser(row.login, row.password, rights), row.accepted);
        // A refused login leaves rights at the 0 set before each call.
        EXPECT_EQ(rights, row.rights);
    }
}

TEST_F(AccountStoreTest, Passwords_OlderDigestsAreAcceptedAndReplacedAtTheNextLogin)
{
    m_installation.WriteFile("Accounts.Ini", "[Accounts]\nLogin0=old\nPassword0=" + platform::Md5Hex("pw") +
                                                 "\nRights0=Full access\nEnabled0=1\n");
    AccountStore store = MakeStore();
    store.LoadAccounts();
    LONG rights = 0;
    EXPECT_FALSE(store.Authorize("old", "wrong", rights));
    store.SaveAccounts();
    // A wrong password leaves the older digest untouched on disk.
    EXPECT_EQ(Stored("Password0"), platform::Md5Hex("pw")) << "a failed login changes nothing";

    ASSERT_TRUE(store.Authorize("old", "pw", rights));
    store.SaveAccounts();
    // A successful login with an older digest replaces it with the salted form, which the next
    // SaveAccounts writes.
    const std::string upgraded = Stored("Password0");
    EXPECT_TRUE(upgraded.starts_with("$y$")) << upgraded;
    EXPECT_TRUE(store.Authorize("old", "pw", rights)) << "the new form is accepted";
    EXPECT_FALSE(store.Authorize("old", "PW", rights));

    // Two digests of one password differ: each has its own salt.
    const std::string a = service::MakePasswordDigest("same");
    const std::string b = service::MakePasswordDigest("same");
    EXPECT_NE(a, b);
    EXPECT_TRUE(service::PasswordMatches("same", a) && service::PasswordMatches("same", b));
    // An empty string, or text not in digest form, never matches.
    EXPECT_FALSE(service::PasswordMatches("same", ""));
    EXPECT_FALSE(service::PasswordMatches("same", "plain-text-is-no-digest"));
}

TEST_F(AccountStoreTest, CheckUser_FollowsRightsEnabledFlagAndPassword)
{
    AccountStore store = MakeStore();
    store.LoadAccounts();
    // CheckUser accepts a stamp from GetUserStamp and reports the account's current rights each
    // time, so changes made by SetUser take effect at once.
    const std::string stamp = store.GetUserStamp("PAdmin");
    ASSERT_FALSE(stamp.empty());
    LONG rights = 0;
    EXPECT_TRUE(store.CheckUser("PAdmin", stamp, rights));
    EXPECT_EQ(rights, 2);

    CAccountRecord admin;
    ASSERT_TRUE(store.GetUser("PAdmin", admin));
    admin.GetProperties().SetStringProperty("Rights", "Read only");
    store.SetUser(admin);
    EXPECT_TRUE(store.CheckUser("PAdmin", stamp, rights));
    EXPECT_EQ(rights, 1) << "demoted at once";

    admin.GetProperties().SetBoolProperty("Enabled", 0);
    store.SetUser(admin);
    // A disabled account refuses its stamp.
    EXPECT_FALSE(store.CheckUser("PAdmin", stamp, rights));
    admin.GetProperties().SetBoolProperty("Enabled", 1);
    admin.GetProperties().SetStringProperty("Password", service::MakePasswordDigest("another"));
    store.SetUser(admin);
    EXPECT_FALSE(store.CheckUser("PAdmin", stamp, rights)) << "a new password ends the old sessions";
    // The stamp depends on the password, so a stamp taken after the change is accepted.
    EXPECT_TRUE(store.CheckUser("PAdmin", store.GetUserStamp("PAdmin"), rights));
    store.DelUser("PAdmin");
    EXPECT_FALSE(store.CheckUser("PAdmin", stamp, rights));
}

TEST_F(AccountStoreTest, Load_CollapsesDuplicatesAndStopsAtAGapOrAMissingEnabledKey)
{
    // Login2 repeats anna, and the later entry replaces the earlier one whole: anna gets Name2, no
    // Rights and Enabled 0. Index 3 is absent, so loading stops before dora.
    m_installation.WriteFile("Accounts.Ini",
                             "[Accounts]\n"
                             "Login0=anna\nPassword0=a\nName0=Anna A\nRights0=Read only\nEnabled0=1\n"
                             "Login1=bert\nPassword1=b\nEnabled1=5\n"
                             "Login2=anna\nPassword2=c\nName2=Anna C\nEnabled2=0\n"
                             "Login4=dora\nPassword4=d\nEnabled4=1\n");
    AccountStore store = MakeStore();
    store.LoadAccounts();
    ASSERT_EQ(store.GetUserCount(), 2);
    CAccountRecord anna;
    ASSERT_TRUE(store.GetUser("anna", anna));
    EXPECT_EQ(anna.GetProperties().GetStringValue("RealName"), "Anna C");
    EXPECT_EQ(anna.GetProperties().GetStringValue("Rights"), "");
    EXPECT_EQ(anna.GetProperties().GetBoolValue("Enabled"), 0);
    EXPECT_FALSE(store.UserExists("dora"));

    CAccountRecord bert;
    ASSERT_TRUE(store.GetUser(1, bert));
    // A non-zero Enabled value such as 5 is read back as 1.
    EXPECT_EQ(bert.GetProperties().GetBoolValue("Enabled"), 1);

    m_installation.WriteFile("Accounts.Ini", "[Accounts]\nLogin0=carl\nPassword0=c\nEnabled0=1\n"
                                             "Login1=dora\nPassword1=d\nRights1=Full access\n"
                                             "Login2=emil\nPassword2=e\nEnabled2=1\n");
    AccountStore other = MakeStore();
    other.LoadAccounts();
    // Login1 has no Enabled key, so loading stops after carl and emil is never read.
    EXPECT_EQ(other.GetUserCount(), 1);
    EXPECT_TRUE(other.UserExists("carl"));
}

TEST_F(AccountStoreTest, Save_WritesExactlyTheListRenumberedWithEnabledAsStored)
{
    m_installation.WriteFile("Accounts.Ini", "[Accounts]\n"
                                             "Login0=anna\nPassword0=a\nEnabled0=1\n"
                                             "Login1=bert\nPassword1=b\nEnabled1=1\n"
                                             "Login2=carl\nPassword2=c\nEnabled2=1\n");
    AccountStore store = MakeStore();
    store.LoadAccounts();

    CAccountRecord record;
    ASSERT_TRUE(store.GetUser("carl", record));
    // Enabled 5 is written as stored when saved, although loading reads it back as 1.
    record.GetProperties().SetBoolProperty("Enabled", 5);
    record.GetProperties().SetStringProperty("Description", "changed");
    EXPECT_TRUE(store.SetUser(record));
    EXPECT_TRUE(store.DelUser("anna"));
    // Deleting a user who is already gone returns false.
    EXPECT_FALSE(store.DelUser("anna"));
    CAccountRecord fresh;
    // A default record is added as a new account; it is saved as "NewUser" with "Read access"
    // rights.
    EXPECT_TRUE(store.SetUser(fresh));
    ASSERT_EQ(store.GetUserCount(), 3);
    EXPECT_FALSE(store.GetUser(3, record));
    // Indexes outside 0 to count minus 1 fail.
    EXPECT_FALSE(store.GetUser(-1, record));

    store.SaveAccounts();
    // The save renumbers from 0 without gaps: with anna deleted, bert moves to index 0.
    EXPECT_EQ(Stored("Login0"), "bert");
    EXPECT_EQ(Stored("Login1"), "carl");
    EXPECT_EQ(Stored("Description1"), "changed");
    EXPECT_EQ(Stored("Enabled1"), "5");
    EXPECT_EQ(Stored("Login2"), "NewUser");
    EXPECT_EQ(Stored("Rights2"), "Read access");
    EXPECT_EQ(Stored("Login3"), "<missing>");
    // A file an older version left readable to everyone is made private by the save.
    struct stat info
    {
    };
    ASSERT_EQ(stat(m_installation.Files().accountsFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);

    AccountStore reloaded = MakeStore();
    reloaded.LoadAccounts();
    ASSERT_TRUE(reloaded.GetUser("carl", record));
    // Reloading turns the stored 5 back into 1.
    EXPECT_EQ(record.GetProperties().GetBoolValue("Enabled"), 1);
}

} // namespace
