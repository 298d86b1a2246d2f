/*
 * Turns the history page's filter fields into a WHERE clause and into the paged and counting
 * queries built on it. Every value is embedded as a SQL literal escaped for the target dialect.
 * Text filters become LIKE patterns with their own escape character. Dates are checked and
 * rewritten into one fixed form before they reach the SQL, and a date that cannot be read stops
 * the whole clause with a message for the page. The clause from HistoryWhereClause is passed
 * unchanged to both query builders, so a page of rows and its total use the same filter.
 */
#include "scripting/HistorySearch.h"

#include <cctype>
#include <cstdio>

namespace scripting {

namespace {

// The escape character of LIKE patterns: not a backslash, which MySQL would read once more.
constexpr char kLikeEscape = '!';

enum class LikeMatch
{
    Anywhere,
    Prefix
};

// Escapes the two wildcards and the escape character itself, plus "[" for SQL Server, where it
// opens a character class. Anywhere also adds a leading %. Example: "50%" with Anywhere gives
// '%50!%%' ESCAPE '!'.
std::string LikePattern(std::string_view text, LikeMatch match, db::Dialect dialect)
{
    std::string pattern = match == LikeMatch::Prefix ? "" : "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == kLikeEscape || (dialect == db::Dialect::SqlServer && c == '['))
            pattern += kLikeEscape;
        pattern += c;
    }
    pattern += '%';
    return SqlLiteral(pattern, dialect) + " ESCAPE '" + kLikeEscape + "'";
}

// Reads exactly digits decimal digits starting at position at. It fails if the text is too short
// or any character is not a digit.
bool ReadNumber(std::string_view text, std::size_t at, std::size_t digits, int& value)
{
    if (at + digits > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::string DateLiteral(const std::string& normalised, db::Dialect dialect)
{
    if (dialect != db::Dialect::SqlServer)
        return "'" + normalised + "'";
    // SQL Server reads "YYYY-MM-DD" by the session's date format; "YYYYMMDD hh:mm:ss" it never misreads.
    return "'" + normalised.substr(0, 4) + normalised.substr(5, 2) + normalised.substr(8, 2) +
           normalised.substr(10) + "'";
}

void And(std::string& where, const std::string& condition)
{
    if (!where.empty())
        where += " AND ";
    where += condition;
}

} // namespace

// Drops NUL characters and doubles single quotes. For MySQL it also doubles backslashes, which
// MySQL reads as escapes inside literals. Example: it's gives 'it''s'.
std::string SqlLiteral(std::string_view text, db::Dialect dialect)
{
    std::string literal = "'";
    for (char c : text) {
        if (c == '\0')
            continue;
        if (c == '\'')
            literal += '\'';
        else if (c == '\\' && dialect == db::Dialect::MySql)
            literal += '\\';
        literal += c;
    }
    literal += '\'';
    return literal;
}

bool ParseFilterDate(std::string_view text, DayEdge edge, std::string& normalised)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    const bool endOfDay = edge == DayEdge::End;
    // Missing time fields take the edge's first or last moment. A bare date at the End edge
    // becomes 23:59:59; at the Start edge it becomes 00:00:00.
    int year, month, day, hour = endOfDay ? 23 : 0, minute = endOfDay ? 59 : 0, second = endOfDay ? 59 : 0;
    if (!ReadNumber(text, 0, 4, year) || text.size() < 10 || text[4] != '-' ||
        !ReadNumber(text, 5, 2, month) || text[7] != '-' || !ReadNumber(text, 8, 2, day))
        return false;
    // After the date, a space or "T" may be followed by hh:mm, optionally with :ss; the whole text
    // is then exactly 16 or 19 characters.
    if (text.size() > 10) {
        if ((text[10] != ' ' && text[10] != 'T') || !ReadNumber(text, 11, 2, hour) || text.size() < 16 ||
            text[13] != ':' || !ReadNumber(text, 14, 2, minute))
            return false;
        // A time without seconds gets 59 at the end edge, so a last date written with hh:mm still
        // covers that whole minute.
        second = endOfDay ? 59 : 0;
        if (text.size() > 16 && (text.size() != 19 || text[16] != ':' || !ReadNumber(text, 17, 2, second)))
            return false;
    }
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                  second);
    normalised = buffer;
    return true;
}

bool HistoryWhereClause(const HistoryFilter& filter, db::Dialect dialect, std::string& where,
                        std::string& error)
{
    where.clear();
    if (!filter.site.empty())
        And(where, "site = " + SqlLiteral(filter.site, dialect));
    if (!filter.computer.empty())
        And(where, "computer = " + SqlLiteral(filter.computer, dialect));
    // A monitor matches a keywords value equal to it or starting with it and a comma. Example:
    // "Disk" matches "Disk" and "Disk,x" but not "Disks".
    if (!filter.monitor.empty())
        And(where, "(keywords = " + SqlLiteral(filter.monitor, dialect) + " OR keywords LIKE " +
                       LikePattern(filter.monitor + ",", LikeMatch::Prefix, dialect) + ")");
    // Only event types 0 to 2 filter; any other value, negative ones included, leaves the type
    // unfiltered.
    if (filter.eventType >= 0 && filter.eventType <= 2)
        And(where, "event_type = " + std::to_string(filter.eventType));
    if (!filter.text.empty()) {
        // One pattern is searched in four columns, and a match in any of them is enough.
        const std::string pattern = LikePattern(filter.text, LikeMatch::Anywhere, dialect);
        And(where, "(computer LIKE " + pattern + " OR source LIKE " + pattern + " OR keywords LIKE " +
                       pattern + " OR description LIKE " + pattern + ")");
    }
    std::string date;
    if (!filter.from.empty()) {
        if (!ParseFilterDate(filter.from, DayEdge::Start, date)) {
            error = "Write the first date as YYYY-MM-DD, with a time as YYYY-MM-DD HH:MM if you like.";
            return false;
        }
        And(where, "sdate >= " + DateLiteral(date, dialect));
    }
    if (!filter.to.empty()) {
        if (!ParseFilterDate(filter.to, DayEdge::End, date)) {
            error = "Write the last date as YYYY-MM-DD, with a time as YYYY-MM-DD HH:MM if you like.";
            return false;
        }
        And(where, "sdate <= " + DateLiteral(date, dialect));
    }
    return true;
}

std::string HistoryPageQuery(const std::string& where, db::Dialect dialect, long offset, long rows)
{
    // The columns named: tables may hold more (the site) than the pages show.
    std::string query =
        "SELECT history_event_id, sdate, event_type, computer, source, keywords, description FROM History";
    if (!where.empty())
        query += " WHERE " + where;
    query += " ORDER BY history_event_id DESC";
    // Rows come newest first by id. SQL Server takes OFFSET ... FETCH after the ORDER BY, while
    // the other dialects take LIMIT and OFFSET. Example: offset 100 and rows 50 give " LIMIT 50
    // OFFSET 100".
    if (dialect == db::Dialect::SqlServer)
        return query + " OFFSET " + std::to_string(offset) + " ROWS FETCH NEXT " + std::to_string(rows) +
               " ROWS ONLY";
    return query + " LIMIT " + std::to_string(rows) + " OFFSET " + std::to_string(offset);
}

std::string HistoryCountQuery(const std::string& where)
{
    std::string query = "SELECT COUNT(*) FROM History";
    if (!where.empty())
        query += " WHERE " + where;
    return query;
}

} // namespace scripting
