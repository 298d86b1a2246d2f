#include "service/program/ScriptObjects.h"

// Scripting classes join here as they are written: a row in each table below (and the library in
// this folder's CMakeLists.txt).

namespace service {

const std::vector<ScriptingClassRegistration>& ScriptingClassRegistrations()
{
    // Every scripting class of the service, ComProductProperties to ComEventLogConsolidation.
    static const std::vector<ScriptingClassRegistration> rows = {};
    return rows;
}

const std::vector<ScriptObjectRow>& ScriptObjectRows()
{
    // In this order: "Product" (ComProductProperties), "Accounts" (ComAccounts), "LogicalGroups"
    // (ComLogicalGroups), "History" (ComHistory), "Utilities" (ComUtilities), "SysLog" (ComSysLog),
    // "EventLogConsolidation" (ComEventLogConsolidation).
    static const std::vector<ScriptObjectRow> rows = {};
    return rows;
}

} // namespace service
