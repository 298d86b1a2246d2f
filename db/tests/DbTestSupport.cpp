/*
 * Helpers for database tests: a self-removing temporary folder, a once-per-process driver mapping,
 * and MariaDB servers described by port, user and password files that the environment's script
 * writes into a folder. Shared reads the fixture's folder from the environment; Private starts a
 * server in its own folder first. Both load the three files before a connection string can be
 * built. CreateMySqlSchema reuses the server script under another database name.
 */
#include "DbTestSupport.h"

#include "db/Odbc.h"
#include "db/OdbcInst.h"
#include "db/Schema.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace dbtest {

namespace {

// Only the first line is read. A missing file or an empty first line gives false, which Load
// reports as the server not running.
bool ReadLine(const std::string& path, std::string& out)
{
    std::ifstream file(path);
    return static_cast<bool>(std::getline(file, out)) && !out.empty();
}

// The script path and the folder are single-quoted so that spaces survive the shell. The result is
// false when the variable is unset or the script exits nonzero.
bool RunScript(const std::string& command, const std::string& dir)
{
    const char* script = std::getenv("PELLION_TEST_MARIADB_SCRIPT");
    if (!script)
        return false;
    std::string line = std::string("'") + script + "' " + command + " '" + dir + "'";
    return std::system(line.c_str()) == 0;
}

} // namespace

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pellion-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder. On failure m_path stays empty,
    // which the destructor checks.
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ec);
}

void UseTestOdbcDrivers()
{
    static std::once_flag once;
    // The function-static folder outlives the lambda, so ODBCSYSINI keeps naming an existing file
    // for the whole process. Replace overrides any inherited setting.
    std::call_once(once, [] {
        static TempFolder folder;
        db::WriteOdbcInstIni(folder.Path());
        db::UseOdbcInstFolder(folder.Path(), db::ExistingSetting::Replace);
    });
}

std::string FileDatabaseConnectionString(const std::string& file)
{
    // The stored form, with its ODBC; prefix and empty UID/PWD, so that tests go through the same
    // adaptation as real strings.
    return "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + file + ";UID=;PWD=;";
}

bool MariaDbServer::Load(std::string& error)
{
    if (!ReadLine(m_dir + "/port", m_port) || !ReadLine(m_dir + "/user", m_user) ||
        !ReadLine(m_dir + "/password", m_password)) {
        error = "The MariaDB server for the tests is not running in " + m_dir;
        return false;
    }
    return true;
}

bool MariaDbServer::Shared(MariaDbServer& out, std::string& error)
{
    const char* dir = std::getenv("PELLION_TEST_MARIADB_DIR");
    if (!dir) {
        error = "PELLION_TEST_MARIADB_DIR is not set: run this test through ctest";
        return false;
    }
    out.m_dir = dir;
    return out.Load(error);
}

bool MariaDbServer::Private(const std::string& dir, MariaDbServer& out, std::string& error)
{
    out.m_dir = dir;
    if (!RunScript("start", dir)) {
        error = "Could not start a MariaDB server in " + dir + " (PELLION_TEST_MARIADB_SCRIPT)";
        return false;
    }
    return out.Load(error);
}

// Without a database no Database attribute is added and the connection has none selected, which
// the server script's CREATE and USE expect.
std::string MariaDbServer::ConnectionString(const std::string& database) const
{
    std::string text = "DRIVER={MySQL ODBC 3.51 Driver};Server=127.0.0.1;Port=" + m_port + ";User=" + m_user +
                       ";Password=" + m_password + ";";
    if (!database.empty())
        text += "Database=" + database + ";";
    return text;
}

bool MariaDbServer::Stop()
{
    return RunScript("stop", m_dir);
}

bool MariaDbServer::Start()
{
    return RunScript("start", m_dir);
}

bool MariaDbServer::Remove()
{
    return RunScript("remove", m_dir);
}

bool CreateMySqlSchema(const MariaDbServer& server, const std::string& database, std::string& error)
{
    db::Connection connection;
    if (!connection.Open(server.ConnectionString())) {
        error = connection.GetLastError();
        return false;
    }
    auto script = db::ServerSchemaScript(db::Dialect::MySql);
    // The first two statements create and select the installer's database; tests use their own.
    script[0] = "CREATE DATABASE " + database;
    script[1] = "USE " + database;
    // Dropping first keeps leftovers from an earlier run from making CREATE DATABASE fail.
    if (!connection.Execute("DROP DATABASE IF EXISTS " + database)) {
        error = connection.GetLastError();
        return false;
    }
    for (const auto& statement : script) {
        if (!connection.Execute(statement)) {
            error = statement + ": " + connection.GetLastError();
            return false;
        }
    }
    return true;
}

} // namespace dbtest
