// The database installer against a MariaDB server of its own (the installer's database name is
// fixed, so it must not share a server with other tests that create it).

#include "DbTestSupport.h"
#include "ToolTestSupport.h"
#include "db/Odbc.h"
#include "platform/DataProtection.h"
#include "platform/IniDocument.h"
#include "tools/dbinstaller/DbInstaller.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace dbinstaller;

namespace {

// Reads the first line of a file the private server left in its folder; a missing or empty file
// gives an empty string.
std::string Line(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Renders all rows as text, with values joined by commas and each row closed by a semicolon. Two
// rows of two columns give "a,b;c,d;", and no rows give "". A failed statement returns the
// connection's error in angle brackets, which then shows in the failed comparison.
std::string Query(db::Connection& connection, const std::string& sql)
{
    db::Statement statement(connection);
    std::string result;
    if (!statement.ExecuteDirect(sql))
        return "<" + connection.GetLastError() + ">";
    std::string value;
    bool isNull = false;
    while (statement.Fetch() == db::FetchResult::Row) {
        for (int column = 1; column <= statement.GetColumnCount(); ++column) {
            statement.GetText(column, value, isNull);
            result += value + (column == statement.GetColumnCount() ? ";" : ",");
        }
    }
    return result;
}

} // namespace

// Runs the installer four times against one private MariaDB server. The first run creates the
// database, the second finds it complete, the third restores a dropped table and a dropped column,
// and the last uses a wrong password and must change nothing.
TEST(MariaDbInstaller_, CreatesTheDatabaseAndWritesStringsTheServiceCanUse)
{
    dbtest::UseTestOdbcDrivers();
    toolstest::TestInstallation installation;
    const std::string dir = installation.Root() + "/mariadb";
    dbtest::MariaDbServer server;
    // Removed however the test ends: a server left running would hold whatever its starter held.
    struct Removal
    {
        dbtest::MariaDbServer& server;
        ~Removal() { server.Remove(); }
    } removal{server};
    std::string error;
    ASSERT_TRUE(dbtest::MariaDbServer::Private(dir, server, error)) << error;

    installation.RegisterService();
    installation.StartService();
    InstallerFields fields;
    fields.kind = DatabaseKind::MySql;
    // The user, password and port come from the files the private server wrote, so the installer
    // reaches only this test's server.
    fields.mySqlServer = "127.0.0.1";
    fields.mySqlUser = Line(dir + "/user");
    fields.mySqlPassword = fields.mySqlConfirm = Line(dir + "/password");
    fields.mySqlPort = Line(dir + "/port");
    toolstest::ScriptedDialog dialog;
    // The run uses default options, with no force or dry run. The single "Script run ok." message
    // means the database was created from scratch.
    EXPECT_EQ(RunInstaller(fields, dialog, OpenOdbcSession, toolstest::kFastWait), 0);
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{"Script run ok."}));
    EXPECT_EQ(installation.ServiceState(), platform::ServiceState::Running);

    // The stored strings, unprotected, reach the new tables.
    platform::IniDocument settings;
    settings.Parse(toolstest::ReadText(installation.File("Services.Ini")));
    // For each section, the unprotected DSN carries the port and opens a connection of its own.
    // That connection sees all four tables with the MyISAM engine, plus the one Event_Log row the
    // test expects after installation.
    for (const char* section : {"EventLogConsolidation", "History", "SysLogConsolidation"}) {
        SCOPED_TRACE(section);
        std::string dsn;
        ASSERT_TRUE(platform::Unprotect(*settings.Find(section, "DSN"), dsn));
        EXPECT_EQ(dsn, "Driver={MySQL ODBC 3.51 Driver};Server=127.0.0.1;Database=PellionPro;User=" +
                           fields.mySqlUser + ";Password=" + fields.mySqlPassword +
                           ";Port=" + fields.mySqlPort + ";");
        db::Connection connection;
        ASSERT_TRUE(connection.Open(dsn)) << connection.GetLastError();
        EXPECT_EQ(Query(connection, "SELECT table_name, engine FROM information_schema.tables WHERE "
                                    "table_schema='PellionPro' ORDER BY table_name"),
                  "Event_Log,MyISAM;History,MyISAM;ResponseTime,MyISAM;SysLog,MyISAM;");
        EXPECT_EQ(Query(connection, "SELECT computer, suser FROM Event_Log"), "localhost,PAdmin;");
    }

    // A second run finds the database and its tables there and uses them.
    toolstest::ScriptedDialog again;
    EXPECT_EQ(RunInstaller(fields, again, OpenOdbcSession, toolstest::kFastWait), 0);
    EXPECT_EQ(again.messages,
              (std::vector<std::string>{"Using existing database. Its tables are all there."}));
    EXPECT_EQ(installation.ServiceState(), platform::ServiceState::Running);

    // A table gone is created again, the rows of the others kept.
    {
        db::Connection connection;
        ASSERT_TRUE(connection.Open(server.ConnectionString("PellionPro"))) << connection.GetLastError();
        ASSERT_TRUE(connection.Execute("DROP TABLE SysLog")) << connection.GetLastError();
        // A table from before sites.
        ASSERT_TRUE(connection.Execute("ALTER TABLE History DROP COLUMN site")) << connection.GetLastError();
        ASSERT_TRUE(connection.Execute("INSERT INTO History (sdate, event_type, computer) VALUES "
                                       "('2026-01-01 00:00:00', 2, 'kept')"));
    }
    toolstest::ScriptedDialog repair;
    EXPECT_EQ(RunInstaller(fields, repair, OpenOdbcSession, toolstest::kFastWait), 0);
    EXPECT_EQ(repair.messages,
              (std::vector<std::string>{"Using existing database. Created the missing tables: SysLog. "
                                        "Added the site column to: History."}));
    {
        db::Connection connection;
        ASSERT_TRUE(connection.Open(server.ConnectionString("PellionPro")));
        EXPECT_EQ(Query(connection, "SELECT computer, COALESCE(site, 'none') FROM History"), "kept,none;");
        EXPECT_EQ(Query(connection, "SELECT COUNT(*) FROM SysLog"), "0;");
    }

    // A wrong password is the driver's refusal: nothing written, the service runs on.
    const std::string before = toolstest::ReadText(installation.File("Services.Ini"));
    fields.mySqlPassword = fields.mySqlConfirm = "wrong";
    toolstest::ScriptedDialog refused;
    EXPECT_EQ(RunInstaller(fields, refused, OpenOdbcSession, toolstest::kFastWait), 1);
    ASSERT_EQ(refused.messages.size(), 2u);
    EXPECT_NE(refused.messages[0].find("Access denied"), std::string::npos) << refused.messages[0];
    EXPECT_EQ(refused.messages[0].find('['), std::string::npos) << refused.messages[0];
    EXPECT_EQ(toolstest::ReadText(installation.File("Services.Ini")), before);
    EXPECT_EQ(installation.ServiceState(), platform::ServiceState::Running);
}

// The test relies on no SQL Server answering at 127.0.0.1. The first run fails with the connection
// caption and the address in its message, and Services.Ini is never created. With force, the same
// run returns 0 and writes the sections.
TEST(SqlServerInstaller_, AnUnreachableServerWritesNothingUnlessForced)
{
    dbtest::UseTestOdbcDrivers();
    toolstest::TestInstallation installation;
    installation.RegisterService();
    installation.StartService();
    InstallerFields fields;
    fields.kind = DatabaseKind::SqlServer;
    fields.sqlServer = "127.0.0.1";
    toolstest::ScriptedDialog dialog;
    EXPECT_EQ(RunInstaller(fields, dialog, OpenOdbcSession, toolstest::kFastWait), 1);
    ASSERT_FALSE(dialog.messages.empty());
    EXPECT_EQ(dialog.captions[0], "Error connecting to server");
    EXPECT_NE(dialog.messages[0].find("127.0.0.1"), std::string::npos) << dialog.messages[0];
    EXPECT_FALSE(std::filesystem::exists(installation.File("Services.Ini")));
    EXPECT_EQ(installation.ServiceState(), platform::ServiceState::Running);

    InstallerOptions forced;
    forced.force = true;
    toolstest::ScriptedDialog again;
    EXPECT_EQ(RunInstaller(fields, again, OpenOdbcSession, toolstest::kFastWait, forced), 0);
    EXPECT_NE(toolstest::ReadText(installation.File("Services.Ini")).find("[History]"), std::string::npos);
    EXPECT_EQ(installation.ServiceState(), platform::ServiceState::Running);
}
