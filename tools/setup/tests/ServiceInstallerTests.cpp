/*
 * Tests InstallService against a fresh test installation that has a registered service, using a
 * dialog that records messages and summaries; also tests InitialAccountName against the
 * environment. The fixture's members are built in declaration order, so the service is registered
 * in the installation before each test body runs. Tests read the stored configuration back through
 * Config and the service state through the installation.
 */
#include "ToolTestSupport.h"
#include "platform/ComputerName.h"
#include "tools/setup/ServiceInstaller.h"

#include <gtest/gtest.h>

using namespace setup;

namespace {

class ServiceInstallerTest : public ::testing::Test
{
protected:
    // Reads the stored configuration back. A failed query is recorded as a test failure, but a
    // default config is still returned.
    platform::ServiceConfig Config()
    {
        platform::ServiceConfig config;
        EXPECT_TRUE(m_service->QueryConfig(config));
        return config;
    }

    toolstest::TestInstallation m_installation;
    toolstest::ScriptedDialog m_dialog;
    std::unique_ptr<platform::Service> m_service = m_installation.RegisterService();
};

} // namespace

TEST_F(ServiceInstallerTest, AccountChecksKeepTheDialogOpen)
{
    // Each row must fail with exactly one message, while the start type stays Manual and the
    // service stays stopped. The last row passes the name and password checks and fails only when
    // the account is resolved.
    const struct
    {
        AccountFields fields;
        const char* message;
    } rows[] = {
        {{false, "root", "", ""}, "Invalid Account Name: Use DomainName\\UserName"},
        {{false, "", "", ""}, "Invalid Account Name: Use DomainName\\UserName"},
        {{false, "\\root", "", ""}, "Invalid Account Name: Use DomainName\\UserName"},
        {{false, "WORKGROUP\\", "", ""}, "Invalid Account Name: Use DomainName\\UserName"},
        {{false, "WORKGROUP\\root", "Pass", "pass"}, "Password was not corectly confirmed"},
        {{false, "WORKGROUP\\no-such-user-pellion", "", ""},
         "The account name is invalid or does not exist, or the password is invalid for the account name "
         "specified. (WORKGROUP\\no-such-user-pellion)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fields.name);
        // Messages are cleared for each row, so each expectation covers only that row's call.
        m_dialog.messages.clear();
        EXPECT_FALSE(InstallService(row.fields, m_dialog));
        EXPECT_EQ(m_dialog.messages, (std::vector<std::string>{row.message}));
        EXPECT_EQ(Config().startType, platform::ServiceStartType::Manual) << "nothing changed";
        EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Stopped);
    }
}

TEST_F(ServiceInstallerTest, SetsTheAccountAndAutomaticStartAndStarts)
{
    ASSERT_TRUE(InstallService({false, "WORKGROUP\\root", "pw", "pw"}, m_dialog)) << m_dialog.messages[0];
    EXPECT_EQ(Config().account, "WORKGROUP\\root");
    EXPECT_EQ(Config().startType, platform::ServiceStartType::Automatic);
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);

    // Run again while the service runs: the account changes and takes effect at the next start;
    // that is a success, said so.
    EXPECT_TRUE(InstallService({true, "WORKGROUP\\root", "left", "over"}, m_dialog));
    // The second call sets localSystem, so the mismatched "left" and "over" passwords are never
    // compared and the account becomes LocalSystem.
    EXPECT_TRUE(m_dialog.messages.empty()) << m_dialog.messages[0];
    ASSERT_EQ(m_dialog.summaries.size(), 2u);
    EXPECT_NE(m_dialog.summaries[1].find("already running: the account takes effect at its next start"),
              std::string::npos);
    EXPECT_EQ(Config().account, "LocalSystem");
}

TEST_F(ServiceInstallerTest, AMissingServiceOrAHeldLockIsReported)
{
    {
        // While the lock is held, the call fails after the service has been opened. The lock is
        // released at the end of this block, before the service is deleted.
        auto lock = platform::ServiceManager::Open()->LockServiceDatabase();
        ASSERT_TRUE(lock);
        EXPECT_FALSE(InstallService({true, "", "", ""}, m_dialog));
    }
    ASSERT_TRUE(m_service->Delete());
    EXPECT_FALSE(InstallService({true, "", "", ""}, m_dialog));
    // Messages pile up across both calls, in call order.
    EXPECT_EQ(
        m_dialog.messages,
        (std::vector<std::string>{"Could not lock service database!",
                                  "Couldn't open service: Pellion Pro Service is not registered. Register it "
                                  "in the installation folder with: ./PellionProService /Service"}));
}

TEST(InitialAccount_, IsTheLoggedOnUserOnThisComputer)
{
    // A set SUDO_USER decides the user. Once it is removed the real user's name is used, so only
    // the computer-name prefix can be checked.
    setenv("SUDO_USER", "jdoe", 1);
    EXPECT_EQ(InitialAccountName(), platform::GetComputerName() + "\\jdoe");
    unsetenv("SUDO_USER");
    EXPECT_TRUE(InitialAccountName().starts_with(platform::GetComputerName() + "\\"));
}
