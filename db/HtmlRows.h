#pragma once

#include "platform/HtmlText.h"

#include <string>
#include <string_view>

namespace db {

class Statement;

// Rows carry text from the network: every value goes through this before it reaches a page.
using platform::AppendHtmlEscaped;
using platform::HtmlEscape;

// Appends every remaining row of an executed statement as "<tr>" + one "<td>" per column + "</tr>",
// leaving out the column named skipColumn (the table's key, which the viewers show no heading for).
// NULL values give empty cells. False when reading fails.
bool AppendRowsAsHtml(Statement& statement, std::string_view skipColumn, std::string& out);

} // namespace db
