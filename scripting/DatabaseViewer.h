#pragma once

// What the three database viewer objects (history, syslog, event log) share: the connection
// properties that map onto the keywords of their component's ODBC connection string, the choice
// of query dialect, and the HTML table fragment around the rows a component returns.

#include "automation/HResult.h"
#include "db/ConnectionString.h"
#include "service/DatabaseSettings.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace scripting {

inline constexpr std::string_view kPasswordMask = "**********";

enum class ConnectionProperty
{
    Server,
    Login,
    Password,
    Path,
};

// One component's connection string as the page edits it. Thread-safe: a viewer object is shared by
// every page.
class ConnectionSettings
{
public:
    // localFile: the file under the installation's DataBase folder that the component uses when it
    // is switched to a local database file ("VxHistory.mdb"); empty for none.
    explicit ConnectionSettings(std::string localFile = {}) : m_localFile(std::move(localFile)) {}

    // Takes the component's current connection string; the driver name stays empty when the string
    // cannot be read.
    void Load(const std::string& connectionString);

    // The property's value (a password only as the mask). S_FALSE for Path under an unknown driver.
    automation::HRESULT Get(ConnectionProperty property, std::string& value) const;
    // Writes the property's keyword for the current driver; a property the driver lacks is ignored,
    // and so is the mask written back as a password.
    void Set(ConnectionProperty property, const std::string& value);

    // The settings' DRIVER value.
    std::string GetOdbc() const;
    // Only the three known driver names are taken, each resetting the keywords to its defaults; the
    // local file driver's default is the component's own file in the installation.
    void SetOdbc(const std::string& driver);
    const std::string& LocalFile() const { return m_localFile; }

    std::string BuildConnectionString() const;
    // The dialect of the viewer queries: LIMIT for the MySQL driver, TOP for the others.
    bool UsesLimit() const;
    // The dialect the driver's database speaks (the file driver's database is SQLite).
    db::Dialect GetDialect() const;

private:
    const std::string m_localFile;
    mutable std::mutex m_lock;
    CDatabaseSettings m_settings;
    std::string m_driverName;
};

// Opens a connection with the settings a page is about to save (the current ones with the driver,
// server, path and login given; the password mask keeps the stored password), without changing
// `current`. An empty path keeps the driver's own. "" when the database answers, else why not, in words for
// the page.
std::string TestConnectionWith(const ConnectionSettings& current, const std::string& odbc,
                               const std::string& server, const std::string& path, const std::string& login,
                               const std::string& password);

struct ViewerTable
{
    std::string_view header; // the header row, ending with an opening row tag
    std::string_view origin; // " Origin: TABLE ...!"
};

extern const ViewerTable kHistoryTable;
extern const ViewerTable kSysLogTable;
extern const ViewerTable kEventLogTable;

// "<plptable>" + header + rows + "</plptable>".
std::string TableFragment(const ViewerTable& table, std::string_view rows);

// Runs a viewer query through its component: the table fragment and S_OK, or one of the error texts
// and S_FALSE (a success code, so the page prints the text).
automation::HRESULT RunViewerQuery(const ViewerTable& table, const std::function<int()>& connect,
                                   const std::function<int(const std::string&, std::string&)>& execute,
                                   const std::string& query, std::string& result);

// Whether a viewer query selects one site's rows.
enum class SiteMark
{
    No,
    Yes, // the query takes the site as its one parameter
};

// The answer to a site filter on a table made before sites, which has no site column to filter by.
std::string NoSiteColumnText(std::string_view table);

// "SELECT TOP 50 * FROM <rest>" or "SELECT * FROM <rest> LIMIT 50".
std::string LatestRowsQuery(bool usesLimit, std::string_view fromClause);

} // namespace scripting
