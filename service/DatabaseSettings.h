#pragma once

// CDatabaseSettings: one ODBC connection string seen as keyword/value pairs, the keywords being
// those of its driver. The database viewer objects edit a component's connection string through
// it. Three drivers are known; their keyword names (and the case of those names) differ.
//
// The driver list is process-wide, filled once at start-up and read by console threads.

#include "foundation/Properties.h"
#include "platform/Types.h"

#include <string>
#include <vector>

inline constexpr const char* kSqlServerDriverName = "SQL Server";
inline constexpr const char* kAccessDriverName = "Microsoft Access Driver (*.mdb)";
inline constexpr const char* kMySqlDriverName = "MySQL ODBC 3.51 Driver";

// Fills the list with the three known driver names, in the order pages offer them.
void FillDatabaseDriverList();
std::vector<std::string> GetDatabaseDriverList();
// TRUE when the name is exactly one of the list's names.
BOOL IsDatabaseDriver(const std::string& name);

class CDatabaseSettings
{
public:
    CDatabaseSettings();
    virtual ~CDatabaseSettings();

    // TRUE when the keyword exists for the current driver and took the value.
    BOOL SetKeyword(const std::string& keyword, const std::string& value);
    // value := the keyword's value (empty when there is no such keyword); non-zero when that value
    // is empty.
    BOOL GetKeyword(const std::string& keyword, std::string& value) const;
    // Drops every keyword; for a listed driver defines DRIVER and its keywords with their defaults.
    // FALSE (only an empty DRIVER left) for any other name.
    BOOL SetDriver(const std::string& driverName);

    // "ODBC;DRIVER={name};KEY=value;..." (no "ODBC;" for the MySQL driver), every keyword of the
    // driver written. A value that could not be read back as written (";" or "}" in it, or a
    // leading "{") is written in braces with "}" doubled, as ODBC reads it.
    std::string BuildConnectionString() const;
    // Takes a connection string apart into DRIVER and the driver's keywords. FALSE when it names
    // no known driver or is malformed; parsing stops (TRUE) at a key the driver does not have.
    BOOL ParseConnectionString(const std::string& text);

    const CProperties& GetProperties() const { return m_properties; }

private:
    CProperties m_properties;
};
