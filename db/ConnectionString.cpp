/*
 * Parses, rebuilds and rewrites ODBC connection strings and queries for the drivers installed
 * here. SplitConnectionString and JoinConnectionString convert between "KEY=value;" text and an
 * ordered list of pairs, with brace quoting. AdaptConnectionString trims the stored text, drops a
 * leading "ODBC;", splits it, chooses a dialect from the DRIVER value, adds defaults for that
 * dialect, and joins the result again. AdaptQuery rewrites a leading "SELECT TOP n" into a
 * trailing LIMIT, but only for SQLite. Keys are matched without regard to case throughout.
 */
#include "db/ConnectionString.h"

#include "platform/TextCase.h"

#include <algorithm>
#include <cctype>

namespace db {

namespace {

char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// A case-insensitive substring search; an empty part matches any text.
bool ContainsNoCase(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char x, char y) { return Lower(x) == Lower(y); }) != text.end();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && platform::EqualWithoutCase(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Returns the first pair whose key matches, so when a key appears twice the earlier value wins.
const ConnectionAttribute* Find(const std::vector<ConnectionAttribute>& attributes, std::string_view key)
{
    for (const auto& a : attributes) {
        if (platform::EqualWithoutCase(a.key, key))
            return &a;
    }
    return nullptr;
}

// Defaults never replace a value the caller already supplied, under any casing of the key.
void AddIfMissing(std::vector<ConnectionAttribute>& attributes, std::string_view key, std::string_view value)
{
    if (!Find(attributes, key))
        attributes.push_back({std::string(key), std::string(value)});
}

} // namespace

// For example, "A=1; B={x;}}y} ;C" gives A="1" and B="x;}y"; the key " B" is trimmed, and "C" is
// dropped because it has no "=".
std::vector<ConnectionAttribute> SplitConnectionString(std::string_view text)
{
    std::vector<ConnectionAttribute> result;
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find('=', i);
        size_t semi = text.find(';', i);
        // A ";" that comes before the next "=" ends a segment with no key, so that segment is
        // skipped.
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            // A segment without "=": nothing usable up to the next ";".
            if (semi == std::string_view::npos)
                break;
            i = semi + 1;
            continue;
        }
        ConnectionAttribute attribute;
        // Only keys are trimmed; an unbraced value keeps its surrounding spaces.
        attribute.key = std::string(Trim(text.substr(i, eq - i)));
        i = eq + 1;
        if (i < text.size() && text[i] == '{') {
            ++i;
            while (i < text.size()) {
                // Inside braces, "}}" gives a literal "}" and a single "}" closes the value; if no
                // closing brace appears, the value runs to the end of the text.
                if (text[i] == '}') {
                    if (i + 1 < text.size() && text[i + 1] == '}') {
                        attribute.value += '}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                attribute.value += text[i++];
            }
            // Anything between the closing brace and the next ";" is discarded.
            size_t next = text.find(';', i);
            i = next == std::string_view::npos ? text.size() : next + 1;
        } else {
            size_t next = text.find(';', i);
            size_t end = next == std::string_view::npos ? text.size() : next;
            attribute.value = std::string(text.substr(i, end - i));
            i = next == std::string_view::npos ? text.size() : next + 1;
        }
        // A segment such as "=x" has an empty key and is dropped.
        if (!attribute.key.empty())
            result.push_back(std::move(attribute));
    }
    return result;
}

std::string JoinConnectionString(const std::vector<ConnectionAttribute>& attributes)
{
    std::string text;
    for (const auto& a : attributes) {
        text += a.key;
        text += '=';
        // DRIVER is always braced. So is any value containing ";", "{" or "}" or starting with
        // whitespace, so Split reads it back unchanged; for example, "a}b" is written as "{a}}b}".
        bool brace = platform::EqualWithoutCase(a.key, "DRIVER") ||
                     a.value.find_first_of(";{}") != std::string::npos ||
                     (!a.value.empty() && std::isspace(static_cast<unsigned char>(a.value.front())));
        if (brace) {
            text += '{';
            for (char c : a.value) {
                text += c;
                if (c == '}')
                    text += '}';
            }
            text += '}';
        } else {
            text += a.value;
        }
        // Every pair, including the last, ends in ";".
        text += ';';
    }
    return text;
}

Dialect DialectOfDriver(std::string_view driverName)
{
    // The exact Access driver name maps to SQLite, and the SQLite test runs first. A name such as
    // "MySQL ODBC 3.51 Driver" matches "mysql" and becomes MySql; plain "SQL Server" becomes
    // SqlServer.
    if (platform::EqualWithoutCase(driverName, kAccessDriver) || ContainsNoCase(driverName, "sqlite"))
        return Dialect::Sqlite;
    if (ContainsNoCase(driverName, "mysql") || ContainsNoCase(driverName, "mariadb"))
        return Dialect::MySql;
    if (ContainsNoCase(driverName, "sql server") || ContainsNoCase(driverName, "freetds"))
        return Dialect::SqlServer;
    return Dialect::Unknown;
}

bool AdaptConnectionString(std::string_view text, OdbcTarget& out, std::string& error)
{
    // Trimming comes first so that a leading "ODBC;" is still recognised after surrounding
    // whitespace.
    text = Trim(text);
    if (StartsWithNoCase(text, "ODBC;"))
        text.remove_prefix(5);
    auto attributes = SplitConnectionString(text);
    const ConnectionAttribute* driver = Find(attributes, "DRIVER");
    if (!driver || driver->value.empty()) {
        error = "The connection string names no driver.";
        return false;
    }
    // Resetting out clears filePath, so only the SQLite branch below leaves it non-empty.
    out = OdbcTarget{};
    out.dialect = DialectOfDriver(driver->value);

    switch (out.dialect) {
    case Dialect::Sqlite: {
        const ConnectionAttribute* file = Find(attributes, "DBQ");
        if (!file)
            file = Find(attributes, "Database");
        if (!file || Trim(file->value).empty()) {
            error = "The connection string names no database file.";
            return false;
        }
        // The stored paths are built with backslashes.
        std::string path(Trim(file->value));
        std::replace(path.begin(), path.end(), '\\', '/');
        // The list is rebuilt with DRIVER and Database first. For example, DBQ=db\log.mdb becomes
        // Database=db/log.mdb, and UID and PWD are dropped.
        std::vector<ConnectionAttribute> adapted{{"DRIVER", driver->value}, {"Database", path}};
        // Every other key the caller gave is kept after the two leading pairs.
        for (const auto& a : attributes) {
            if (!platform::EqualWithoutCase(a.key, "DRIVER") && !platform::EqualWithoutCase(a.key, "DBQ") &&
                !platform::EqualWithoutCase(a.key, "Database") && !platform::EqualWithoutCase(a.key, "UID") &&
                !platform::EqualWithoutCase(a.key, "PWD"))
                adapted.push_back(a);
        }
        // Writers and the viewer share the file: wait for each other instead of failing at once.
        AddIfMissing(adapted, "Timeout", "10000");
        AddIfMissing(adapted, "JournalMode", "WAL");
        AddIfMissing(adapted, "SyncPragma", "NORMAL");
        // Prepared statements run as prepared; without it the driver parses the text again each time.
        AddIfMissing(adapted, "StepAPI", "1");
        out.filePath = path;
        out.connectionString = JoinConnectionString(adapted);
        return true;
    }
    case Dialect::MySql:
        // Rows carry UTF-8 text from the network; a server that vanishes must not hang a writer forever.
        AddIfMissing(attributes, "CHARSET", "utf8mb4");
        AddIfMissing(attributes, "READ_TIMEOUT", "120");
        AddIfMissing(attributes, "WRITE_TIMEOUT", "120");
        break;
    case Dialect::SqlServer:
        // Only the exact values "(local)" and "." are rewritten.
        for (auto& a : attributes) {
            if (platform::EqualWithoutCase(a.key, "SERVER") && (a.value == "(local)" || a.value == "."))
                a.value = "localhost";
        }
        break;
    case Dialect::Unknown:
        break;
    }
    out.connectionString = JoinConnectionString(attributes);
    return true;
}

std::string AdaptQuery(Dialect dialect, std::string_view sql)
{
    // Every dialect except SQLite gets the text back unchanged.
    if (dialect != Dialect::Sqlite)
        return std::string(sql);
    std::string_view rest = Trim(sql);
    auto skipWord = [&](std::string_view word) {
        if (!StartsWithNoCase(rest, word) || rest.size() == word.size() ||
            !std::isspace(static_cast<unsigned char>(rest[word.size()])))
            return false;
        rest = Trim(rest.substr(word.size()));
        return true;
    };
    // Both words must be followed by whitespace, so "SELECT TOP(5) ..." or "SELECTTOP" is returned
    // as given.
    if (!skipWord("SELECT") || !skipWord("TOP"))
        return std::string(sql);
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])))
        ++digits;
    // The count must be digits followed by whitespace. For example, "SELECT TOP 5 Name FROM t;"
    // becomes "SELECT Name FROM t LIMIT 5".
    if (digits == 0 || digits == rest.size() || !std::isspace(static_cast<unsigned char>(rest[digits])))
        return std::string(sql);
    std::string_view count = rest.substr(0, digits);
    rest = Trim(rest.substr(digits));
    // Trailing semicolons are removed because LIMIT has to come after the rest of the statement.
    while (!rest.empty() && rest.back() == ';')
        rest = Trim(rest.substr(0, rest.size() - 1));
    std::string adapted = "SELECT ";
    adapted += rest;
    adapted += " LIMIT ";
    adapted += count;
    return adapted;
}

} // namespace db
