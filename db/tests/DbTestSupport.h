#pragma once

#include <string>

// Helpers for tests that need a database: a temporary folder, unixODBC pointed at this build's driver
// mapping, and the private MariaDB servers started by mariadb-test-server.sh.
namespace dbtest {

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Writes odbcinst.ini into a folder of this process and points unixODBC at it (once per process).
void UseTestOdbcDrivers();

// The connection string of a SQLite file database as the system writes it for the file kind.
std::string FileDatabaseConnectionString(const std::string& file);

// A private MariaDB server. Shared() is the one the test fixture started (PELLION_TEST_MARIADB_DIR);
// Private(dir) starts one of the test's own in dir with PELLION_TEST_MARIADB_SCRIPT.
class MariaDbServer
{
public:
    static bool Shared(MariaDbServer& out, std::string& error);
    static bool Private(const std::string& dir, MariaDbServer& out, std::string& error);

    // "DRIVER={MySQL ODBC 3.51 Driver};Server=127.0.0.1;Port=...;User=...;Password=...;" + database
    std::string ConnectionString(const std::string& database = "") const;
    // Runs the script's stop or start on a private server.
    bool Stop();
    bool Start();
    bool Remove();

private:
    bool Load(std::string& error);
    std::string m_dir;
    std::string m_port;
    std::string m_user;
    std::string m_password;
};

// Drops and recreates a database of that name on the server and runs the system's MySQL schema in it.
bool CreateMySqlSchema(const MariaDbServer& server, const std::string& database, std::string& error);

} // namespace dbtest
