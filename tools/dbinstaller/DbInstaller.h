#pragma once

// The database installer: where the history, event-log and syslog services keep their data (the
// embedded files of the installation, an SQL Server or a MySQL server), the database and its
// tables created on a server, and Services.Ini rewritten with the three protected connection
// strings, the service stopped meanwhile.
//
// Everything that can fail is done before the service is stopped: the fields, the server (an
// existing database PellionPro is used, its tables checked and the missing ones created). A server
// that cannot be reached writes nothing unless forced. Services.Ini keeps the keys it had besides
// Enabled and DSN (the event-log pairs), and is backed up with the other settings files first.

#include "tools/common/Dialog.h"
#include "tools/common/ServiceSupport.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dbinstaller {

enum class DatabaseKind
{
    Access,
    SqlServer,
    MySql,
};

struct InstallerFields
{
    DatabaseKind kind = DatabaseKind::Access;
    std::string sqlServer = "(local)";
    std::string sqlUser = "sa";
    std::string sqlPassword;
    std::string sqlConfirm;
    std::string mySqlServer = "localhost";
    std::string mySqlDriver = "MySQL ODBC 3.51 Driver";
    std::string mySqlUser = "root";
    std::string mySqlPassword;
    std::string mySqlConfirm;
    // Empty: the driver's default port. Added to the connection strings as "Port=".
    std::string mySqlPort;
};

struct InstallerOptions
{
    bool force = false;  // write the settings even when the server cannot be reached or prepared
    bool dryRun = false; // check everything, say what would be written, stop and write nothing
};

const char* HelpText(DatabaseKind kind);

// "&Preview Script": the server dialect's six statements, each followed by an empty line.
std::string PreviewText(DatabaseKind kind);

struct ConnectionStrings
{
    std::string eventLog;
    std::string history;
    std::string sysLog;
};

ConnectionStrings BuildConnectionStrings(const InstallerFields& fields, const std::string& installFolder);

// The message for the first field that is wrong, in the dialog's order; nullopt when all are fine.
std::optional<std::string> ValidateFields(const InstallerFields& fields);

// The whole Services.Ini with each connection string protected; FALSE when protection fails. The
// keys of the previous file's text other than Enabled and DSN stay, in their sections.
bool BuildSettingsText(const ConnectionStrings& strings, std::string& text, std::string& error,
                       const std::string& previous = {});

// One database connection, as the creation routines use it.
class DatabaseSession
{
public:
    virtual ~DatabaseSession() = default;
    virtual bool Open(const std::string& connectionString) = 0;
    virtual bool Execute(const std::string& statement) = 0;
    // The diagnostics of the last failure, as the driver reports them.
    virtual std::string LastError() const = 0;
};
using SessionFactory = std::function<std::unique_ptr<DatabaseSession>()>;

// Sessions over ODBC (unixODBC with the installation's driver mapping).
std::unique_ptr<DatabaseSession> OpenOdbcSession();

// The first diagnostic message worth showing (not the server's notes on a changed database or
// language), cut to the text after its last "]".
std::string FirstDiagnostic(const std::string& diagnostics);

enum class CreateResult
{
    Created,
    UsedExisting, // the database was there; its missing tables were created
    ConnectFailed,
    ScriptFailed,
};

// Each shows its outcome as the dialog does.
CreateResult CreateSqlServerDatabase(const InstallerFields& fields, DatabaseSession& session,
                                     tools::Dialog& dialog);
CreateResult CreateMySqlDatabase(const InstallerFields& fields, DatabaseSession& session,
                                 tools::Dialog& dialog);

// "&Next": validate, prepare the database, stop the service, write Services.Ini, start the
// service. The program's exit code.
int RunInstaller(const InstallerFields& fields, tools::Dialog& dialog,
                 const SessionFactory& sessions = OpenOdbcSession, const tools::ServiceWait& wait = {},
                 const InstallerOptions& options = {});

// The ODBC driver names the driver manager knows (the installation's odbcinst.ini).
std::vector<std::string> ListOdbcDrivers();

// "&Browse": the SQL Servers the driver manager can find; empty when none.
std::vector<std::string> BrowseSqlServers();

} // namespace dbinstaller
