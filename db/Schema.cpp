/*
 * Builds the table-creation statements for the server dialects and makes sure a SQLite file
 * database has its tables. SQL Server's script is fixed text, while MySQL's is generated from
 * column tables by MySqlCreateTable. File databases use FileTables, whose statements all carry IF
 * NOT EXISTS. EnsureTables walks FileTables in order: it creates missing tables, adds the site
 * column to older ones, and inserts the welcome row only when it created Event_Log itself.
 * Existence is looked up in sqlite_master, which is why EnsureTables leaves every other dialect
 * alone.
 */
#include "db/Schema.h"

#include "db/Odbc.h"

namespace db {

namespace {

// One column: its name, and the text written after the backquoted name in CREATE TABLE.
struct Column
{
    const char* name;
    const char* mySqlType; // type and default, as the installer writes them
};

// A table's name, its primary-key column and its columns in creation order. A null index means no
// second key.
struct MySqlTable
{
    const char* name;
    const char* key;
    std::vector<Column> columns;
    const char* index = nullptr; // a second key's columns, quoted
};

// Table names keep the letter case of the viewers' queries: on a server whose table names are
// case-sensitive, tables named in lower case would never be found by "SELECT ... FROM History".
const std::vector<MySqlTable>& MySqlTables()
{
    // Built once on the first call. The order here is the order in which ServerSchemaScript
    // creates the tables.
    static const std::vector<MySqlTable> tables{
        {"Event_Log",
         "event_log_id",
         {{"event_log_id", "int(11) NOT NULL auto_increment"},
          {"sdate", "datetime NOT NULL default '0000-00-00 00:00:00'"},
          {"event_log_type_id", "varchar(50) default NULL"},
          {"computer", "varchar(50) NOT NULL default ''"},
          {"event_type_id", "int(11) default NULL"},
          {"source", "varchar(100) NOT NULL default ''"},
          {"description", "text NOT NULL"},
          {"category", "varchar(50) NOT NULL default ''"},
          {"event_id", "int(11) default NULL"},
          {"suser", "varchar(100) NOT NULL default ''"},
          {"site", "varchar(50) default NULL"}}},
        {"History",
         "history_event_id",
         {{"history_event_id", "int(11) NOT NULL auto_increment"},
          {"sdate", "datetime NOT NULL default '0000-00-00 00:00:00'"},
          {"event_type", "int(11) default '0'"},
          {"computer", "varchar(50) default NULL"},
          {"source", "varchar(255) default NULL"},
          {"keywords", "varchar(255) default NULL"},
          {"description", "varchar(255) default NULL"},
          {"site", "varchar(50) default NULL"}}},
        {"SysLog",
         "id",
         {{"id", "int(11) NOT NULL auto_increment"},
          {"sdate", "datetime NOT NULL default '0000-00-00 00:00:00'"},
          {"severity", "varchar(50) default NULL"},
          {"facility", "varchar(50) default NULL"},
          {"source", "varchar(50) default NULL"},
          {"message", "text"},
          {"site", "varchar(50) default NULL"}}},
    };
    return tables;
}

// Response-time samples of the ping, TCP and web-page items. Charts read one item's samples by its
// key and minute, so those two are indexed; the names are compared as well, the key being a hash.
const MySqlTable kMySqlResponseTime{"ResponseTime",
                                    "response_time_id",
                                    {{"response_time_id", "int(11) NOT NULL auto_increment"},
                                     {"sdate", "datetime NOT NULL default '0000-00-00 00:00:00'"},
                                     {"computer", "varchar(50) default NULL"},
                                     {"monitor", "varchar(255) default NULL"},
                                     {"item", "varchar(255) default NULL"},
                                     {"item_key", "int(11) NOT NULL default '0'"},
                                     {"sminute", "int(11) NOT NULL default '0'"},
                                     {"microseconds", "int(11) NOT NULL default '0'"}},
                                    "`item_key`, `sminute`"};

// The SQL Server counterpart of kMySqlResponseTime, written out whole, with the item_key/sminute
// index declared inline.
const char* const kSqlServerResponseTime =
    "CREATE TABLE [ResponseTime] ([response_time_id] [int] IDENTITY (1, 1) NOT NULL, [sdate] [datetime] NOT NULL, "
    "[computer] [varchar] (50) NULL, [monitor] [varchar] (255) NULL, [item] [varchar] (255) NULL, [item_key] [int] "
    "NOT NULL, [sminute] [int] NOT NULL, [microseconds] [int] NOT NULL, PRIMARY KEY (response_time_id), INDEX "
    "[ResponseTime_item] ([item_key], [sminute])) ON [PRIMARY]";

// Every column is followed by ", ", so the primary-key clause needs no leading comma. For
// kMySqlResponseTime the text ends "PRIMARY KEY  (`response_time_id`), KEY `ResponseTime_index`
// (`item_key`, `sminute`)) ENGINE=MyISAM;".
std::string MySqlCreateTable(const MySqlTable& table)
{
    std::string sql = "CREATE TABLE `";
    sql += table.name;
    sql += "` (";
    for (const auto& column : table.columns) {
        sql += '`';
        sql += column.name;
        sql += "` ";
        sql += column.mySqlType;
        sql += ", ";
    }
    // MyISAM as the installer always chose; "TYPE=" is no longer accepted by the servers.
    sql += "PRIMARY KEY  (`";
    sql += table.key;
    sql += "`)";
    // The index is named after the table plus _index. Its column list is pasted in unchanged, so
    // it must already be backquoted.
    if (table.index) {
        sql += ", KEY `";
        sql += table.name;
        sql += "_index` (";
        sql += table.index;
        sql += ")";
    }
    sql += ") ENGINE=MyISAM;";
    return sql;
}

// Eight values, in order, for event_log_type_id, computer, event_type_id, source, description,
// category, event_id and suser. Each welcome INSERT puts sdate (and, for MySQL, the key) in front
// of them.
const char* const kWelcomeValues = "'Pellion Pro', 'localhost', 2, 'Pellion Pro', 'Welcome to Pellion Pro - "
                                   "Network Monitoring Solution', '0', 1, "
                                   "'PAdmin'";

// A table and the statements that make it: the CREATE TABLE first, then any index. EnsureTables
// runs them in this order.
struct FileTable
{
    const char* name;
    std::vector<const char*> statements;
};

const std::vector<FileTable>& FileTables()
{
    // Every table here already has the site column, so only files created before it need the ALTER
    // in EnsureTables. IF NOT EXISTS makes a rerun harmless.
    static const std::vector<FileTable> tables{
        {"Event_Log",
         {"CREATE TABLE IF NOT EXISTS Event_Log (event_log_id INTEGER PRIMARY KEY AUTOINCREMENT, sdate "
          "DATETIME NOT "
          "NULL, event_log_type_id VARCHAR(50), computer VARCHAR(50) NOT NULL DEFAULT '', event_type_id "
          "INTEGER, "
          "source VARCHAR(100) NOT NULL DEFAULT '', description VARCHAR(1024) NOT NULL DEFAULT '', category "
          "VARCHAR(50) NOT NULL DEFAULT '', event_id INTEGER, suser VARCHAR(100) NOT NULL DEFAULT '', site "
          "VARCHAR(50))",
          "CREATE INDEX IF NOT EXISTS Event_Log_sdate ON Event_Log (sdate)"}},
        {"History",
         {"CREATE TABLE IF NOT EXISTS History (history_event_id INTEGER PRIMARY KEY AUTOINCREMENT, sdate "
          "DATETIME "
          "NOT NULL, event_type INTEGER NOT NULL DEFAULT 0, computer VARCHAR(50), source VARCHAR(255), "
          "keywords "
          "VARCHAR(255), description VARCHAR(255), site VARCHAR(50))"}},
        {"SysLog",
         {"CREATE TABLE IF NOT EXISTS SysLog (id INTEGER PRIMARY KEY AUTOINCREMENT, sdate DATETIME NOT NULL, "
          "severity INTEGER, facility INTEGER, source VARCHAR(50), message VARCHAR(1024), site VARCHAR(50))",
          "CREATE INDEX IF NOT EXISTS SysLog_sdate ON SysLog (sdate)"}},
        {"ResponseTime",
         {"CREATE TABLE IF NOT EXISTS ResponseTime (response_time_id INTEGER PRIMARY KEY AUTOINCREMENT, sdate "
          "DATETIME NOT NULL, computer VARCHAR(50), monitor VARCHAR(255), item VARCHAR(255), item_key INTEGER NOT "
          "NULL, sminute INTEGER NOT NULL, microseconds INTEGER NOT NULL)",
          "CREATE INDEX IF NOT EXISTS ResponseTime_item ON ResponseTime (item_key, sminute)"}},
    };
    return tables;
}

// Works only on SQLite because it reads sqlite_master. A failed query counts as "absent", and the
// IF NOT EXISTS in the create statements then keeps the attempt to recreate the table harmless.
bool TableExists(Connection& connection, const char* name)
{
    Statement statement(connection);
    std::string sql = "SELECT name FROM sqlite_master WHERE type='table' AND name='";
    sql += name;
    sql += "'";
    // Fetch runs only after the query succeeded; getting a Row means a table of that name exists.
    return statement.ExecuteDirect(sql) && statement.Fetch() == FetchResult::Row;
}

} // namespace

// The first two statements always create and select the database, so callers can replace them by
// index to use another database name.
std::vector<std::string> ServerSchemaScript(Dialect dialect)
{
    switch (dialect) {
    // Fixed text. As in the MySQL branch, ResponseTime comes last, after the welcome row.
    case Dialect::SqlServer:
        return {
            "CREATE DATABASE [PellionPro]",
            "USE [PellionPro]",
            "CREATE TABLE [Event_Log] ([event_log_id] [int] IDENTITY (1, 1) NOT NULL, [sdate] [datetime] NOT "
            "NULL,\t[event_log_type_id] [varchar] (50) NULL, [computer] [varchar] (50) NOT NULL, "
            "[event_type_id] "
            "[int] NULL, [source] [varchar] (100) NOT NULL, [description] [varchar] (1024) NOT NULL, "
            "[category] "
            "[varchar] (50) NOT NULL, [event_id] [int] NULL,\t[suser] [varchar] (100) NOT NULL, [site] [varchar] (50) NULL PRIMARY KEY "
            "(event_log_id)) ON [PRIMARY]",
            "CREATE TABLE [History] ([history_event_id] [int] IDENTITY (1, 1) NOT NULL,\t[sdate] [datetime] "
            "NOT "
            "NULL, [event_type] [int] NOT NULL, [computer] [varchar] (50) NULL, [source] [varchar] (255) "
            "NULL, "
            "[keywords] [varchar] (255) NULL, [description] [varchar] (255) NULL, [site] [varchar] (50) NULL PRIMARY KEY "
            "(history_event_id)) ON "
            "[PRIMARY]",
            "CREATE TABLE [SysLog] ([id] [int] IDENTITY (1, 1) NOT NULL, [sdate] [datetime] NOT NULL, "
            "[severity] "
            "[int] NULL, [facility] [int] NULL,\t[source] [varchar] (50) NULL, [message] [varchar] (1024) "
            "NULL, [site] [varchar] (50) NULL "
            "PRIMARY KEY (id)) ON [PRIMARY]",
            std::string("INSERT INTO Event_Log (sdate, event_log_type_id, computer, event_type_id, source, "
                        "description, category, event_id, suser) VALUES ('2003-11-1 1:1:1', ") +
                kWelcomeValues + ")",
            kSqlServerResponseTime,
        };
    // Seven statements: the database and USE, the three tables from MySqlTables, the welcome row,
    // then ResponseTime. The welcome row passes NULL as the key so that auto_increment picks it.
    case Dialect::MySql: {
        std::vector<std::string> script{"CREATE DATABASE PellionPro", "USE PellionPro"};
        for (const auto& table : MySqlTables())
            script.push_back(MySqlCreateTable(table));
        // Columns named: the table has one more than the values (the site).
        script.push_back(
            std::string("INSERT INTO Event_Log (event_log_id, sdate, event_log_type_id, computer, "
                        "event_type_id, source, description, category, event_id, suser) VALUES "
                        "(NULL,'2003-11-1 1:1:1', ") +
            kWelcomeValues + ")");
        // After the welcome row, so the installer finds the first statements where it always did.
        script.push_back(MySqlCreateTable(kMySqlResponseTime));
        return script;
    }
    // File databases get no script here; FileDatabaseSchema and EnsureTables serve them.
    case Dialect::Sqlite:
    case Dialect::Unknown:
        return {};
    }
    // Reached only for a value outside the enum's named cases.
    return {};
}

// Flattens FileTables in order into seven statements: Event_Log and its sdate index, History,
// SysLog and its index, ResponseTime and its index.
std::vector<std::string> FileDatabaseSchema()
{
    std::vector<std::string> statements;
    for (const auto& table : FileTables())
        statements.insert(statements.end(), table.statements.begin(), table.statements.end());
    return statements;
}

// The WHERE 1=0 matches no rows, so success only shows that the column and table can be named. Any
// failure, including a missing table or a lost connection, reads as false.
bool HasColumn(Connection& connection, const std::string& table, const std::string& column)
{
    Statement statement(connection);
    return statement.ExecuteDirect("SELECT " + column + " FROM " + table + " WHERE 1=0");
}

// The server dialects quote the names. Sqlite and Unknown fall through to the plain form, e.g.
// "ALTER TABLE History ADD COLUMN site VARCHAR(50)".
std::string AddSiteColumnStatement(Dialect dialect, const std::string& table)
{
    switch (dialect) {
    case Dialect::SqlServer:
        return "ALTER TABLE [" + table + "] ADD [site] [varchar] (50) NULL";
    case Dialect::MySql:
        return "ALTER TABLE `" + table + "` ADD `site` varchar(50) default NULL";
    case Dialect::Sqlite:
    case Dialect::Unknown:
        break;
    }
    return "ALTER TABLE " + table + " ADD COLUMN site VARCHAR(50)";
}

// Needs an open connection. Statements stop at the first failure; tables already created stay, and
// a later call picks up where it stopped because existing tables are skipped.
bool EnsureTables(Connection& connection)
{
    if (connection.GetDialect() != Dialect::Sqlite)
        return true;
    bool createdEventLog = false;
    for (const auto& table : FileTables()) {
        // The table is fine if the column is already there, if the ALTER succeeds, or if the ALTER
        // fails but the column exists afterwards (another connection added it first). Only when
        // all three fail does EnsureTables return false.
        if (TableExists(connection, table.name)) {
            // A file from before sites: adding a column to a file database costs nothing.
            if (!HasColumn(connection, table.name, kSiteColumn) &&
                !connection.Execute(AddSiteColumnStatement(Dialect::Sqlite, table.name)) &&
                !HasColumn(connection, table.name, kSiteColumn))
                return false;
            continue;
        }
        for (const char* statement : table.statements) {
            if (!connection.Execute(statement))
                return false;
        }
        // Only an Event_Log created by this call leads to the welcome row; an existing Event_Log,
        // even an empty one, gets none.
        createdEventLog = createdEventLog || std::string_view(table.name) == "Event_Log";
    }
    if (!createdEventLog)
        return true;
    // A fresh database shows one row; guarded so that two first connections add it once.
    return connection.Execute(
        std::string("INSERT INTO Event_Log (sdate, event_log_type_id, computer, event_type_id, "
                    "source, description, category, event_id, suser) SELECT "
                    "'2003-11-01 01:01:01', ") +
        kWelcomeValues + " WHERE NOT EXISTS (SELECT 1 FROM Event_Log)");
}

} // namespace db
