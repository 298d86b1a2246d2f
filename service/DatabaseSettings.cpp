/*
 * Turns an ODBC connection string into keyword properties and back, using a fixed table of
 * keywords for each driver. SetDriver resets the bag to DRIVER plus that driver's keywords at
 * their defaults, and SetKeyword only updates keywords already defined. ParseConnectionString
 * therefore calls SetDriver before reading any key, and it stops at the first key the driver
 * lacks. BuildConnectionString walks the same table, so keywords always come out in table order,
 * whatever order they were parsed in. The driver list is a mutex-guarded global; until
 * FillDatabaseDriverList runs it is empty, and SetDriver rejects every name.
 */
#include "service/DatabaseSettings.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

namespace {

struct KeywordRow
{
    const char* driver;
    const char* keyword;
    const char* defaultValue;
    const char* description;
};

// Each driver's keywords, in the order they are defined and written.
constexpr KeywordRow kKeywords[] = {
    {kSqlServerDriverName, "SERVER", "localhost", "SQL Server name"},
    {kSqlServerDriverName, "DATABASE", "Pellion-Pro", "SQL Database name"},
    {kSqlServerDriverName, "UID", "", "Used ID"},
    {kSqlServerDriverName, "PWD", "", "Password"},
    {kMySqlDriverName, "Server", "localhost", "MySQL Server name"},
    {kMySqlDriverName, "Database", "PellionPro", "MySQL Database name"},
    {kMySqlDriverName, "User", "root", "UsedName"},
    {kMySqlDriverName, "Password", "", "Password"},
    {kAccessDriverName, "DBQ", "", "Path to database"},
    {kAccessDriverName, "UID", "", "Used ID"},
    {kAccessDriverName, "PWD", "", "Password"},
};

constexpr const char* kDriverKeyword = "DRIVER";
constexpr const char* kDriverDescription = "Database Driver Type";

std::mutex g_driverListLock;
std::vector<std::string> g_driverList;

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // Compares without regard to case. Each char is cast to unsigned char first, because toupper
    // on a negative char is undefined.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

bool NeedsBraces(const std::string& value)
{
    // For example, "a;b" and "{x" need braces, but "x{" does not.
    return value.find_first_of(";}") != std::string::npos || (!value.empty() && value.front() == '{');
}

std::string Braced(const std::string& value)
{
    // Each "}" is doubled: "a}b" becomes "{a}}b}", which ParseConnectionString reads back as
    // "a}b".
    std::string text = "{";
    for (char c : value) {
        text += c;
        if (c == '}')
            text += '}';
    }
    return text + "}";
}

} // namespace

void FillDatabaseDriverList()
{
    std::lock_guard lock(g_driverListLock);
    g_driverList = {kSqlServerDriverName, kAccessDriverName, kMySqlDriverName};
}

std::vector<std::string> GetDatabaseDriverList()
{
    std::lock_guard lock(g_driverListLock);
    return g_driverList;
}

BOOL IsDatabaseDriver(const std::string& name)
{
    std::lock_guard lock(g_driverListLock);
    return std::find(g_driverList.begin(), g_driverList.end(), name) != g_driverList.end() ? TRUE : FALSE;
}

CDatabaseSettings::CDatabaseSettings()
{
    m_properties.AddStringProperty(kDriverKeyword, kDriverDescription, "");
}

CDatabaseSettings::~CDatabaseSettings() = default;

BOOL CDatabaseSettings::SetKeyword(const std::string& keyword, const std::string& value)
{
    // Only keywords already defined as strings are accepted, which is how the parser detects a key
    // the driver does not have.
    if (m_properties.GetPropertyType(keyword) != kPropertyString)
        return FALSE;
    return m_properties.SetStringProperty(keyword, value);
}

BOOL CDatabaseSettings::GetKeyword(const std::string& keyword, std::string& value) const
{
    value.clear();
    m_properties.GetStringProperty(keyword, value);
    return value.empty() ? TRUE : FALSE;
}

BOOL CDatabaseSettings::SetDriver(const std::string& driverName)
{
    // The bag is cleared before the name is checked, so a rejected name still loses every earlier
    // keyword.
    m_properties.RemoveAll();
    m_properties.AddStringProperty(kDriverKeyword, kDriverDescription, "");
    if (!IsDatabaseDriver(driverName))
        return FALSE;
    m_properties.SetStringProperty(kDriverKeyword, driverName);
    for (const KeywordRow& row : kKeywords) {
        if (driverName == row.driver)
            m_properties.AddStringProperty(row.keyword, row.description, row.defaultValue);
    }
    return TRUE;
}

std::string CDatabaseSettings::BuildConnectionString() const
{
    const std::string driver = m_properties.GetStringValue(kDriverKeyword);
    // MySQL strings start directly with DRIVER, and every other driver gets "ODBC;". For example,
    // SQL Server gives "ODBC;DRIVER={SQL Server};SERVER=localhost;" followed by DATABASE, UID and
    // PWD.
    std::string text = driver == kMySqlDriverName ? "" : "ODBC;";
    text += "DRIVER={" + driver + "};";
    for (const KeywordRow& row : kKeywords) {
        if (driver != row.driver)
            continue;
        const std::string value = m_properties.GetStringValue(row.keyword);
        text += std::string(row.keyword) + "=" + (NeedsBraces(value) ? Braced(value) : value) + ";";
    }
    return text;
}

BOOL CDatabaseSettings::ParseConnectionString(const std::string& connectionString)
{
    std::string_view text = connectionString;
    // The "ODBC;" prefix is optional and matched without regard to case, so both forms
    // BuildConnectionString writes parse.
    if (StartsWithNoCase(text, "ODBC;"))
        text.remove_prefix(5);
    if (!StartsWithNoCase(text, "DRIVER") || text.size() < 8)
        return FALSE;
    // Skips the eight characters of "DRIVER={". The name runs to the first "}", so "DRIVER={SQL
    // Server};" gives "SQL Server"; an empty name or no "}" fails.
    text.remove_prefix(8); // "DRIVER={"
    const std::size_t close = text.find('}');
    if (close == std::string_view::npos || close == 0)
        return FALSE;
    const std::string driver(text.substr(0, close));
    if (!SetDriver(driver))
        return FALSE;
    // SQL Server and Access keys are upper-case in the table, so parsed keys are upper-cased
    // before lookup. MySQL keys must match the table's case as written, for example "Server".
    const bool upperCaseKeys = driver != kMySqlDriverName;

    // Pairs start after the first ";" following the driver name. With no ";", only DRIVER is set
    // and parsing succeeds.
    const std::size_t end = text.find(';');
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!text.empty()) {
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return FALSE;
        std::string key(text.substr(0, equals));
        if (upperCaseKeys) {
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        }
        text.remove_prefix(equals + 1);

        std::string value;
        if (!text.empty() && text.front() == '{') {
            // A braced value runs to the first "}" that is not doubled.
            std::size_t i = 1;
            for (;; ++i) {
                if (i >= text.size())
                    return FALSE;
                if (text[i] == '}') {
                    // For example, "{a}}b};" reads as "a}b": the doubled "}" adds one "}" and
                    // skips the second.
                    if (i + 1 < text.size() && text[i + 1] == '}') {
                        value += '}';
                        ++i;
                        continue;
                    }
                    break;
                }
                value += text[i];
            }
            text.remove_prefix(i + 1);
            if (text.empty() || text.front() != ';')
                return FALSE;
            text.remove_prefix(1);
        } else {
            const std::size_t semicolon = text.find(';');
            // An unbraced value must end with ";". A last pair without one fails the whole parse,
            // even though the earlier pairs were already set.
            if (semicolon == std::string_view::npos)
                return FALSE;
            value = std::string(text.substr(0, semicolon));
            text.remove_prefix(semicolon + 1);
        }
        // An unknown key ends parsing with TRUE, keeping the pairs already set and ignoring the
        // rest.
        if (!SetKeyword(key, value))
            break;
    }
    return TRUE;
}
