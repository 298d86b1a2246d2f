/*
 * Renders the remaining rows of an executed statement as HTML table rows. The set of shown columns
 * is worked out once from the column names; then each fetched row is read column by column through
 * Statement::GetText, and every value is escaped before it is appended.
 */
#include "db/HtmlRows.h"

#include "db/Odbc.h"

#include <strings.h>
#include <vector>

namespace db {

bool AppendRowsAsHtml(Statement& statement, std::initializer_list<std::string_view> skipColumns,
                      std::string& out)
{
    int count = statement.GetColumnCount();
    if (count < 0)
        return false;
    std::vector<int> shown;
    for (int column = 1; column <= count; ++column) {
        const std::string name = statement.GetColumnName(column);
        bool skip = false;
        // A column is skipped only when a non-empty skip name has the same length and matches
        // without regard to case.
        for (std::string_view skipColumn : skipColumns)
            skip = skip || (!skipColumn.empty() && name.size() == skipColumn.size() &&
                            strncasecmp(name.c_str(), skipColumn.data(), skipColumn.size()) == 0);
        if (!skip)
            shown.push_back(column);
    }
    std::string value;
    bool isNull = false;
    for (;;) {
        switch (statement.Fetch()) {
        // Output already appended stays in out when a later fetch or read fails.
        case FetchResult::End:
            return true;
        case FetchResult::Error:
            return false;
        case FetchResult::Row:
            break;
        }
        out += "<tr>";
        // Ascending order: some drivers return column data only left to right.
        for (int column : shown) {
            // A NULL value comes back as an empty string, which gives an empty cell.
            if (!statement.GetText(column, value, isNull))
                return false;
            out += "<td>";
            AppendHtmlEscaped(out, value);
            out += "</td>";
        }
        out += "</tr>";
    }
}

} // namespace db
