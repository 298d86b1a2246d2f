/*
 * Maps the page's connection properties onto the keywords of an ODBC connection string, with one
 * keyword set per known driver and a fallback for any other. It also builds the viewer queries and
 * their HTML answers. ConnectionSettings holds the parsed string under one mutex that every
 * accessor takes. Path is written through the driver name remembered by Load or SetOdbc, so one of
 * them must run before Path can be set. TestConnectionWith copies the settings into a trial
 * object, and RunViewerQuery turns failures into texts returned with S_FALSE.
 */
#include "scripting/DatabaseViewer.h"

#include "db/Odbc.h"
#include "platform/ProgramPath.h"

#include <strings.h>

namespace scripting {

using namespace automation;

namespace {

struct KeywordRow
{
    const char* driver;
    const char* server;
    const char* login;
    const char* password;
    const char* path;
};

// Keywords per driver; nullptr: the driver has no such property.
constexpr KeywordRow kKeywords[] = {
    {kSqlServerDriverName, "SERVER", "UID", "PWD", "DATABASE"},
    {kMySqlDriverName, "Server", "User", "Password", "Database"},
    {kAccessDriverName, nullptr, nullptr, "PWD", "DBQ"},
};
// Matches any driver not in kKeywords. Only a password keyword exists, so Server, Login and Path
// writes are ignored, Server and Login read as empty, and Path reads as S_FALSE.
constexpr KeywordRow kOtherDriver = {"", nullptr, nullptr, "PWD", nullptr};

enum class DriverMatch
{
    IgnoringCase,
    Exact,
};

const KeywordRow& KeywordsOf(const std::string& driver, DriverMatch match)
{
    for (const KeywordRow& row : kKeywords) {
        const bool same =
            match == DriverMatch::Exact ? driver == row.driver : strcasecmp(driver.c_str(), row.driver) == 0;
        if (same)
            return row;
    }
    // The fallback means callers always receive a row, never a missing one.
    return kOtherDriver;
}

const char* Keyword(const KeywordRow& row, ConnectionProperty property)
{
    switch (property) {
    case ConnectionProperty::Server:
        return row.server;
    case ConnectionProperty::Login:
        return row.login;
    case ConnectionProperty::Password:
        return row.password;
    case ConnectionProperty::Path:
        return row.path;
    }
    return nullptr;
}

constexpr std::string_view kConnectError =
    "ERROR: Unable to connect to database! Please verify the path and the credentials supplied!";
constexpr std::string_view kQueryError =
    "ERROR: Couldn't run the query on the database! Database may be corrupt!";

} // namespace

const ViewerTable kHistoryTable = {"<tr><plptdtitle>&nbsp;Date</plptdtitle><plptdtitle>&nbsp;Event "
                                   "type</plptdtitle><plptdtitle>&nbsp;Computer"
                                   "</plptdtitle><plptdtitle>&nbsp;Source</"
                                   "plptdtitle><plptdtitle>&nbsp;Keywords</plptdtitle><plptdtitle>&nbsp;"
                                   "Description</plptdtitle><tr>",
                                   " Origin: TABLE History!"};
const ViewerTable kSysLogTable = {
    "<tr><plptdtitle>&nbsp;Date</plptdtitle><plptdtitle>&nbsp;Event "
    "type</plptdtitle><plptdtitle>&nbsp;Severity"
    "</plptdtitle><plptdtitle>&nbsp;Source</plptdtitle><plptdtitle>&nbsp;Message</plptdtitle><tr>",
    " Origin: TABLE SysLog!"};
const ViewerTable kEventLogTable = {"<tr><plptdtitle>&nbsp;Date</plptdtitle><plptdtitle>&nbsp;EventLog "
                                    "Type</plptdtitle><plptdtitle>&nbsp;Computer"
                                    "</plptdtitle><plptdtitle>&nbsp;Event "
                                    "type</plptdtitle><plptdtitle>&nbsp;Source</plptdtitle><plptdtitle>&nbsp;"
                                    "Description</plptdtitle><tr>",
                                    " Origin: TABLE Event_Log!"};

void ConnectionSettings::Load(const std::string& connectionString)
{
    std::lock_guard lock(m_lock);
    // m_driverName is refreshed only when the parse succeeds; it drives Set for Path, UsesLimit
    // and GetDialect.
    if (m_settings.ParseConnectionString(connectionString))
        m_settings.GetKeyword("DRIVER", m_driverName);
}

HRESULT ConnectionSettings::Get(ConnectionProperty property, std::string& value) const
{
    std::lock_guard lock(m_lock);
    value.clear();
    std::string driver;
    m_settings.GetKeyword("DRIVER", driver);
    // The driver is read from the DRIVER keyword on every call and matched ignoring case.
    const char* keyword = Keyword(KeywordsOf(driver, DriverMatch::IgnoringCase), property);
    // Example: Server under the file driver has no keyword, so value stays empty and the result is
    // S_OK; only Path without a keyword returns S_FALSE.
    if (!keyword)
        return property == ConnectionProperty::Path ? S_FALSE : S_OK;
    m_settings.GetKeyword(keyword, value);
    // Get never returns the stored password. A non-empty password reads as kPasswordMask and an
    // empty one as empty.
    if (property == ConnectionProperty::Password)
        value = value.empty() ? std::string() : std::string(kPasswordMask);
    return S_OK;
}

void ConnectionSettings::Set(ConnectionProperty property, const std::string& value)
{
    // The mask coming back from a form means the password was not edited, so the stored one stays.
    // This check needs no state and runs before locking.
    if (property == ConnectionProperty::Password && value == kPasswordMask)
        return;
    std::lock_guard lock(m_lock);
    std::string driver;
    DriverMatch match = DriverMatch::IgnoringCase;
    // Path is resolved through the remembered driver name matched exactly. The other properties
    // use the current DRIVER keyword matched ignoring case.
    if (property == ConnectionProperty::Path) {
        driver = m_driverName;
        match = DriverMatch::Exact;
    } else {
        m_settings.GetKeyword("DRIVER", driver);
    }
    if (const char* keyword = Keyword(KeywordsOf(driver, match), property))
        m_settings.SetKeyword(keyword, value);
}

std::string ConnectionSettings::GetOdbc() const
{
    std::lock_guard lock(m_lock);
    std::string driver;
    m_settings.GetKeyword("DRIVER", driver);
    return driver;
}

void ConnectionSettings::SetOdbc(const std::string& driver)
{
    // Any other name is dropped with no change, so the settings keep their current driver.
    if (driver != kSqlServerDriverName && driver != kAccessDriverName && driver != kMySqlDriverName)
        return;
    std::lock_guard lock(m_lock);
    m_driverName = driver;
    m_settings.SetDriver(driver);
    m_settings.SetKeyword("DRIVER", driver);
    // Without it the file driver would take whatever path came next, or none, and make its database in
    // the current folder.
    if (driver == kAccessDriverName && !m_localFile.empty())
        m_settings.SetKeyword("DBQ", platform::GetProgramFolder() + "/DataBase/" + m_localFile);
}

std::string ConnectionSettings::BuildConnectionString() const
{
    std::lock_guard lock(m_lock);
    return m_settings.BuildConnectionString();
}

bool ConnectionSettings::UsesLimit() const
{
    std::lock_guard lock(m_lock);
    // A substring test: any driver name containing "MySQL" uses LIMIT.
    return m_driverName.find("MySQL") != std::string::npos;
}

db::Dialect ConnectionSettings::GetDialect() const
{
    std::lock_guard lock(m_lock);
    if (m_driverName.find("MySQL") != std::string::npos)
        return db::Dialect::MySql;
    // Only the exact name "SQL Server" maps to SqlServer. Every other name without "MySQL", the
    // file driver included, maps to Sqlite.
    if (m_driverName == "SQL Server")
        return db::Dialect::SqlServer;
    return db::Dialect::Sqlite;
}

std::string TestConnectionWith(const ConnectionSettings& current, const std::string& odbc,
                               const std::string& server, const std::string& path, const std::string& login,
                               const std::string& password)
{
    // The trial keeps the same local file, so switching it to the file driver points at the
    // component's own database.
    ConnectionSettings trial(current.LocalFile());
    trial.Load(current.BuildConnectionString());
    // SetOdbc is called only when the driver actually changes, so the keywords loaded from the
    // current string survive otherwise.
    if (odbc != trial.GetOdbc())
        trial.SetOdbc(odbc);
    trial.Set(ConnectionProperty::Server, server);
    if (!path.empty())
        trial.Set(ConnectionProperty::Path, path);
    trial.Set(ConnectionProperty::Login, login);
    // Set ignores the mask, so a form that left the password untouched tests with the stored one.
    trial.Set(ConnectionProperty::Password, password);
    db::Connection connection;
    // The connection must both open and answer a ping. An empty error text becomes "no answer.".
    if (connection.Open(trial.BuildConnectionString()) && connection.Ping())
        return {};
    std::string reason = connection.GetLastError();
    if (reason.empty())
        reason = "no answer.";
    return "The database cannot be reached: " + reason;
}

std::string TableFragment(const ViewerTable& table, std::string_view rows)
{
    std::string out = "<plptable>";
    out += table.header;
    out += rows;
    out += "</plptable>";
    return out;
}

HRESULT RunViewerQuery(const ViewerTable& table, const std::function<int()>& connect,
                       const std::function<int(const std::string&, std::string&)>& execute,
                       const std::string& query, std::string& result)
{
    // Both callbacks report success as nonzero. Example: a failed execute with kSysLogTable
    // returns the query error text followed by " Origin: TABLE SysLog!".
    if (!connect()) {
        result = kConnectError;
        return S_FALSE;
    }
    std::string rows;
    if (!execute(query, rows)) {
        result = std::string(kQueryError) + std::string(table.origin);
        return S_FALSE;
    }
    result = TableFragment(table, rows);
    return S_OK;
}

std::string NoSiteColumnText(std::string_view table)
{
    return "The " + std::string(table) +
           " table of this database was made before sites and cannot be filtered by site: run DbInstaller to "
           "add the site column, or leave Site empty to see every row.";
}

std::string LatestRowsQuery(bool usesLimit, std::string_view fromClause)
{
    // Example: usesLimit false with "History" gives "SELECT TOP 50 * FROM History".
    return usesLimit ? "SELECT * FROM " + std::string(fromClause) + " LIMIT 50"
                     : "SELECT TOP 50 * FROM " + std::string(fromClause);
}

} // namespace scripting
