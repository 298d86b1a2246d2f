#include "tools/dbinstaller/DbInstaller.h"

#include "db/ConnectionString.h"
#include "db/Odbc.h"
#include "db/OdbcInst.h"
#include "db/Schema.h"
#include "platform/DataProtection.h"
#include "tools/common/SettingsFiles.h"

#include <cctype>
#include <sql.h>
#include <sqlext.h>

namespace dbinstaller {

namespace {

// Connection strings carry no escaping: these characters would end a value or the driver name.
bool HasSeparator(const std::string& value)
{
    return value.find_first_of(";{}") != std::string::npos;
}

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

template <size_t N>
std::optional<std::string> CheckFields(const InstallerFields& fields, const FieldCheck (&checks)[N],
                                       const std::string& password, const std::string& confirm)
{
    for (const auto& check : checks) {
        const std::string& value = fields.*check.field;
        if (check.emptyMessage && value.empty())
            return std::string(check.emptyMessage);
    }
    if (password != confirm)
        return std::string("Password not correctly confirmed!");
    for (const auto& check : checks) {
        if (HasSeparator(fields.*check.field))
            return "Please remove ';', '{' and '}' from the " + std::string(check.label) + "!";
    }
    return std::nullopt;
}

std::string MySqlServerPart(const InstallerFields& fields)
{
    return "Driver={" + fields.mySqlDriver + "};Server=" + fields.mySqlServer + ";";
}

std::string MySqlAccountPart(const InstallerFields& fields)
{
    std::string text = "User=" + fields.mySqlUser + ";Password=" + fields.mySqlPassword + ";";
    if (!fields.mySqlPort.empty())
        text += "Port=" + fields.mySqlPort + ";";
    return text;
}

class OdbcSession final : public DatabaseSession
{
public:
    bool Open(const std::string& connectionString) override { return m_connection.Open(connectionString); }
    bool Execute(const std::string& statement) override { return m_connection.Execute(statement); }
    std::string LastError() const override { return m_connection.GetLastError(); }

private:
    db::Connection m_connection;
};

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

ConnectionStrings BuildConnectionStrings(const InstallerFields& fields, const std::string& installFolder)
{
    switch (fields.kind) {
    case DatabaseKind::Access: {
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
    return {};
}

std::optional<std::string> ValidateFields(const InstallerFields& fields)
{
    switch (fields.kind) {
    case DatabaseKind::Access:
        return std::nullopt;
    case DatabaseKind::SqlServer:
        return CheckFields(fields, kSqlServerChecks, fields.sqlPassword, fields.sqlConfirm);
    case DatabaseKind::MySql: {
        auto message = CheckFields(fields, kMySqlChecks, fields.mySqlPassword, fields.mySqlConfirm);
        if (!message && !fields.mySqlPort.empty() &&
            fields.mySqlPort.find_first_not_of("0123456789") != std::string::npos)
            message = "Please enter the MySQL Server port as a number!";
        return message;
    }
    }
    return std::nullopt;
}

bool BuildSettingsText(const ConnectionStrings& strings, std::string& text, std::string& error)
{
    const struct
    {
        const char* section;
        const std::string* dsn;
    } sections[] = {
        {"EventLogConsolidation", &strings.eventLog},
        {"History", &strings.history},
        {"SysLogConsolidation", &strings.sysLog},
    };
    text.clear();
    for (const auto& section : sections) {
        std::string stored;
        if (!platform::Protect(*section.dsn, stored)) {
            error = "Could not protect the connection strings: the machine key " +
                    platform::GetMachineKeyPath() + " cannot be read or created.";
            return false;
        }
        text += std::string("[") + section.section + "]\r\nEnabled=1\r\nDSN=" + stored + "\r\n";
    }
    return true;
}

std::unique_ptr<DatabaseSession> OpenOdbcSession()
{
    return std::make_unique<OdbcSession>();
}

std::string FirstDiagnostic(const std::string& diagnostics)
{
    // "what: STATE: message STATE: message ..." as the database layer reports it.
    std::vector<std::string> messages;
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
        const auto bracket = message.rfind(']');
        return bracket == std::string::npos ? message : message.substr(bracket + 1);
    }
    return messages.front();
}

CreateResult CreateSqlServerDatabase(const InstallerFields& fields, DatabaseSession& session,
                                     tools::Dialog& dialog)
{
    const std::string connection = "Driver={SQL Server};Server=" + fields.sqlServer +
                                   ";Uid=" + fields.sqlUser + ";Pwd=" + fields.sqlPassword + ";";
    if (!session.Open(connection)) {
        dialog.Message(FirstDiagnostic(session.LastError()), "Error connecting to server");
        return CreateResult::ConnectFailed;
    }
    const auto script = db::ServerSchemaScript(db::Dialect::SqlServer);
    if (!session.Execute(script[0])) {
        const std::string creationError = session.LastError();
        if (session.Execute("use [PellionPro]")) {
            dialog.Message("Using existing database.");
            return CreateResult::UsedExisting;
        }
        dialog.Message(FirstDiagnostic(creationError), "Error connecting to server");
        return CreateResult::ConnectFailed;
    }
    for (size_t i = 1; i < script.size(); ++i) {
        if (!session.Execute(script[i])) {
            dialog.Message("Error", "Error creating tables.");
            return CreateResult::ScriptFailed;
        }
    }
    dialog.Message("Script run ok.");
    return CreateResult::Created;
}

bool CreateMySqlDatabase(const InstallerFields& fields, DatabaseSession& session, tools::Dialog& dialog)
{
    if (!session.Open(MySqlServerPart(fields) + MySqlAccountPart(fields))) {
        dialog.Message(FirstDiagnostic(session.LastError()));
        return false;
    }
    for (const auto& statement : db::ServerSchemaScript(db::Dialect::MySql)) {
        if (!session.Execute(statement)) {
            dialog.Message(FirstDiagnostic(session.LastError()));
            return false;
        }
    }
    dialog.Message("Script run ok.");
    return true;
}

int RunInstaller(const InstallerFields& fields, tools::Dialog& dialog, const SessionFactory& sessions,
                 const tools::ServiceWait& wait)
{
    if (const auto message = ValidateFields(fields)) {
        dialog.Message(*message);
        return 1;
    }
    auto service = platform::ServiceManager::Open()->OpenService(tools::kServiceName);
    if (!service) {
        dialog.Message("Could not open the Pellion Pro service!");
        return 1;
    }
    switch (tools::StopServiceForChange(*service, dialog, wait)) {
    case tools::StopOutcome::WasStopped:
    case tools::StopOutcome::Stopped:
        break;
    case tools::StopOutcome::Declined:
    case tools::StopOutcome::Refused:
        dialog.Message("Could not stop the Pellion Pro service!\nPlease stop manually and retry.");
        return 1;
    case tools::StopOutcome::TimedOut:
        dialog.Message(
            std::string("Could not stop the Pellion Pro service!\nPlease stop manually and retry.\n") +
            tools::kServiceWaitTimedOut);
        return 1;
    }

    std::string folder;
    std::string message;
    if (!tools::ReadInstallFolder(folder, message)) {
        dialog.Message(message);
        return 1;
    }
    std::string text;
    std::string error;
    if (!BuildSettingsText(BuildConnectionStrings(fields, folder), text, error)) {
        dialog.Message(error);
        return 1;
    }
    if (fields.kind != DatabaseKind::Access) {
        db::UseOdbcInstFolder(folder, db::ExistingSetting::Keep);
        auto session = sessions();
        // SQL Server: the outcome is only reported. MySQL: a failure ends here, service stopped.
        if (fields.kind == DatabaseKind::SqlServer)
            CreateSqlServerDatabase(fields, *session, dialog);
        else if (!CreateMySqlDatabase(fields, *session, dialog))
            return 1;
    }

    const std::string path = tools::SettingsFilePath(folder, tools::kServicesFile);
    if (!tools::WriteWholeFile(path, text, error)) {
        dialog.Message("Could not write " + path + ": " + error);
        return 1;
    }
    switch (tools::StartServiceAndWait(*service, wait)) {
    case tools::StartOutcome::WasRunning:
    case tools::StartOutcome::Started:
        return 0;
    case tools::StartOutcome::Refused:
        dialog.Message("Could not restart Pellion Pro service!\nPlease restart manually.");
        return 1;
    case tools::StartOutcome::TimedOut:
        dialog.Message(std::string("Could not restart Pellion Pro service!\nPlease restart manually.\n") +
                       tools::kServiceWaitTimedOut);
        return 1;
    }
    return 1;
}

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
        const SQLRETURN rc = SQLBrowseConnect(dbc, request, SQL_NTS, answer, sizeof answer, &length);
        if (rc == SQL_NEED_DATA || SQL_SUCCEEDED(rc)) {
            const std::string text(reinterpret_cast<char*>(answer));
            const auto key = text.find("SERVER:Server=");
            const auto open = key == std::string::npos ? key : text.find('{', key);
            const auto close = open == std::string::npos ? open : text.find('}', open);
            if (close != std::string::npos) {
                std::string list = text.substr(open + 1, close - open - 1);
                size_t from = 0;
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
