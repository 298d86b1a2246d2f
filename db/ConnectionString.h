#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace db {

enum class Dialect
{
    SqlServer,
    MySql,
    Sqlite,
    Unknown,
};

// The driver names the system's connection strings carry.
inline constexpr std::string_view kAccessDriver = "Microsoft Access Driver (*.mdb)";
inline constexpr std::string_view kMySqlDriver = "MySQL ODBC 3.51 Driver";
inline constexpr std::string_view kSqlServerDriver = "SQL Server";

struct ConnectionAttribute
{
    std::string key;
    std::string value;
};

// "KEY=value;KEY={va;lue};" into its pairs, in order. Braces around a value are removed ("}}" inside
// braces stands for "}"). Empty segments are skipped.
std::vector<ConnectionAttribute> SplitConnectionString(std::string_view text);
// The reverse; values that need it are braced.
std::string JoinConnectionString(const std::vector<ConnectionAttribute>& attributes);

Dialect DialectOfDriver(std::string_view driverName);

struct OdbcTarget
{
    std::string connectionString; // what unixODBC receives
    Dialect dialect = Dialect::Unknown;
    std::string filePath; // the database file of a file database, else empty
};

// Turns a connection string as the system stores it into one the installed drivers accept: a leading
// "ODBC;" is dropped, the file-database kind gets its file path in the form the SQLite driver expects,
// the MySQL kind talks UTF-8. False (and error set) when the text names no driver or no file.
bool AdaptConnectionString(std::string_view text, OdbcTarget& out, std::string& error);

// The viewers write "SELECT TOP n ..."; SQLite knows only "... LIMIT n". Other dialects keep the text.
std::string AdaptQuery(Dialect dialect, std::string_view sql);

} // namespace db
