#pragma once

#include <string>
#include <vector>

namespace dbtest {

// The console's viewer queries, word for word, in both forms.
struct ViewerQuery
{
    std::string table;
    std::string filter; // the column value the query selects, empty for all rows
    std::string top;    // SQL Server and file databases
    std::string limit;  // MySQL
};

const std::vector<ViewerQuery>& ViewerQueries();

} // namespace dbtest
