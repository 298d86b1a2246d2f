#pragma once

// The history viewer's search: the WHERE clause for a filter (site, computer, monitor, event type, text,
// date range) and the page and count queries around it, in each database's dialect. Every value a
// page gives is written as a quoted literal (or, for dates, rebuilt from its parsed numbers), so no
// text from a form can change what a query does.

#include "db/ConnectionString.h"

#include <string>
#include <string_view>

namespace scripting {

struct HistoryFilter
{
    std::string computer; // exact computer name; empty: any
    std::string monitor;  // the monitor the event belongs to (first keyword); empty: any
    int eventType = -1;   // 0 error, 1 warning, 2 information; -1: any
    std::string text;     // found in the computer, source, keywords or description; empty: any
    std::string from;     // "YYYY-MM-DD" or "YYYY-MM-DD HH:MM[:SS]" (a "T" may separate); empty: open
    std::string to;       // as from; a date alone means the end of that day
    std::string site;     // the site (service) that wrote the event; empty: any
};

// The condition for the filter ("" when it selects everything), or false and a message for a page
// when a date cannot be read.
bool HistoryWhereClause(const HistoryFilter& filter, db::Dialect dialect, std::string& where,
                        std::string& error);

// Newest first: rows [offset, offset + rows) of the selection.
std::string HistoryPageQuery(const std::string& where, db::Dialect dialect, long offset, long rows);
std::string HistoryCountQuery(const std::string& where);

// A quoted string literal of the dialect.
std::string SqlLiteral(std::string_view text, db::Dialect dialect);

// Which end of a day, hour or minute a date without seconds stands for.
enum class DayEdge
{
    Start,
    End
};
// "YYYY-MM-DD HH:MM:SS" from the accepted forms; false for anything else.
bool ParseFilterDate(std::string_view text, DayEdge edge, std::string& normalised);

} // namespace scripting
