#pragma once

#include "db/ConnectionString.h"

#include <string>
#include <vector>

namespace db {

class Connection;

// The name of the database the installer creates on a server.
inline constexpr const char* kServerDatabaseName = "PellionPro";

// The installer's script for a server dialect (SqlServer or MySql): create the database, use it, create
// Event_Log, History and SysLog, insert the welcome row, create ResponseTime. Empty for other dialects.
std::vector<std::string> ServerSchemaScript(Dialect dialect);

// The statements that create the tables (and their indexes) in a file database.
std::vector<std::string> FileDatabaseSchema();

// A file database gets its tables (and the welcome row) on first use, and tables from before sites
// get the site column; other dialects are left alone. False when a missing table could not be created.
bool EnsureTables(Connection& connection);

// The column naming the site (the service) that wrote a row, in all three tables. Tables created
// before it lack it; writers and viewers look before they use it.
inline constexpr const char* kSiteColumn = "site";
bool HasColumn(Connection& connection, const std::string& table, const std::string& column);
// Adds the site column to an existing table, in the dialect's words.
std::string AddSiteColumnStatement(Dialect dialect, const std::string& table);

} // namespace db
