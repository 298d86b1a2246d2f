/*
 * Opens database connections for components and runs the console viewers' queries against them.
 * OpenDatabase first points unixODBC at the installation's odbcinst.ini, once per process, then
 * opens the connection and makes sure the tables exist. SpoolFileFor and ToTimestamp derive a
 * spool path and a row timestamp. QueryRunner keeps one connection under its mutex. ConnectLocked
 * reuses that connection while the connection string is unchanged, and Run retries once on a fresh
 * connection when the server no longer answers.
 */
#include "common/Database.h"

#include "db/HtmlRows.h"
#include "db/OdbcInst.h"
#include "db/Schema.h"
#include "platform/LocalTime.h"
#include "platform/ProgramPath.h"
#include "platform/Trace.h"

#include <filesystem>

namespace components {

namespace {

void PointOdbcAtInstallation()
{
    // call_once runs the folder check and the ODBC setup at most once, even when several threads
    // open connections at the same moment.
    static std::once_flag once;
    std::call_once(once, [] {
        // The service runs from the installation folder, where odbcinst.ini names the drivers.
        std::string folder = platform::GetProgramFolder();
        std::error_code ec;
        if (!folder.empty() && std::filesystem::exists(folder + "/odbcinst.ini", ec))
            db::UseOdbcInstFolder(folder, db::ExistingSetting::Keep);
    });
}

} // namespace

bool OpenDatabase(db::Connection& connection, const std::string& connectionString)
{
    PointOdbcAtInstallation();
    if (!connection.Open(connectionString))
        return false;
    // The connection is closed on failure, so a caller never holds an open connection whose tables
    // are missing.
    if (!db::EnsureTables(connection)) {
        connection.Close();
        return false;
    }
    return true;
}

std::string SpoolFileFor(const std::string& name)
{
    // An installation has odbcinst.ini beside the program (see PointOdbcAtInstallation).
    const std::string folder = platform::GetProgramFolder();
    std::error_code ec;
    // With no odbcinst.ini beside the program the result is empty; otherwise a folder "/srv/app"
    // and name "Log" give "/srv/app/DataBase/Log.spool".
    if (folder.empty() || !std::filesystem::exists(folder + "/odbcinst.ini", ec))
        return {};
    return folder + "/DataBase/" + name + ".spool";
}

db::Timestamp ToTimestamp(platform::TimePoint time)
{
    platform::SystemTime t = platform::ToLocalSystemTime(time);
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

QueryRunner::QueryRunner(std::string keyColumn) : m_keyColumn(std::move(keyColumn)) {}

bool QueryRunner::ConnectLocked(const std::string& connectionString, Reuse reuse)
{
    if (connectionString.empty())
        return false;
    // Reuse::AsIs skips the round trip to the server; Run relies on its retry instead.
    if (m_connection.IsOpen() && m_connectedWith == connectionString &&
        (reuse == Reuse::AsIs || m_connection.Ping()))
        return true;
    // The string is cleared first, so a failed open can never match it and the next call opens
    // again.
    m_connectedWith.clear();
    if (!OpenDatabase(m_connection, connectionString)) {
        platform::Trace("viewer connection failed: %s", m_connection.GetLastError().c_str());
        return false;
    }
    m_connectedWith = connectionString;
    return true;
}

bool QueryRunner::Connect(const std::string& connectionString)
{
    std::lock_guard lock(m_lock);
    return ConnectLocked(connectionString, Reuse::Ping);
}

bool QueryRunner::Run(const std::string& connectionString, const std::string& sql, std::string& rows)
{
    return Run(connectionString, sql, {}, rows);
}

bool QueryRunner::HasColumn(const std::string& connectionString, const std::string& table,
                            const std::string& column)
{
    std::lock_guard lock(m_lock);
    return ConnectLocked(connectionString, Reuse::Ping) && db::HasColumn(m_connection, table, column);
}

bool QueryRunner::Run(const std::string& connectionString, const std::string& sql,
                      std::span<const db::Value> parameters, std::string& rows)
{
    std::lock_guard lock(m_lock);
    // A connection the server dropped since the last query is found by the first attempt; one retry
    // on a fresh connection tells it from a query that fails.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ConnectLocked(connectionString, Reuse::AsIs))
            return false;
        db::Statement statement(m_connection);
        std::string text;
        const bool executed = parameters.empty() ? statement.ExecuteDirect(sql)
                                                 : statement.Prepare(sql) && statement.Execute(parameters);
        // The rows are built in a separate string, so the caller's rows change only when the query
        // succeeds.
        if (executed && db::AppendRowsAsHtml(statement, {m_keyColumn, db::kSiteColumn}, text)) {
            rows = std::move(text);
            return true;
        }
        platform::Trace("viewer query failed: %s", m_connection.GetLastError().c_str());
        // A server that still answers means the query itself failed, so there is no retry.
        // Otherwise Close makes the next attempt reopen the connection and run the query again.
        if (m_connection.Ping())
            return false;
        m_connection.Close();
    }
    return false;
}

} // namespace components
