#include "service/program/ScriptObjects.h"

#include "scripting/ScriptingClasses.h"

// Scripting classes join here as they are written: a row in each table below (and the library in
// this folder's CMakeLists.txt).

namespace service {

const std::vector<ScriptingClassRegistration>& ScriptingClassRegistrations()
{
    // Every scripting class of the service, ComProductProperties to ComEventLogConsolidation.
    static const std::vector<ScriptingClassRegistration> rows = {
        {"service scripting classes", &scripting::RegisterScriptingClasses},
    };
    return rows;
}

const std::vector<ScriptObjectRow>& ScriptObjectRows()
{
    // In this order: "Product" (ComProductProperties), "Accounts" (ComAccounts), "LogicalGroups"
    // (ComLogicalGroups), "History" (ComHistory), "Utilities" (ComUtilities), "SysLog" (ComSysLog),
    // "EventLogConsolidation" (ComEventLogConsolidation): the scripting library keeps that list.
    static const std::vector<ScriptObjectRow> rows = [] {
        std::vector<ScriptObjectRow> list;
        for (const scripting::PublishedObject& object : scripting::PublishedObjects())
            list.push_back({object.scriptName, object.clsid, object.iid});
        return list;
    }();
    return rows;
}

} // namespace service
