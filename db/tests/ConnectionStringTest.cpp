/*
 * Table-driven checks of connection-string adaptation, attribute splitting and joining, and the
 * rewrite of TOP n into LIMIT n.
 */
#include "db/ConnectionString.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectionString, AdaptsTheSystemsConnectionStrings)
{
    struct Case
    {
        const char* stored;
        db::Dialect dialect;
        const char* adapted;
        const char* file;
    };
    // Access-driver strings become SQLite: the ODBC; prefix is dropped, DBQ becomes Database with
    // backslashes turned into slashes, and options the string lacks are appended (the second case
    // keeps its Timeout=5). MySQL gains charset and timeouts, SQL Server's (local) becomes
    // localhost, and server targets have no file path.
    const Case cases[] = {
        {"ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=/opt/pellion\\DataBase\\VxHistory.mdb;UID=;PWD=;",
         db::Dialect::Sqlite,
         "DRIVER={Microsoft Access Driver "
         "(*.mdb)};Database=/opt/pellion/DataBase/VxHistory.mdb;Timeout=10000;"
         "JournalMode=WAL;SyncPragma=NORMAL;StepAPI=1;",
         "/opt/pellion/DataBase/VxHistory.mdb"},
        {"odbc;driver={Microsoft Access Driver (*.mdb)};dbq=/tmp/a b.mdb;Timeout=5;", db::Dialect::Sqlite,
         "DRIVER={Microsoft Access Driver (*.mdb)};Database=/tmp/a "
         "b.mdb;Timeout=5;JournalMode=WAL;SyncPragma=NORMAL;StepAPI=1;",
         "/tmp/a b.mdb"},
        {"Driver={MySQL ODBC 3.51 Driver};Server=db1;Database=PellionPro;User=root;Password=x;",
         db::Dialect::MySql,
         "Driver={MySQL ODBC 3.51 "
         "Driver};Server=db1;Database=PellionPro;User=root;Password=x;CHARSET=utf8mb4;READ_TIMEOUT=120;"
         "WRITE_TIMEOUT=120;",
         ""},
        {"ODBC;DRIVER={SQL Server};SERVER=(local);DATABASE=PellionPro;UID=sa;PWD=p;", db::Dialect::SqlServer,
         "DRIVER={SQL Server};SERVER=localhost;DATABASE=PellionPro;UID=sa;PWD=p;", ""},
        {"DRIVER={SQL Server};SERVER=db2;PWD={a;b}}c};", db::Dialect::SqlServer,
         "DRIVER={SQL Server};SERVER=db2;PWD={a;b}}c};", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        db::OdbcTarget target;
        std::string error;
        ASSERT_TRUE(db::AdaptConnectionString(c.stored, target, error)) << error;
        EXPECT_EQ(target.dialect, c.dialect);
        EXPECT_EQ(target.connectionString, c.adapted);
        EXPECT_EQ(target.filePath, c.file);
    }
}

TEST(ConnectionString, RefusesStringsWithoutDriverOrFile)
{
    // Each string lacks a usable driver or, for the file kind, a file path. Every refusal must
    // come with a message.
    const char* cases[] = {"", "ODBC;", "SERVER=x;UID=y;", "DRIVER={};",
                           "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=;UID=;PWD=;"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        db::OdbcTarget target;
        std::string error;
        EXPECT_FALSE(db::AdaptConnectionString(text, target, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(ConnectionString, SplitsBracedValues)
{
    // Empty segments and the key-less "junk" are dropped; "}}" inside braces is a literal brace; C
    // keeps its empty value; the unclosed "{open" runs to the end. Joining re-braces only B, whose
    // value needs it.
    auto attributes = db::SplitConnectionString("A=1;;B={x;y}}z};C=;junk;D={open");
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(attributes[1].key, "B");
    EXPECT_EQ(attributes[1].value, "x;y}z");
    EXPECT_EQ(attributes[2].value, "");
    EXPECT_EQ(attributes[3].value, "open");
    EXPECT_EQ(db::JoinConnectionString(attributes), "A=1;B={x;y}}z};C=;D=open;");
}

TEST(ConnectionString, TopBecomesLimitOnlyForFileDatabases)
{
    struct Case
    {
        db::Dialect dialect;
        const char* query;
        const char* adapted;
    };
    // Only Sqlite moves TOP n to a trailing LIMIT. The SELECT is uppercased and surrounding spaces
    // and the semicolon are trimmed. TOPIC is not the keyword, and a TOP without a number, an
    // existing LIMIT and the server dialects are all left as given.
    const Case cases[] = {
        {db::Dialect::Sqlite, "SELECT TOP 50 * FROM History ORDER BY history_event_id DESC",
         "SELECT * FROM History ORDER BY history_event_id DESC LIMIT 50"},
        {db::Dialect::Sqlite, "  select  top 5 a, b FROM SysLog WHERE severity=4 ORDER BY sdate DESC; ",
         "SELECT a, b FROM SysLog WHERE severity=4 ORDER BY sdate DESC LIMIT 5"},
        {db::Dialect::Sqlite, "SELECT * FROM SysLog ORDER BY sdate DESC LIMIT 50",
         "SELECT * FROM SysLog ORDER BY sdate DESC LIMIT 50"},
        {db::Dialect::Sqlite, "SELECT TOPIC FROM t", "SELECT TOPIC FROM t"},
        {db::Dialect::Sqlite, "SELECT TOP x FROM t", "SELECT TOP x FROM t"},
        {db::Dialect::SqlServer, "SELECT TOP 50 * FROM History", "SELECT TOP 50 * FROM History"},
        {db::Dialect::MySql, "SELECT TOP 50 * FROM History", "SELECT TOP 50 * FROM History"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(db::AdaptQuery(c.dialect, c.query), c.adapted);
    }
}

} // namespace
