/*
 * Tests drive ConfigUtility against a temporary installation whose service is registered and
 * started in SetUp, with a scripted dialog that records every message and question and supplies
 * answers. SetUp writes the two settings files with CRLF line ends, and Value parses the file text
 * afterwards to check single keys. Each test checks both what was written and the service's state,
 * so a change must leave files and the service consistent: refused changes keep the service
 * running, and accepted ones leave it stopped until Close. Backup, default-user and account tests
 * also check file permissions and the stored password digests.
 */
#include "ToolTestSupport.h"
#include "platform/Crypto.h"
#include "platform/IniDocument.h"
#include "platform/Registry.h"
#include "service/AccountPassword.h"
#include "tools/config/BackupTransform.h"
#include "tools/config/ConfigUtility.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace config;
using toolstest::ReadText;
using toolstest::WriteText;

namespace {

// "<missing>" lets an absent key be told apart from a key with an empty value.
std::string Value(const std::string& text, const char* section, const char* key)
{
    platform::IniDocument document;
    document.Parse(text);
    const std::string* value = document.Find(section, key);
    return value ? *value : "<missing>";
}

class ConfigUtilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The Monitors section is there so tests can check that a change to ConfigSite leaves the
        // rest of the file alone.
        WriteText(m_installation.File("PellionProService.ini"),
                  "[ConfigSite]\r\nConfigRoot=/opt/p/PellionConfigSite\r\nConfigPort=5005\r\n[Monitors]\r\n"
                  "Group0Name=Servers\r\n");
        WriteText(m_installation.File("Services.Ini"), "[EventLogConsolidation]\r\nEnabled=1\r\n[History]\r\n"
                                                       "Enabled=1\r\n[SysLogConsolidation]\r\nEnabled=0\r\n");
        m_service = m_installation.RegisterService();
        // Running at the start, so each test can see whether a change stopped the service and
        // whether Close started it again.
        m_installation.StartService();
    }

    ConfigUtility OpenUtility()
    {
        // kFastWait keeps service waits short. EXPECT rather than ASSERT, since a fatal assertion
        // cannot be used in a function that returns a value.
        ConfigUtility utility(m_dialog, toolstest::kFastWait);
        EXPECT_TRUE(utility.Open());
        return utility;
    }

    toolstest::TestInstallation m_installation;
    toolstest::ScriptedDialog m_dialog;
    std::unique_ptr<platform::Service> m_service;
};

} // namespace

TEST_F(ConfigUtilityTest, PortRangeIsCheckedBeforeAnythingStops)
{
    const struct
    {
        const char* port;
        bool accepted;
    } rows[] = {{"80", false}, {"1023", false}, {"65536", false}, {"50x", false},
                {"", false},   {"1024", true},  {"65535", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        // Restarted for every row so each starts from a running service, whatever the previous
        // row's Close left.
        m_installation.StartService();
        m_dialog.messages.clear();
        ConfigUtility utility = OpenUtility();
        EXPECT_EQ(utility.ApplySite(std::string(row.port), std::nullopt), row.accepted);
        const std::string text = ReadText(m_installation.File("PellionProService.ini"));
        if (row.accepted) {
            EXPECT_EQ(Value(text, "ConfigSite", "ConfigPort"), row.port);
            EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Stopped);
            // ReadSite reads the new value back from the file, so a later change sees what was
            // written.
            EXPECT_EQ(utility.ReadSite().port, std::stol(row.port));
        } else {
            ASSERT_EQ(m_dialog.messages.size(), 1u);
            EXPECT_EQ(m_dialog.messages[0],
                      "Please enter an integer between 1024 and 65535 (the port given was \"" +
                          std::string(row.port) + "\").");
            // A refused port leaves the service running, which shows the range check happens
            // before the stop.
            EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);
        }
        EXPECT_EQ(Value(text, "Monitors", "Group0Name"), "Servers") << "the rest of the file stays";
        // Close must start the service again after an accepted row and leave it running after a
        // refused one.
        utility.Close();
        EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);
    }
}

TEST_F(ConfigUtilityTest, DecliningTheStopChangesNothingAndClosingWithoutChangesKeepsTheService)
{
    const std::string before = ReadText(m_installation.File("Services.Ini"));
    ConfigUtility utility = OpenUtility();
    ServicesSettings settings = utility.ReadServices();
    EXPECT_TRUE(settings.history && settings.eventLog && !settings.sysLog);
    settings.history = false;
    // false answers the stop question with No, so ApplyServices returns false with the file byte
    // for byte as it was.
    m_dialog.answers = {false};
    EXPECT_FALSE(utility.ApplyServices(settings));
    EXPECT_EQ(ReadText(m_installation.File("Services.Ini")), before);
    EXPECT_TRUE(utility.ReadServices().history);
    // Exactly one question is asked, the stop question, before anything is written.
    EXPECT_EQ(m_dialog.questions, (std::vector<std::string>{tools::kStopQuestion}));
    utility.Close();
    // Nothing was stopped, so Close has nothing to start and the service is still running.
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);

    ConfigUtility second = OpenUtility();
    // The second utility reuses the settings with History off, while EventLog and SysLog keep
    // their read values 1 and 0.
    EXPECT_TRUE(second.ApplyServices(settings));
    const std::string after = ReadText(m_installation.File("Services.Ini"));
    EXPECT_EQ(Value(after, "History", "Enabled"), "0");
    EXPECT_EQ(Value(after, "EventLogConsolidation", "Enabled"), "1");
    EXPECT_EQ(Value(after, "SysLogConsolidation", "Enabled"), "0");
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Stopped)
        << "stopped until the utility closes";
    second.Close();
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);
}

TEST_F(ConfigUtilityTest, BackupsRestoreByteForByteAcrossInstallationsWithTheSameKey)
{
    const std::string original = ReadText(m_installation.File("PellionProService.ini"));
    const std::string backup = m_installation.Root() + "/settings";
    ConfigUtility utility = OpenUtility();
    ASSERT_TRUE(utility.SaveConfigurationBackup(backup));
    const std::string saved = ReadText(backup + ".rss");
    // The transform keeps the length. The section name cannot be found in the saved bytes, yet
    // transforming them again with the same key gives the original back.
    ASSERT_EQ(saved.size(), original.size());
    EXPECT_EQ(saved.find("ConfigSite"), std::string::npos);
    EXPECT_EQ(TransformBackup(saved, kDefaultBackupKey), original);
    struct stat info
    {
    };
    ASSERT_EQ(stat((backup + ".rss").c_str(), &info), 0);
    // The backup file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Another installation (another key file, same backup key) restores it exactly.
    toolstest::TestInstallation other;
    WriteText(other.File("PellionProService.ini"), "[ConfigSite]\r\nConfigPort=6000\r\n");
    toolstest::ScriptedDialog dialog;
    ConfigUtility elsewhere(dialog, toolstest::kFastWait);
    ASSERT_TRUE(elsewhere.Open());
    // The other installation starts with different content, so a byte-for-byte match shows the
    // restore replaced the whole file.
    ASSERT_TRUE(elsewhere.RestoreConfigurationBackup(backup + ".rss"));
    EXPECT_EQ(ReadText(other.File("PellionProService.ini")), original);

    // A backup that cannot be opened changes nothing, and says which file.
    EXPECT_FALSE(elsewhere.RestoreUsersBackup(other.Root() + "/none.sus"));
    ASSERT_EQ(dialog.messages.size(), 1u);
    EXPECT_NE(dialog.messages[0].find(other.Root() + "/none.sus: No such file"), std::string::npos)
        << dialog.messages[0];
    EXPECT_FALSE(std::filesystem::exists(other.File("Accounts.Ini")));
}

TEST_F(ConfigUtilityTest, RestoredAccountsAreReadableByTheirOwnerOnly)
{
    WriteText(m_installation.File("Accounts.Ini"), "[Accounts]\r\nLogin0=anna\r\n");
    const std::string backup = m_installation.Root() + "/users";
    ConfigUtility utility = OpenUtility();
    ASSERT_TRUE(utility.SaveUsersBackup(backup));
    std::filesystem::remove(m_installation.File("Accounts.Ini"));
    ASSERT_TRUE(utility.RestoreUsersBackup(backup + ".sus"));
    struct stat info
    {
    };
    ASSERT_EQ(stat(m_installation.File("Accounts.Ini").c_str(), &info), 0);
    // The restored accounts file is rewritten with owner-only permissions, 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ConfigUtilityTest, ABackupKeySettingReplacesTheBuiltInKey)
{
    // A key of exactly kBackupKeySize bytes from the registry replaces the built-in one, while
    // "short" falls back to kDefaultBackupKey.
    const std::string key(kBackupKeySize, 'k');
    ASSERT_TRUE(
        platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, platform::kPellionRegistryKey)
            .SetValue("BackupKey", key));
    EXPECT_EQ(BackupKey(), key);
    ASSERT_TRUE(
        platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, platform::kPellionRegistryKey)
            .SetValue("BackupKey", "short"));
    EXPECT_EQ(BackupKey(), kDefaultBackupKey);
    // Transforming twice with the same custom key gives the input back.
    EXPECT_EQ(TransformBackup(TransformBackup("abc\r\n\0x", key), key), "abc\r\n\0x");
}

TEST_F(ConfigUtilityTest, DefaultUserReplacesOnlyTheFirstAccount)
{
    WriteText(
        m_installation.File("Accounts.Ini"),
        "[Accounts]\r\nLogin0=boss\r\nPassword0=0123\r\nName0=Boss\r\nDescription0=x\r\nRights0=Read only\r\n"
        "Enabled0=0\r\nLogin1=ops\r\nPassword1=4567\r\nName1=Ops\r\nDescription1=y\r\nRights1=Full access\r\n"
        "Enabled1=1\r\n");
    // The installation's administrator password comes from this variable. It is unset right after
    // the call so later tests see none.
    setenv("PELLION_ADMIN_PASSWORD", "Chosen-At-Install", 1);
    ConfigUtility utility = OpenUtility();
    EXPECT_TRUE(utility.WriteDefaultUser());
    unsetenv("PELLION_ADMIN_PASSWORD");
    const std::string text = ReadText(m_installation.File("Accounts.Ini"));
    EXPECT_EQ(Value(text, "Accounts", "Login0"), "PAdmin");
    const std::string digest = Value(text, "Accounts", "Password0");
    // The digest verifies the chosen password, is not the legacy MD5 form and rejects a different
    // case, so the match is case-sensitive.
    EXPECT_TRUE(service::PasswordMatches("Chosen-At-Install", digest)) << digest;
    EXPECT_FALSE(service::IsLegacyDigest(digest)) << "the service's salted, slow form, not MD5";
    EXPECT_FALSE(service::PasswordMatches("chosen-at-install", digest));
    EXPECT_EQ(Value(text, "Accounts", "Name0"), "Pellion Admin");
    EXPECT_EQ(Value(text, "Accounts", "Rights0"), "Full access");
    EXPECT_EQ(Value(text, "Accounts", "Enabled0"), "1");
    // Account 1's login and digest are untouched: only index 0 is rewritten.
    EXPECT_EQ(Value(text, "Accounts", "Login1"), "ops");
    EXPECT_EQ(Value(text, "Accounts", "Password1"), "4567");
    // A password taken from the environment is never shown in a message.
    EXPECT_TRUE(m_dialog.messages.empty());
}

TEST_F(ConfigUtilityTest, WithoutAPasswordSettingOneIsMadeOnceAndKept)
{
    // Without the variable a password is generated, shown in exactly one message and saved to
    // initial-admin-password.
    unsetenv("PELLION_ADMIN_PASSWORD");
    ConfigUtility utility = OpenUtility();
    ASSERT_TRUE(utility.WriteDefaultUser());
    ASSERT_EQ(m_dialog.messages.size(), 1u);
    const std::string file = m_installation.File("initial-admin-password");
    std::string password = ReadText(file);
    ASSERT_FALSE(password.empty());
    // Drops the file's last character before comparing; the rest must appear in the message and
    // match the digest.
    password.pop_back();
    EXPECT_NE(m_dialog.messages[0].find(password), std::string::npos) << "shown once";
    struct stat info
    {
    };
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string digest = Value(ReadText(m_installation.File("Accounts.Ini")), "Accounts", "Password0");
    EXPECT_TRUE(service::PasswordMatches(password, digest)) << digest;
    EXPECT_FALSE(service::IsLegacyDigest(digest)) << digest;

    // A second call reuses the saved password: no new message and the same digest, since a
    // matching digest is kept as it is.
    ASSERT_TRUE(utility.WriteDefaultUser());
    EXPECT_EQ(m_dialog.messages.size(), 1u) << "the same password, not shown again";
    EXPECT_EQ(Value(ReadText(m_installation.File("Accounts.Ini")), "Accounts", "Password0"), digest)
        << "a digest of the same password is kept";

    // One written by an earlier version (MD5) is replaced.
    WriteText(m_installation.File("Accounts.Ini"),
              "[Accounts]\r\nLogin0=PAdmin\r\nPassword0=" + platform::Md5Hex(password) + "\r\n");
    // A Password0 in the legacy MD5 form is replaced with the slow salted form of the same
    // password.
    ASSERT_TRUE(utility.WriteDefaultUser());
    const std::string replaced =
        Value(ReadText(m_installation.File("Accounts.Ini")), "Accounts", "Password0");
    EXPECT_FALSE(service::IsLegacyDigest(replaced)) << replaced;
    EXPECT_TRUE(service::PasswordMatches(password, replaced));
}

TEST_F(ConfigUtilityTest, AccountChecksAndChanges)
{
    const struct
    {
        const char* name;
        AccountPage page;
        const char* message;
    } refused[] = {
        {"no backslash", {false, "root", "pw", "pw"}, "Invalid Account Name: Use DomainName\\UserName"},
        {"empty", {false, "", "pw", "pw"}, "Invalid Account Name: Use DomainName\\UserName"},
        {"no domain", {false, "\\root", "pw", "pw"}, "Invalid Account Name: Use DomainName\\UserName"},
        {"password case",
         {false, "WORKGROUP\\root", "Secret", "secret"},
         "Password was not corectly confirmed"},
        {"unknown user",
         {false, "WORKGROUP\\no-such-user-pellion", "pw", "pw"},
         "The account name is invalid or does not exist, or the password is invalid for the account name "
         "specified."},
    };
    ConfigUtility utility = OpenUtility();
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        m_dialog.messages.clear();
        // Each refused page gives exactly one message. The service's configuration stays
        // LocalSystem with manual start, as checked below.
        EXPECT_FALSE(utility.ApplyAccount(row.page));
        EXPECT_EQ(m_dialog.messages, (std::vector<std::string>{row.message}));
    }
    platform::ServiceConfig config;
    ASSERT_TRUE(m_service->QueryConfig(config));
    EXPECT_EQ(config.account, "LocalSystem");
    EXPECT_EQ(config.startType, platform::ServiceStartType::Manual);

    // Untouched password fields keep the stored password; the account and automatic start apply.
    AccountPage page{false, "WORKGROUP\\root", kPasswordPlaceholder, kPasswordPlaceholder};
    ASSERT_TRUE(utility.ApplyAccount(page)) << (m_dialog.messages.empty() ? "" : m_dialog.messages.back());
    ASSERT_TRUE(m_service->QueryConfig(config));
    EXPECT_EQ(config.account, "WORKGROUP\\root");
    EXPECT_EQ(config.startType, platform::ServiceStartType::Automatic);
    const AccountPage shown = utility.ReadAccount();
    EXPECT_FALSE(shown.localSystem);
    // ReadAccount shows the placeholder in place of the stored password.
    EXPECT_EQ(shown.password, kPasswordPlaceholder);

    // The local system account, with text left in the password fields.
    ASSERT_TRUE(utility.ApplyAccount({true, "ignored", "left", "over"}));
    ASSERT_TRUE(m_service->QueryConfig(config));
    EXPECT_EQ(config.account, "LocalSystem");
    EXPECT_TRUE(utility.ReadAccount().localSystem);

    // With the service database locked by another handle, ApplyAccount fails with the lock
    // message.
    auto lock = platform::ServiceManager::Open()->LockServiceDatabase();
    ASSERT_TRUE(lock);
    m_dialog.messages.clear();
    EXPECT_FALSE(utility.ApplyAccount(page));
    EXPECT_EQ(m_dialog.messages, (std::vector<std::string>{"Could not lock service database!"}));
}
