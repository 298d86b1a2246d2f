/*
 * Configures where three logging services store their data and rewrites their settings file to
 * match. RunInstaller drives the flow: ValidateFields and BuildConnectionStrings turn the dialog's
 * fields into three connection strings, and BuildSettingsText protects them into the new file
 * text. For a server kind, CreateSqlServerDatabase or CreateMySqlDatabase open a DatabaseSession
 * from the factory and hand it to PrepareDatabase, which creates or checks the database and its
 * tables. Only after all of that is the service stopped, the settings files backed up, the file
 * written and the service started again. ListOdbcDrivers and BrowseSqlServers query the ODBC
 * driver manager directly, for the dialog and for error hints.
 */
#include "tools/dbinstaller/DbInstaller.h"

#include "db/ConnectionString.h"
#include "db/Odbc.h"
#include "db/OdbcInst.h"
#include "db/Schema.h"
#include "platform/AtomicFile.h"
#include "platform/DataProtection.h"
#include "platform/IniDocument.h"
#include "platform/TextCase.h"
#include "tools/common/SettingsFiles.h"

#include <cctype>
#include <cerrno>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

namespace dbinstaller {

namespace {

// Connection strings carry no escaping: these characters would end a value or the driver name.
bool HasSeparator(const std::string& value)
{
    return value.find_first_of(";{}") != std::string::npos;
}

// One dialog field to check: a pointer to the member of InstallerFields, the message shown when it
// is empty, and the label used when it holds a separator character.
struct FieldCheck
{
    const std::string InstallerFields::*field;
    const char* emptyMessage; // nullptr: may be empty
    const char* label;
};

const FieldCheck kSqlServerChecks[] = {
    {&InstallerFields::sqlServer, "Please enter the MS SQL Server name!", "MS SQL Server name"},
    {&InstallerFields::sqlUser, "Please enter the MS SQL Server username!", "MS SQL Server username"},
    {&InstallerFields::sqlPassword, nullptr, "MS SQL Server password"},
};

const FieldCheck kMySqlChecks[] = {
    {&InstallerFields::mySqlServer, "Please enter the MySQL Server name!", "MySQL Server name"},
    {&InstallerFields::mySqlDriver, "Please enter the MySQL Server driver!", "MySQL Server driver"},
    {&InstallerFields::mySqlUser, "Please enter the MySQL Server username!", "MySQL Server username"},
    {&InstallerFields::mySqlPassword, nullptr, "MySQL Server password"},
};

// Checks in three passes, so the messages come in a fixed order: first any required field left
// empty (in table order), then the password against its confirmation, then any field containing
// ';', '{' or '}'. For example, an empty server name is reported even when the passwords also
// differ. Returns nullopt when all pass.
template <size_t N>
std::optional<std::string> CheckFields(const InstallerFields& fields, const FieldCheck (&checks)[N],
                                       const std::string& password, const std::string& confirm)
{
    for (const auto& check : checks) {
        const std::string& value = fields.*check.field;
        if (check.emptyMessage && value.empty())
            return std::string(check.emptyMessage);
    }
    // The comparison is exact, so an empty password with an empty confirmation passes.
    if (password != confirm)
        return std::string("Password not correctly confirmed!");
    // Every listed field is scanned here, the password included, because each one is pasted into a
    // connection string.
    for (const auto& check : checks) {
        if (HasSeparator(fields.*check.field))
            return "Please remove ';', '{' and '}' from the " + std::string(check.label) + "!";
    }
    return std::nullopt;
}

// The MySQL driver and server part, kept apart from the account part so the server can be opened
// without naming a database, before the database exists.
std::string MySqlServerPart(const InstallerFields& fields)
{
    return "Driver={" + fields.mySqlDriver + "};Server=" + fields.mySqlServer + ";";
}

// With the default user, an empty password and port "3307" this gives
// "User=root;Password=;Port=3307;". An empty port adds nothing, and the driver's default applies.
std::string MySqlAccountPart(const InstallerFields& fields)
{
    std::string text = "User=" + fields.mySqlUser + ";Password=" + fields.mySqlPassword + ";";
    if (!fields.mySqlPort.empty())
        text += "Port=" + fields.mySqlPort + ";";
    return text;
}

// Adapts db::Connection to DatabaseSession, so RunInstaller can take any other session through its
// SessionFactory.
class OdbcSession final : public DatabaseSession
{
public:
    bool Open(const std::string& connectionString) override { return m_connection.Open(connectionString); }
    bool Execute(const std::string& statement) override { return m_connection.Execute(statement); }
    std::string LastError() const override { return m_connection.GetLastError(); }

private:
    db::Connection m_connection;
};

// True when the seven characters at 'at' are five upper-case letters or digits followed by ": ",
// the shape of a state such as "HY000: ". The bound check comes first so the index reads stay
// inside the text.
bool IsStateAt(const std::string& text, size_t at)
{
    if (at + 7 > text.size() || text[at + 5] != ':' || text[at + 6] != ' ')
        return false;
    for (size_t i = at; i < at + 5; ++i) {
        if (!std::isupper(static_cast<unsigned char>(text[i])) &&
            !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

} // namespace

// Fixed help for each kind, with "\r\n" breaks placed for the dialog; a value outside the enum
// gives the empty string.
const char* HelpText(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::Access:
        return "The History, EvenLog \r\nConsolidation and SysLog \r\nConsolidation services will use "
               "\r\nthree "
               "*.mdb files stored in the \r\ninstallation folder, \"Database\" \r\nsubfolder.";
    case DatabaseKind::SqlServer:
        return "The History, EvenLog \r\nConsolidation and SysLog \r\nConsolidation services will use \r\na "
               "MS SQL "
               "Server database \r\n(PellionPro). Click on \"Browse\" \r\nbutton to select the machine "
               "\r\nrunning "
               "the MS SQL Server \r\non which Pellion Pro will create \r\nits database.";
    case DatabaseKind::MySql:
        return "The History, EvenLog \r\nConsolidation and SysLog \r\nConsolidation services will use \r\na "
               "MySQL "
               "Server database \r\n(PellionPro). \"MySQL Server\" \r\nis the name or IP address of the "
               "\r\nmachine "
               "running the MySQL \r\nServer and \"MySQL Driver\" is \r\nthe name of the MySQL ODBC "
               "\r\ndriver.";
    }
    return "";
}

// Access maps to the Unknown dialect; every statement is followed by one blank line.
std::string PreviewText(DatabaseKind kind)
{
    const auto dialect = kind == DatabaseKind::SqlServer ? db::Dialect::SqlServer
                         : kind == DatabaseKind::MySql   ? db::Dialect::MySql
                                                         : db::Dialect::Unknown;
    std::string text;
    for (const auto& statement : db::ServerSchemaScript(dialect))
        text += statement + "\r\n\r\n";
    return text;
}

// The three strings are the event log, history and syslog, in the order of ConnectionStrings. For
// Access each gets its own file under the installation's DataBase folder; for a server all three
// are the same string naming the database.
ConnectionStrings BuildConnectionStrings(const InstallerFields& fields, const std::string& installFolder)
{
    switch (fields.kind) {
    case DatabaseKind::Access: {
        // With installFolder "/opt/app" the history string ends in
        // "DBQ=/opt/app/DataBase/VxHistory.mdb;UID=;PWD=;".
        const std::string prefix = "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + installFolder;
        return {prefix + "/DataBase/VxEventLog.mdb;UID=;PWD=;", prefix + "/DataBase/VxHistory.mdb;UID=;PWD=;",
                prefix + "/DataBase/VxSysLog.mdb;UID=;PWD=;"};
    }
    case DatabaseKind::SqlServer: {
        const std::string text = "ODBC;DRIVER={SQL Server};SERVER=" + fields.sqlServer +
                                 ";DATABASE=PellionPro;UID=" + fields.sqlUser + ";PWD=" + fields.sqlPassword +
                                 ";";
        return {text, text, text};
    }
    case DatabaseKind::MySql: {
        const std::string text = MySqlServerPart(fields) + "Database=PellionPro;" + MySqlAccountPart(fields);
        return {text, text, text};
    }
    }
    // Reached only for a value outside the enum; all three strings are then empty.
    return {};
}

// Access takes no fields, so it always passes.
std::optional<std::string> ValidateFields(const InstallerFields& fields)
{
    switch (fields.kind) {
    case DatabaseKind::Access:
        return std::nullopt;
    case DatabaseKind::SqlServer:
        return CheckFields(fields, kSqlServerChecks, fields.sqlPassword, fields.sqlConfirm);
    case DatabaseKind::MySql: {
        auto message = CheckFields(fields, kMySqlChecks, fields.mySqlPassword, fields.mySqlConfirm);
        // The port is checked only when the shared checks passed. The tests short-circuit in an
        // order that keeps std::stol from throwing: non-digits are rejected first, then more than
        // five digits, so stol only sees at most five digits. For example, "70000" reaches stol
        // and fails the upper bound, "0" fails the lower one, and "3306a" fails before stol.
        if (!message && !fields.mySqlPort.empty() &&
            (fields.mySqlPort.find_first_not_of("0123456789") != std::string::npos ||
             fields.mySqlPort.size() > 5 || std::stol(fields.mySqlPort) < 1 ||
             std::stol(fields.mySqlPort) > 65535))
            message =
                "Please enter the MySQL Server port as a number between 1 and 65535 (the port given was \"" +
                fields.mySqlPort + "\")!";
        return message;
    }
    }
    return std::nullopt;
}

// Writes the three service sections in a fixed order, each with Enabled=1 and the protected DSN,
// then copies the other keys those sections had in 'previous'. Sections of 'previous' other than
// these three and Databases are not carried over; an empty 'previous' gives just the three
// sections.
bool BuildSettingsText(const ConnectionStrings& strings, std::string& text, std::string& error,
                       const std::string& previous)
{
    platform::IniDocument old;
    old.Parse(previous);
    const struct
    {
        const char* section;
        const std::string* dsn;
    } sections[] = {
        {"EventLogConsolidation", &strings.eventLog},
        {"History", &strings.history},
        {"SysLogConsolidation", &strings.sysLog},
    };
    // On failure 'text' is left partly built; callers use it only when true is returned.
    text.clear();
    for (const auto& section : sections) {
        std::string stored;
        if (!platform::Protect(*section.dsn, stored)) {
            error = "Could not protect the connection strings: the machine key " +
                    platform::GetMachineKeyPath() + " cannot be read or created.";
            return false;
        }
        text += std::string("[") + section.section + "]\r\nEnabled=1\r\nDSN=" + stored + "\r\n";
        // What the other programs keep there (the event logs to consolidate) stays.
        for (const auto& [key, value] : old.Keys(section.section)) {
            // Compared without case, so an old "dsn" or "ENABLED" key is replaced rather than
            // written twice.
            if (!platform::EqualWithoutCase(key, "Enabled") && !platform::EqualWithoutCase(key, "DSN"))
                text += key + "=" + value + "\r\n";
        }
    }
    // The site name and the spool limit the administrator chose stay too.
    const auto shared = old.Keys("Databases");
    // The Databases section is written only when the old text had keys in it.
    if (!shared.empty()) {
        text += "[Databases]\r\n";
        for (const auto& [key, value] : shared)
            text += key + "=" + value + "\r\n";
    }
    return true;
}

std::unique_ptr<DatabaseSession> OpenOdbcSession()
{
    return std::make_unique<OdbcSession>();
}

// Splits the text at each state code that starts the text or follows a space, keeps the message
// after it, and drops the text before the first code. Example: "Open: 01000: [d][s]Changed
// database context 42S02: [d]Invalid object" gives "[d][s]Changed database context" and
// "[d]Invalid object"; the first is skipped, and "Invalid object" is returned. With no state code
// the whole text is one message; if every message is skipped, the first is returned uncut.
std::string FirstDiagnostic(const std::string& diagnostics)
{
    // "what: STATE: message STATE: message ..." as the database layer reports it.
    std::vector<std::string> messages;
    // Stays npos until the first state code is seen; each message then starts seven characters
    // later, after "STATE: ".
    size_t start = std::string::npos;
    for (size_t at = 0; at < diagnostics.size(); ++at) {
        if ((at == 0 || diagnostics[at - 1] == ' ') && IsStateAt(diagnostics, at)) {
            if (start != std::string::npos)
                messages.push_back(diagnostics.substr(start, at - 1 - start));
            start = at + 7;
        }
    }
    if (start == std::string::npos)
        messages.push_back(diagnostics);
    else
        messages.push_back(diagnostics.substr(start));
    for (const auto& message : messages) {
        if (message.find("Changed database context") != std::string::npos ||
            message.find("Changed language setting") != std::string::npos)
            continue;
        // Taking the text after the last ']' drops the driver and server tags; a message without
        // one is returned whole.
        const auto bracket = message.rfind(']');
        return bracket == std::string::npos ? message : message.substr(bracket + 1);
    }
    return messages.front();
}

namespace {

// A table the service needs, the statement that creates it, and the columns that must exist for an
// existing table to be accepted.
struct TableCheck
{
    const char* name;
    size_t createStatement; // index in the server script
    const char* columns;    // those the service's components and viewers use
    bool carriesSite;       // rows name the site that wrote them
};

// Only the first three carry the site column; the response-time table is checked for its columns
// but never upgraded.
const TableCheck kTables[] = {
    {"Event_Log", 2,
     "event_log_id, sdate, event_log_type_id, computer, event_type_id, source, description, category, event_id, "
     "suser",
     true},
    {"History", 3, "history_event_id, sdate, event_type, computer, source, keywords, description", true},
    {"SysLog", 4, "id, sdate, severity, facility, source, message", true},
    {"ResponseTime", 6, "response_time_id, sdate, computer, monitor, item, item_key, sminute, microseconds",
     false},
};

// On an open connection: the database PellionPro made or found, then each table checked and the
// missing ones created; the welcome row goes with a new event-log table.
CreateResult PrepareDatabase(db::Dialect dialect, DatabaseSession& session, tools::Dialog& dialog,
                             const std::string& server)
{
    // Statement 1 is tried before statement 0 so an existing database is used as it is. Only when
    // that fails is statement 0 run and 1 retried, and 'created' records that the database is new.
    const auto script = db::ServerSchemaScript(dialect);
    bool created = false;
    if (!session.Execute(script[1])) {
        if (!session.Execute(script[0])) {
            dialog.Message("Could not create the database PellionPro on " + server + ": " +
                               FirstDiagnostic(session.LastError()),
                           "Error connecting to server");
            return CreateResult::ConnectFailed;
        }
        created = true;
        if (!session.Execute(script[1])) {
            dialog.Message("Could not use the database PellionPro on " + server + ": " +
                               FirstDiagnostic(session.LastError()),
                           "Error connecting to server");
            return CreateResult::ConnectFailed;
        }
    }
    // Names of the tables created and of the tables given the site column, for the closing
    // message.
    std::vector<std::string> made;
    std::vector<std::string> upgraded;
    for (const auto& table : kTables) {
        // "WHERE 1=0" returns no rows, so the statement succeeds exactly when the table exists
        // with every listed column, without reading data.
        if (session.Execute(std::string("SELECT ") + table.columns + " FROM " + table.name + " WHERE 1=0")) {
            // A table from before sites gets the site column; the service writes without it until then.
            if (table.carriesSite && !session.Execute(std::string("SELECT ") + db::kSiteColumn + " FROM " +
                                                      table.name + " WHERE 1=0")) {
                // The site column is probed separately, so an older table passes the column check
                // above and is then altered in place.
                if (!session.Execute(db::AddSiteColumnStatement(dialect, table.name))) {
                    dialog.Message(std::string("Could not add the site column to the table ") + table.name +
                                       " on " + server + ": " + FirstDiagnostic(session.LastError()),
                                   "Error creating tables.");
                    return CreateResult::ScriptFailed;
                }
                upgraded.push_back(table.name);
            }
            continue;
        }
        // The listed columns failed but the table answers, so it exists in another shape; it is
        // left untouched rather than dropped or recreated.
        if (session.Execute(std::string("SELECT * FROM ") + table.name + " WHERE 1=0")) {
            dialog.Message(std::string("The table ") + table.name + " of the database PellionPro on " +
                               server + " lacks columns the service uses (" + table.columns +
                               "): " + FirstDiagnostic(session.LastError()) +
                               "\nRename or repair it, then run DbInstaller again.",
                           "Error creating tables.");
            return CreateResult::ScriptFailed;
        }
        // Statement 5 is chained only to create statement 2, so it runs once, right after that
        // table is made; an existing table skips both.
        if (!session.Execute(script[table.createStatement]) ||
            (table.createStatement == 2 && !session.Execute(script[5]))) {
            dialog.Message(std::string("Could not create the table ") + table.name + " on " + server + ": " +
                               FirstDiagnostic(session.LastError()),
                           "Error creating tables.");
            return CreateResult::ScriptFailed;
        }
        made.push_back(table.name);
    }
    // A new database reports only that the script ran; the table lists matter only when the
    // database already existed.
    if (created) {
        dialog.Message("Script run ok.");
        return CreateResult::Created;
    }
    std::string list;
    for (const auto& name : made)
        list += (list.empty() ? "" : ", ") + name;
    std::string added;
    for (const auto& name : upgraded)
        added += (added.empty() ? "" : ", ") + name;
    dialog.Message("Using existing database." +
                   (made.empty() ? std::string(" Its tables are all there.")
                                 : " Created the missing tables: " + list + ".") +
                   (upgraded.empty() ? std::string() : " Added the site column to: " + added + "."));
    return CreateResult::UsedExisting;
}

// Adds a hint only when the error looks like a missing driver: the driver manager's IM002 state,
// "not found", or a library that could not be loaded. It then lists the drivers ListOdbcDrivers
// finds, or says none are configured.
std::string DriverHint(const std::string& error)
{
    if (error.find("IM002") == std::string::npos && error.find("not found") == std::string::npos &&
        error.find("Can't open lib") == std::string::npos)
        return {};
    std::string list;
    for (const auto& name : ListOdbcDrivers())
        list += "\n  " + name;
    return list.empty()
               ? std::string("\nNo ODBC driver is configured: the installation's odbcinst.ini is missing.")
               : "\nThe ODBC driver names this installation knows:" + list;
}

} // namespace

CreateResult CreateSqlServerDatabase(const InstallerFields& fields, DatabaseSession& session,
                                     tools::Dialog& dialog)
{
    // No database is named, so the connection works before the database exists; PrepareDatabase
    // then selects or creates it.
    const std::string connection = "Driver={SQL Server};Server=" + fields.sqlServer +
                                   ";Uid=" + fields.sqlUser + ";Pwd=" + fields.sqlPassword + ";";
    // Both the trimmed diagnostic and the driver hint come from the same LastError text.
    if (!session.Open(connection)) {
        dialog.Message("Could not connect to the SQL Server " + fields.sqlServer + " as " + fields.sqlUser +
                           ": " + FirstDiagnostic(session.LastError()) + DriverHint(session.LastError()),
                       "Error connecting to server");
        return CreateResult::ConnectFailed;
    }
    return PrepareDatabase(db::Dialect::SqlServer, session, dialog, "the SQL Server " + fields.sqlServer);
}

CreateResult CreateMySqlDatabase(const InstallerFields& fields, DatabaseSession& session,
                                 tools::Dialog& dialog)
{
    // As for SQL Server, the server and account parts are joined without a Database key.
    if (!session.Open(MySqlServerPart(fields) + MySqlAccountPart(fields))) {
        dialog.Message("Could not connect to the MySQL server " + fields.mySqlServer +
                           (fields.mySqlPort.empty() ? "" : " port " + fields.mySqlPort) + " as " +
                           fields.mySqlUser + " (driver " + fields.mySqlDriver +
                           "): " + FirstDiagnostic(session.LastError()) + DriverHint(session.LastError()),
                       "Error connecting to server");
        return CreateResult::ConnectFailed;
    }
    return PrepareDatabase(db::Dialect::MySql, session, dialog, "the MySQL server " + fields.mySqlServer);
}

// Returns 0 when the settings were written and the service runs, when nothing needed changing, or
// after a dry run; every other path returns 1. Each step that can fail comes before the service is
// stopped, so an early return leaves the service and the files as they were.
int RunInstaller(const InstallerFields& fields, tools::Dialog& dialog, const SessionFactory& sessions,
                 const tools::ServiceWait& wait, const InstallerOptions& options)
{
    if (const auto message = ValidateFields(fields)) {
        dialog.Message(*message);
        return 1;
    }
    std::string folder;
    std::string message;
    // 'message' is filled by whichever of the two calls fails; the second runs only when the first
    // succeeded.
    if (!tools::ReadInstallFolder(folder, message) || !tools::CheckInstallFolder(folder, message)) {
        dialog.Message(message);
        return 1;
    }
    // The service must be registered before anything is checked on the server, since it is stopped
    // and restarted later.
    auto service = platform::ServiceManager::Open()->OpenService(tools::kServiceName);
    if (!service) {
        dialog.Message("Could not open the Pellion Pro service! It is not registered: register it in the "
                       "installation folder with: ./PellionProService /Service");
        return 1;
    }
    // Looked up without case, so an existing file with other capitalization is the one read and
    // overwritten.
    const std::string path = platform::FindFileNoCase(folder, tools::kServicesFile);
    std::string previous;
    std::string error;
    int readError = 0;
    // A missing file is not an error: 'previous' stays empty, no old keys are kept, and the
    // comparison below always finds a change.
    if (!tools::ReadWholeFile(path, previous, error, &readError) && readError != ENOENT) {
        dialog.Message("Could not read " + path + ": " + error + ". Nothing was changed.");
        return 1;
    }
    const ConnectionStrings strings = BuildConnectionStrings(fields, folder);
    std::string text;
    // Protection runs here, before any server is touched, so a machine key that cannot be read
    // stops the run with nothing changed.
    if (!BuildSettingsText(strings, text, error, previous)) {
        dialog.Message(error + " Nothing was changed.");
        return 1;
    }

    // A dry run only asks whether the server answers: preparing it would change it.
    if (fields.kind != DatabaseKind::Access && options.dryRun) {
        // The installation's driver mapping is used only when its odbcinst.ini is readable.
        if (access((folder + "/odbcinst.ini").c_str(), R_OK) == 0)
            db::UseOdbcInstFolder(folder, db::ExistingSetting::Keep);
        auto session = sessions();
        const std::string server = fields.kind == DatabaseKind::SqlServer
                                       ? "Driver={SQL Server};Server=" + fields.sqlServer +
                                             ";Uid=" + fields.sqlUser + ";Pwd=" + fields.sqlPassword + ";"
                                       : MySqlServerPart(fields) + MySqlAccountPart(fields);
        // Only Open is tried; no statement runs, so the server is not changed.
        if (!session->Open(server)) {
            dialog.Message("The server does not answer: " + FirstDiagnostic(session->LastError()) +
                               DriverHint(session->LastError()) + "\nNothing was changed.",
                           "Error connecting to server");
            return 1;
        }
    }
    // The server first: while it is prepared the service runs on as it was.
    if (fields.kind != DatabaseKind::Access && !options.dryRun) {
        // The installation maps the driver names; without its file the system's mapping is used (the
        // driver manager would leave an empty one behind).
        if (access((folder + "/odbcinst.ini").c_str(), R_OK) == 0)
            db::UseOdbcInstFolder(folder, db::ExistingSetting::Keep);
        auto session = sessions();
        // Only the SQL Server and MySQL kinds reach here, so the choice needs no Access branch.
        const CreateResult result = fields.kind == DatabaseKind::SqlServer
                                        ? CreateSqlServerDatabase(fields, *session, dialog)
                                        : CreateMySqlDatabase(fields, *session, dialog);
        // Created and UsedExisting go on. The two failures stop the run unless --force is given,
        // in which case the settings are written anyway.
        if (result == CreateResult::ConnectFailed || result == CreateResult::ScriptFailed) {
            if (!options.force) {
                dialog.Message(
                    "Nothing was written and Pellion Pro Service was left as it was. Correct the "
                    "server's settings and run DbInstaller again (--force writes them all the same).");
                return 1;
            }
            dialog.Message("--force: the settings are written all the same; the database services will fail "
                           "until the server answers.");
        }
    }

    // Protected strings differ on every run: compare what they say.
    platform::IniDocument old;
    old.Parse(previous);
    // An empty or missing old file counts as different, so the first run always writes.
    bool same = !previous.empty();
    for (const auto& [section, dsn] :
         {std::pair{"EventLogConsolidation", strings.eventLog}, std::pair{"History", strings.history},
          std::pair{"SysLogConsolidation", strings.sysLog}}) {
        const std::string* stored = old.Find(section, "DSN");
        const std::string* enabled = old.Find(section, "Enabled");
        std::string plain;
        // Each section must have Enabled exactly "1" and a DSN that unprotects to the new plain
        // string; any missing key or failed unprotect counts as a change.
        same = same && stored && enabled && *enabled == "1" && platform::Unprotect(*stored, plain) &&
               plain == dsn;
    }
    const char* kindName = fields.kind == DatabaseKind::Access      ? "the installation's database files"
                           : fields.kind == DatabaseKind::SqlServer ? "the SQL Server database PellionPro"
                                                                    : "the MySQL database PellionPro";
    // When nothing changed, the service is neither stopped nor restarted.
    if (same) {
        dialog.Summary(std::string("Nothing to change: the database services already use ") + kindName + ".");
        return 0;
    }
    // A dry run stops here, after the server answered and the text was built, and before the
    // service is stopped.
    if (options.dryRun) {
        dialog.Summary("Dry run: would write " + path +
                       " so that the history, event-log and syslog services use " + kindName +
                       (fields.kind == DatabaseKind::Access ? "" : " (the server answers)") +
                       ". Nothing was changed.");
        return 0;
    }

    // From here on the service is stopped; each failure path calls Restore before returning.
    tools::ServiceGuard guard(service.get(), dialog, wait);
    if (!guard.Stop("Could not stop the Pellion Pro service!\nPlease stop manually and retry."))
        return 1;
    std::string backup;
    // The backup is made while the service is stopped and before the file is overwritten.
    if (!tools::BackupSettingsFiles(folder, backup, error)) {
        dialog.Message("ERROR: " + error + "\nNothing was changed.");
        guard.Restore();
        return 1;
    }
    dialog.Show("The settings files were backed up to " + backup);
    if (!tools::WriteWholeFile(path, text, error)) {
        dialog.Message("Could not write " + path + ": " + error + ". Nothing was changed.");
        guard.Restore();
        return 1;
    }
    // Both WasRunning and Started count as success. A refusal adds the platform's service error; a
    // timeout adds the shared wait message.
    switch (tools::StartServiceAndWait(*service, wait)) {
    case tools::StartOutcome::WasRunning:
    case tools::StartOutcome::Started:
        dialog.Summary(std::string("The database services now use ") + kindName +
                       "; Pellion Pro Service runs.");
        return 0;
    case tools::StartOutcome::Refused:
        dialog.Message("Could not restart Pellion Pro service!\nPlease restart manually.\n" +
                       platform::FormatServiceError(platform::GetServiceError()));
        return 1;
    case tools::StartOutcome::TimedOut:
        dialog.Message(std::string("Could not restart Pellion Pro service!\nPlease restart manually.\n") +
                       tools::kServiceWaitTimedOut);
        return 1;
    }
    // Reached only for a value outside StartOutcome.
    return 1;
}

// Walks the driver manager's driver list with SQL_FETCH_FIRST and then SQL_FETCH_NEXT until a call
// no longer succeeds, which ends the list. An environment that cannot be allocated gives an empty
// list.
std::vector<std::string> ListOdbcDrivers()
{
    std::vector<std::string> names;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return names;
    // ODBC 3 behaviour must be set on the environment before it is used for other calls.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[256];
    SQLCHAR attributes[1024];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a name longer than the 256-byte buffer
    // is kept, truncated.
    while (SQL_SUCCEEDED(SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                    sizeof attributes, &attributesLength))) {
        names.emplace_back(reinterpret_cast<char*>(name));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return names;
}

// Asks the SQL Server driver for its server list through one step of SQLBrowseConnect and parses
// the names out of the reply; any failed step gives an empty list.
std::vector<std::string> BrowseSqlServers()
{
    std::vector<std::string> servers;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return servers;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        SQLCHAR request[] = "Driver={SQL Server}";
        SQLCHAR answer[4096] = {};
        SQLSMALLINT length = 0;
        // SQL_NEED_DATA is the expected answer to an incomplete request, and its output lists the
        // values the next step could use.
        const SQLRETURN rc = SQLBrowseConnect(dbc, request, SQL_NTS, answer, sizeof answer, &length);
        if (rc == SQL_NEED_DATA || SQL_SUCCEEDED(rc)) {
            const std::string text(reinterpret_cast<char*>(answer));
            // Only the first "SERVER:Server=" entry is read; the names sit between the '{' after
            // it and the next '}'.
            const auto key = text.find("SERVER:Server=");
            const auto open = key == std::string::npos ? key : text.find('{', key);
            const auto close = open == std::string::npos ? open : text.find('}', open);
            if (close != std::string::npos) {
                std::string list = text.substr(open + 1, close - open - 1);
                size_t from = 0;
                // Splits at commas and trims spaces and tabs. For example, "{srvA, srvB,}" gives
                // "srvA" and "srvB"; the empty last piece is dropped because it has no non-blank
                // character.
                while (from <= list.size()) {
                    const auto comma = list.find(',', from);
                    std::string name =
                        list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                    const auto first = name.find_first_not_of(" \t");
                    const auto last = name.find_last_not_of(" \t");
                    if (first != std::string::npos)
                        servers.push_back(name.substr(first, last - first + 1));
                    if (comma == std::string::npos)
                        break;
                    from = comma + 1;
                }
            }
        }
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return servers;
}

} // namespace dbinstaller
