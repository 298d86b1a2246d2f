/*
 * Runs the server tests against the fixture's shared MariaDB: the server script creates four
 * MyISAM tables, rows round trip through the viewer queries in a separate database, and a wrong
 * password fails to connect with "Access denied". SetUp points unixODBC at the test drivers before
 * any connection opens.
 */
#include "DbTestSupport.h"
#include "RoundTrip.h"
#include "db/Schema.h"

#include <gtest/gtest.h>

namespace {

class MariaDbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dbtest::UseTestOdbcDrivers();
        std::string error;
        ASSERT_TRUE(dbtest::MariaDbServer::Shared(m_server, error)) << error;
    }

    dbtest::MariaDbServer m_server;
};

TEST_F(MariaDbTest, InstallerScriptCreatesTheTables)
{
    db::Connection connection;
    ASSERT_TRUE(connection.Open(m_server.ConnectionString())) << connection.GetLastError();
    EXPECT_EQ(connection.GetDialect(), db::Dialect::MySql);
    // Removes a database left by an earlier run so that the script's CREATE DATABASE succeeds.
    ASSERT_TRUE(connection.Execute("DROP DATABASE IF EXISTS PellionPro"));
    for (const auto& statement : db::ServerSchemaScript(db::Dialect::MySql))
        ASSERT_TRUE(connection.Execute(statement)) << statement << ": " << connection.GetLastError();

    db::Statement tables(connection);
    ASSERT_TRUE(tables.ExecuteDirect("SELECT table_name, engine FROM information_schema.tables WHERE "
                                     "table_schema='PellionPro' ORDER BY table_name"));
    std::string found;
    std::string name;
    bool isNull = false;
    while (tables.Fetch() == db::FetchResult::Row) {
        tables.GetText(1, name, isNull);
        found += name + ":";
        tables.GetText(2, name, isNull);
        found += name + " ";
    }
    // Sorted by table_name, so ResponseTime comes before SysLog. Each table must use the engine
    // MySqlCreateTable names.
    EXPECT_EQ(found, "Event_Log:MyISAM History:MyISAM ResponseTime:MyISAM SysLog:MyISAM ");
    EXPECT_TRUE(connection.Execute("DROP DATABASE PellionPro"));
}

TEST_F(MariaDbTest, RowsReadBackThroughTheViewerQueries)
{
    std::string error;
    ASSERT_TRUE(dbtest::CreateMySqlSchema(m_server, "pellion_db_test", error)) << error;
    db::Connection connection;
    ASSERT_TRUE(connection.Open(m_server.ConnectionString("pellion_db_test"))) << connection.GetLastError();
    dbtest::CheckRowsThroughViewerQueries(connection, false);
}

TEST_F(MariaDbTest, WrongPasswordIsAConnectionError)
{
    db::Connection connection;
    // A second Password attribute follows the right one; the expectation is that the later one is
    // used.
    EXPECT_FALSE(connection.Open(m_server.ConnectionString() + "Password=wrong;"));
    EXPECT_NE(connection.GetLastError().find("Access denied"), std::string::npos)
        << connection.GetLastError();
}

} // namespace
