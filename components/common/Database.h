#pragma once

#include "db/Odbc.h"
#include "platform/Clock.h"

#include <mutex>
#include <span>
#include <string>

namespace components {

// Opens a connection for a component: unixODBC is first pointed at the installation's odbcinst.ini
// (unless the environment names another), and a file database gets its tables on first use.
bool OpenDatabase(db::Connection& connection, const std::string& connectionString);

// Where a component's writer keeps the rows it could not store before the process ended: a file in
// the installation's DataBase folder; empty when the program runs outside an installation.
std::string SpoolFileFor(const std::string& name);

// The local calendar time of an instant, as rows store it.
db::Timestamp ToTimestamp(platform::TimePoint time);

// The query side of a component, used by the console's viewer objects: its own connection, kept
// between queries and checked before use; rows rendered as HTML without the table's key column and
// without the site column (the viewers filter by it and show no heading for it).
// Calls are serialised.
class QueryRunner
{
public:
    explicit QueryRunner(std::string keyColumn);

    bool Connect(const std::string& connectionString);
    bool Run(const std::string& connectionString, const std::string& sql, std::string& rows);
    // The values are bound to the query's ? marks: text from a page never becomes SQL.
    bool Run(const std::string& connectionString, const std::string& sql,
             std::span<const db::Value> parameters, std::string& rows);
    // False also when the database cannot be asked.
    bool HasColumn(const std::string& connectionString, const std::string& table, const std::string& column);

private:
    // Ping: ask an open connection whether the server still answers before using it.
    enum class Reuse
    {
        AsIs,
        Ping
    };
    bool ConnectLocked(const std::string& connectionString, Reuse reuse);

    const std::string m_keyColumn;
    std::mutex m_lock;
    db::Connection m_connection;
    std::string m_connectedWith;
};

} // namespace components
