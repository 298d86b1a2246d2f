/*
 * Tests the database layer against a file database that opens with the Sqlite dialect. Each test
 * opens a db::Connection on a file in a fresh temporary folder, usually runs db::EnsureTables, and
 * then drives db::Statement through direct execution, prepared inserts, fetches and text reads.
 * The fixture's Count helper turns a one-value query into an int. Between them, the tests check
 * table creation, the single welcome row, transactions, UTF-8 text, long values and error text.
 */
#include "DbTestSupport.h"
#include "RoundTrip.h"
#include "db/Schema.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

class SqliteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dbtest::UseTestOdbcDrivers();
        // gtest builds a new fixture for each test, so each test gets its own folder and file; the
        // first test expects Open to create this file.
        m_file = m_folder.Path() + "/DataBase/VxHistory.mdb";
    }

    // Reads the first row's first column as text and parses it. It returns -1 when the execute,
    // the fetch or the read fails, a value no COUNT can produce.
    int Count(db::Connection& connection, const std::string& sql)
    {
        db::Statement statement(connection);
        std::string text;
        bool isNull = false;
        if (!statement.ExecuteDirect(sql) || statement.Fetch() != db::FetchResult::Row ||
            !statement.GetText(1, text, isNull))
            return -1;
        return std::stoi(text);
    }

    dbtest::TempFolder m_folder;
    std::string m_file;
};

TEST_F(SqliteTest, FirstUseCreatesFolderTablesAndOneWelcomeRow)
{
    db::Connection first;
    ASSERT_TRUE(first.Open(dbtest::FileDatabaseConnectionString(m_file))) << first.GetLastError();
    EXPECT_EQ(first.GetDialect(), db::Dialect::Sqlite);
    EXPECT_TRUE(std::filesystem::exists(m_file));
    ASSERT_TRUE(db::EnsureTables(first)) << first.GetLastError();
    EXPECT_EQ(Count(first, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                           "('History','Event_Log','SysLog')"),
              3);
    // Nothing else inserts rows, so this row comes from EnsureTables; the second connection checks
    // that calling EnsureTables again on the existing file adds no second row.
    EXPECT_EQ(Count(first, "SELECT COUNT(*) FROM Event_Log WHERE description LIKE 'Welcome%'"), 1);

    db::Connection second;
    ASSERT_TRUE(second.Open(dbtest::FileDatabaseConnectionString(m_file))) << second.GetLastError();
    ASSERT_TRUE(db::EnsureTables(second));
    EXPECT_EQ(Count(second, "SELECT COUNT(*) FROM Event_Log"), 1);
}

TEST_F(SqliteTest, RowsReadBackThroughTheViewerQueries)
{
    db::Connection connection;
    ASSERT_TRUE(connection.Open(dbtest::FileDatabaseConnectionString(m_file))) << connection.GetLastError();
    ASSERT_TRUE(db::EnsureTables(connection)) << connection.GetLastError();
    dbtest::CheckRowsThroughViewerQueries(connection, true);
}

TEST_F(SqliteTest, TransactionsCommitOrRollBackAndTextStaysUtf8)
{
    db::Connection connection;
    ASSERT_TRUE(connection.Open(dbtest::FileDatabaseConnectionString(m_file)));
    ASSERT_TRUE(db::EnsureTables(connection));
    db::Statement insert(connection);
    ASSERT_TRUE(insert.Prepare("INSERT INTO History (sdate, event_type, description) VALUES (?,?,?)"));
    // Values bind in placeholder order: timestamp, event type, description. The description mixes
    // accented Latin, a dash and CJK characters, so any narrowing of UTF-8 shows up in the
    // read-back.
    db::Value kept[] = {db::Timestamp{2024, 1, 1, 0, 0, 0}, 2, std::string("Grüße – 東京")};
    db::Value dropped[] = {db::Timestamp{2024, 1, 1, 0, 0, 0}, 2, std::string("dropped")};

    // The rolled-back insert must leave no trace: the select below expects exactly one row, the
    // kept one, followed by FetchResult::End.
    ASSERT_TRUE(connection.BeginTransaction());
    ASSERT_TRUE(insert.Execute(dropped));
    ASSERT_TRUE(connection.Rollback());
    ASSERT_TRUE(connection.BeginTransaction());
    ASSERT_TRUE(insert.Execute(kept));
    ASSERT_TRUE(connection.Commit()) << connection.GetLastError();

    db::Statement select(connection);
    ASSERT_TRUE(select.ExecuteDirect("SELECT description FROM History"));
    ASSERT_EQ(select.Fetch(), db::FetchResult::Row);
    std::string text;
    // Starts true so that the check below proves GetText cleared it.
    bool isNull = true;
    ASSERT_TRUE(select.GetText(1, text, isNull));
    EXPECT_FALSE(isNull);
    EXPECT_EQ(text, "Grüße – 東京");
    EXPECT_EQ(select.Fetch(), db::FetchResult::End);
}

TEST_F(SqliteTest, LongValuesAreReadWhole)
{
    db::Connection connection;
    ASSERT_TRUE(connection.Open(dbtest::FileDatabaseConnectionString(m_file)));
    ASSERT_TRUE(connection.Execute("CREATE TABLE t (v TEXT)"));
    // 10000 'x' characters plus "end" gives 10003 characters; the tail shows whether the value was
    // cut at some fixed buffer size.
    std::string longText(10000, 'x');
    longText += "end";
    db::Statement insert(connection);
    ASSERT_TRUE(insert.Prepare("INSERT INTO t VALUES (?)"));
    db::Value row[] = {longText};
    ASSERT_TRUE(insert.Execute(row));
    db::Statement select(connection);
    ASSERT_TRUE(select.ExecuteDirect("SELECT v FROM t"));
    ASSERT_EQ(select.Fetch(), db::FetchResult::Row);
    std::string text;
    bool isNull = false;
    ASSERT_TRUE(select.GetText(1, text, isNull));
    EXPECT_EQ(text, longText);
}

TEST_F(SqliteTest, FailuresComeBackAsText)
{
    db::Connection connection;
    // A driver that cannot be found makes Open fail. The connection must then report itself closed
    // and refuse statements.
    EXPECT_FALSE(connection.Open("ODBC;DRIVER={No Such Driver};SERVER=x;"));
    EXPECT_NE(connection.GetLastError().find("Connection failed"), std::string::npos);
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_FALSE(connection.Execute("SELECT 1"));

    // The same object opens normally after a failed Open, and the error for a missing table must
    // carry the table's name.
    ASSERT_TRUE(connection.Open(dbtest::FileDatabaseConnectionString(m_file)));
    EXPECT_TRUE(connection.Ping());
    EXPECT_FALSE(connection.Execute("SELECT * FROM NoSuchTable"));
    EXPECT_NE(connection.GetLastError().find("NoSuchTable"), std::string::npos) << connection.GetLastError();
}

} // namespace
