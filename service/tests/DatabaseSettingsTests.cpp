/*
 * Tests CDatabaseSettings. It picks an ODBC driver from the fixed list made by
 * FillDatabaseDriverList, which supplies that driver's own keyword names and defaults. It also
 * reads and sets those keywords, and builds and parses connection strings. SetUp fills the list
 * before each test because SetDriver accepts only listed names. KeywordsOf gathers named keywords
 * into a map so that a driver's whole settings compare in one check.
 */
#include "service/DatabaseSettings.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using Keywords = std::map<std::string, std::string>;

class DatabaseSettingsTest : public testing::Test
{
protected:
    void SetUp() override { FillDatabaseDriverList(); }

    static Keywords KeywordsOf(const CDatabaseSettings& settings, const std::vector<std::string>& names)
    {
        Keywords values;
        for (const std::string& name : names) {
            std::string value;
            // The return value is ignored. A name the driver lacks leaves the fresh string empty,
            // so it compares as "".
            settings.GetKeyword(name, value);
            values[name] = value;
        }
        return values;
    }
};

const std::vector<std::string> kSqlServerKeys = {"DRIVER", "SERVER", "DATABASE", "UID", "PWD"};
const std::vector<std::string> kMySqlKeys = {"DRIVER", "Server", "Database", "User", "Password"};
const std::vector<std::string> kAccessKeys = {"DRIVER", "DBQ", "UID", "PWD"};

TEST_F(DatabaseSettingsTest, SetDriver_AcceptsOnlyTheExactListedNames)
{
    CDatabaseSettings settings;
    ASSERT_TRUE(settings.SetDriver("SQL Server"));
    EXPECT_EQ(KeywordsOf(settings, kSqlServerKeys), (Keywords{{"DRIVER", "SQL Server"},
                                                              {"SERVER", "localhost"},
                                                              {"DATABASE", "Pellion-Pro"},
                                                              {"UID", ""},
                                                              {"PWD", ""}}));
    std::string description;
    settings.GetProperties().GetPropertyDescription("SERVER", description);
    EXPECT_EQ(description, "SQL Server name");

    // A name that differs only in case is refused. It leaves only an empty DRIVER keyword, so the
    // previous driver's keywords can no longer be set.
    EXPECT_FALSE(settings.SetDriver("sql server"));
    EXPECT_EQ(settings.GetProperties().GetPropertyList(), "DRIVER");
    std::string value = "x";
    EXPECT_TRUE(settings.GetKeyword("DRIVER", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(settings.SetKeyword("SERVER", "db1"));
}

TEST_F(DatabaseSettingsTest, Keywords_AreTheDriversOwnNamesComparedExactly)
{
    CDatabaseSettings settings;
    settings.SetDriver("MySQL ODBC 3.51 Driver");
    EXPECT_TRUE(settings.SetKeyword("Server", "db1"));
    EXPECT_FALSE(settings.SetKeyword("SERVER", "db2"));
    EXPECT_FALSE(settings.SetKeyword("PWD", "x"));

    std::string value;
    // GetKeyword returns 0 when the keyword holds text and non-zero when it is empty or unknown.
    // For an unknown name it also clears the output.
    EXPECT_FALSE(settings.GetKeyword("Server", value)); // 0: it holds text
    EXPECT_EQ(value, "db1");
    EXPECT_TRUE(settings.GetKeyword("Password", value)); // non-zero: empty
    value = "stale";
    EXPECT_TRUE(settings.GetKeyword("Nonexistent", value));
    EXPECT_EQ(value, "");
}

TEST_F(DatabaseSettingsTest, Build_WritesEveryKeywordOfTheDriverWithItsPrefix)
{
    const struct
    {
        const char* driver;
        const char* expected;
    } rows[] = {
        {"SQL Server", "ODBC;DRIVER={SQL Server};SERVER=localhost;DATABASE=Pellion-Pro;UID=;PWD=;"},
        {"MySQL ODBC 3.51 Driver",
         "DRIVER={MySQL ODBC 3.51 Driver};Server=localhost;Database=PellionPro;User=root;Password=;"},
        {"Microsoft Access Driver (*.mdb)", "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=;UID=;PWD=;"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.driver);
        CDatabaseSettings settings;
        ASSERT_TRUE(settings.SetDriver(row.driver));
        // The MySQL string has no leading "ODBC;" while the others do. The driver name sits in
        // braces, and every keyword is written even when it is empty.
        EXPECT_EQ(settings.BuildConnectionString(), row.expected);
    }
}

TEST_F(DatabaseSettingsTest, Parse_ReadsDriverAndKeywordsOrFailsOnMalformedText)
{
    const struct
    {
        const char* text;
        BOOL result;
        std::vector<std::string> names;
        Keywords expected;
    } rows[] = {
        {"odbc;driver={SQL Server};server=db1;database=x;",
         TRUE,
         kSqlServerKeys,
         {{"DRIVER", "SQL Server"}, {"SERVER", "db1"}, {"DATABASE", "x"}, {"UID", ""}, {"PWD", ""}}},
        {"DRIVER={SQL Server};SERVER=db1;UID=sa;PWD=p w;",
         TRUE,
         kSqlServerKeys,
         {{"DRIVER", "SQL Server"},
          {"SERVER", "db1"},
          {"DATABASE", "Pellion-Pro"},
          {"UID", "sa"},
          {"PWD", "p w"}}},
        // Upper-case keys are not the MySQL driver's: parsing stops there, the defaults stay.
        {"DRIVER={MySQL ODBC 3.51 Driver};SERVER=db1;Database=x;",
         TRUE,
         kMySqlKeys,
         {{"DRIVER", "MySQL ODBC 3.51 Driver"},
          {"Server", "localhost"},
          {"Database", "PellionPro"},
          {"User", "root"},
          {"Password", ""}}},
        {"DRIVER={MySQL ODBC 3.51 Driver};Database=x;Unknown=1;User=u;",
         TRUE,
         kMySqlKeys,
         {{"DRIVER", "MySQL ODBC 3.51 Driver"},
          {"Server", "localhost"},
          {"Database", "x"},
          {"User", "root"},
          {"Password", ""}}},
        {"ODBC;DRIVER={Microsoft Access Driver (*.mdb)}",
         TRUE,
         kAccessKeys,
         {{"DRIVER", "Microsoft Access Driver (*.mdb)"}, {"DBQ", ""}, {"UID", ""}, {"PWD", ""}}},
        {"ODBC;DRIVER={Oracle};SERVER=x;", FALSE, {"DRIVER"}, {{"DRIVER", ""}}},
        {"ODBC;SERVER=x;DRIVER={SQL Server};", FALSE, {}, {}},
        {"DRIVER={SQL Server;SERVER=x;", FALSE, {}, {}},
        {"DRIVER={};", FALSE, {}, {}},
        {"DRIV", FALSE, {}, {}},
        {"", FALSE, {}, {}},
        {"DRIVER={SQL Server};SERVER;", FALSE, {}, {}},
        {"DRIVER={SQL Server};=x;", FALSE, {}, {}},
        {"DRIVER={SQL Server};SERVER=x", FALSE, {}, {}},
        {"DRIVER={SQL Server};PWD={unterminated;", FALSE, {}, {}},
    };
    // On success, lower-case keys still fill the SQL Server keywords, while for MySQL a key it
    // does not list ends the parse with TRUE and the later defaults stay. Failures: an unlisted
    // driver (DRIVER left empty), DRIVER not first, unclosed or empty braces, a key without "=" or
    // without a name, and no final ";".
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        CDatabaseSettings settings;
        EXPECT_EQ(settings.ParseConnectionString(row.text), row.result);
        EXPECT_EQ(KeywordsOf(settings, row.names), row.expected);
    }
}

TEST_F(DatabaseSettingsTest, BuildThenParse_GivesBackEveryValueEvenWithSeparatorsInIt)
{
    const struct
    {
        const char* driver;
        const char* key;
    } targets[] = {{"SQL Server", "PWD"},
                   {"MySQL ODBC 3.51 Driver", "Password"},
                   {"Microsoft Access Driver (*.mdb)", "DBQ"}};
    // Each value is empty or holds a separator or brace. The round trip must return it unchanged
    // whichever driver's keyword carries it.
    const char* values[] = {"plain", "", "semi;colon", "}brace", "{lead", "a}}b;c}", "{x}"};
    for (const auto& target : targets) {
        for (const char* value : values) {
            SCOPED_TRACE(std::string(target.driver) + " " + value);
            CDatabaseSettings written;
            written.SetDriver(target.driver);
            ASSERT_TRUE(written.SetKeyword(target.key, value));
            const std::string text = written.BuildConnectionString();

            CDatabaseSettings read;
            ASSERT_TRUE(read.ParseConnectionString(text));
            std::string back;
            read.GetKeyword(target.key, back);
            EXPECT_EQ(back, value);
            // Building again from the parsed settings gives identical text, so the builder and the
            // parser agree on quoting.
            EXPECT_EQ(read.BuildConnectionString(), text);
        }
    }
}

} // namespace
