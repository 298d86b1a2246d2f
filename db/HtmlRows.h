#pragma once

#include "markup/HtmlText.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace db {

class Statement;

// Rows carry text from the network: every value goes through this before it reaches a page.
using markup::AppendHtmlEscaped;
using markup::HtmlEscape;

// Appends every remaining row of an executed statement as "<tr>" + one "<td>" per column + "</tr>",
// leaving out the columns named in skipColumns (the table's key and the site, which the viewers show
// no heading for). NULL values give empty cells. False when reading fails.
bool AppendRowsAsHtml(Statement& statement, std::initializer_list<std::string_view> skipColumns,
                      std::string& out);

} // namespace db
