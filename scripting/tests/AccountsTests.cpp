// Accounts and user objects through VBScript: one-based access, password masks, digests stored on
// Commit, renames, removal, the form-input check and the access right to change accounts.
#include "ScriptingTree.h"
#include "platform/CallerContext.h"
#include "platform/Crypto.h"
#include "service/AccountPassword.h"

#include <cstdlib>

namespace {

// The fixture loads accounts with the admin password taken from PELLION_ADMIN_PASSWORD. The
// variable is set only around LoadAccounts, so no later step sees it.
class AccountsTest : public ScriptingTreeTest
{
protected:
    AccountsTest()
    {
        setenv("PELLION_ADMIN_PASSWORD", "first-secret", 1);
        m_tree.LoadAccounts();
        unsetenv("PELLION_ADMIN_PASSWORD");
    }

    std::string StoredDigest(const std::string& login)
    {
        CAccountRecord record;
        return m_tree.GetUser(login, record) ? record.GetProperties().GetStringValue("Password") : "<none>";
    }
    bool LogsIn(const std::string& login, const std::string& password)
    {
        // Only whether the login succeeds is checked; the rights output is ignored.
        LONG rights = -1;
        return m_tree.Authorize(login, password, rights);
    }
};

// Indexes are one-based and logins match case-sensitively. Index 0, count+1, -1 and "padmin" all
// fail to create the user object, and UserExists shows the same case rule by yielding "10".
TEST_F(AccountsTest, Users_OneBasedIndexOrLogin)
{
    const struct
    {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"Accounts.GetCount()", "1"},
        {"Accounts.GetItem(1).Name", "PAdmin"},
        {"Accounts.GetItem(\"PAdmin\").Rights", "Full access"},
        {"Accounts.GetItem(0).Name", "ERR: Couldn't create User object"},
        {"Accounts.GetItem(Accounts.GetCount() + 1).Name", "ERR: Couldn't create User object"},
        {"Accounts.GetItem(-1).Name", "ERR: Couldn't create User object"},
        {"Accounts.GetItem(\"padmin\").Name", "ERR: Couldn't create User object"},
        {"Accounts.GetItem(\"PAdmin\").Password", "**********"},
        {"Accounts.NewUser().Name & \"|\" & Accounts.NewUser().Password & \"|\" & Accounts.NewUser().Rights "
         "& \"|\" & "
         "Accounts.NewUser().Enabled",
         "NewUser||Read access|1"},
        {"Accounts.UserExists(\"PAdmin\") & Accounts.UserExists(\"padmin\")", "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.expected);
    }
}

// Writing the ten-asterisk mask back as the password leaves the stored digest untouched while
// other fields still commit. A real new password is hashed only once, even when Commit runs twice.
TEST_F(AccountsTest, Passwords_MaskKeepsTheDigestAndANewOneLogsIn)
{
    const std::string original = StoredDigest("PAdmin");
    ASSERT_TRUE(service::PasswordMatches("first-secret", original)) << original;

    EXPECT_EQ(Run(R"(
        Set u = Accounts.GetItem("PAdmin")
        u.Password = "**********"
        u.RealName = "Chief"
        u.Commit
        Out.Write u.Password
    )"),
              "**********");
    EXPECT_EQ(StoredDigest("PAdmin"), original);
    EXPECT_TRUE(LogsIn("PAdmin", "first-secret"));

    EXPECT_EQ(Run(R"(
        Set u = Accounts.GetItem("PAdmin")
        u.Password = "second secret"
        u.Commit
        u.Commit
    )"),
              "");
    EXPECT_TRUE(service::PasswordMatches("second secret", StoredDigest("PAdmin")));
    EXPECT_TRUE(LogsIn("PAdmin", "second secret"));
    EXPECT_FALSE(LogsIn("PAdmin", "first-secret"));
    EXPECT_EQ(Eval("Accounts.GetItem(1).RealName"), "Chief");
}

// Enabled keeps the value 5 it was given. Committing a renamed user adds a copy under the new
// login and keeps the old one, giving a count of 3 with both logins present. Remove deletes the
// renamed copy, and removing it again fails with the generic error text.
TEST_F(AccountsTest, Users_NewRenameAndRemove)
{
    EXPECT_EQ(Run(R"(
        Set u = Accounts.NewUser()
        u.Name = "operator"
        u.Password = "op-pass"
        u.Rights = "Read only"
        u.Enabled = 5
        u.Commit
        Out.Line Accounts.GetCount() & "|" & Accounts.GetItem(2).Rights & "|" & Accounts.GetItem(2).Enabled
        Set o = Accounts.GetItem("operator")
        o.Name = "viewer"
        o.Commit
        Out.Line Accounts.GetCount() & "|" & Accounts.UserExists("operator") & Accounts.UserExists("viewer")
        o.Remove
        Out.Line Accounts.GetCount() & "|" & Accounts.UserExists("viewer")
        On Error Resume Next
        o.Remove
        Out.Line Err.Description
    )"),
              "2|Read only|5\n"
              "3|11\n"
              "2|0\n"
              "Unspecified error\n");
    EXPECT_TRUE(LogsIn("operator", "op-pass"));
    // The renamed copy kept the stored digest: the clear-text password was hashed once.
    EXPECT_TRUE(service::PasswordMatches("op-pass", StoredDigest("operator")));
}

// StringValid returns empty text for a valid string. With a minimum of 0 a space is also allowed,
// and the refusal text then lists it. A multi-byte UTF-8 letter counts as a refused character.
TEST_F(AccountsTest, StringValid_Texts)
{
    const std::string alphanumeric =
        "String can only contain characters: 'A' to 'Z', 'a' to 'z', '0' to '9', '_' (underscore)";
    const struct
    {
        const char* arguments;
        std::string expected;
    } cases[] = {
        {R"("", 1, 20)", "Size must be between 1 and 20"},
        {R"("abcdef", 1, 5)", "Size must be between 1 and 5"},
        {R"("two words", 1, 20)", alphanumeric},
        {R"("two words", 0, 20)", ""},
        {R"("Under_score9", 1, 20)", ""},
        {R"("a-b", 0, 20)", alphanumeric + ", ' ' (space)"},
        {"\"caf\xC3\xA9\", 0, 20", alphanumeric + ", ' ' (space)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Eval(std::string("Accounts.StringValid(") + c.arguments + ")"), c.expected);
    }
}

// A read-only caller may still read accounts, but creating, committing and removing each report
// the access-denied text. The admin password still logs in afterwards.
TEST_F(AccountsTest, ReadOnlyCallers_CannotChangeAccounts)
{
    const std::string denied = "Access denied: this account may not change the configuration.";
    EXPECT_EQ(Eval("Accounts.GetItem(1).Name", platform::kRightsReadOnly), "PAdmin");
    EXPECT_EQ(Eval("Accounts.NewUser().Name", platform::kRightsReadOnly), "ERR: " + denied);
    EXPECT_EQ(Run(R"(
        Set u = Accounts.GetItem("PAdmin")
        u.Password = "taken over"
        On Error Resume Next
        u.Commit
        Out.Line Err.Description
        Err.Clear
        u.Remove
        Out.Write Err.Description
    )",
                  platform::kRightsReadOnly),
              denied + "\n" + denied);
    EXPECT_TRUE(LogsIn("PAdmin", "first-secret"));
}

} // namespace
