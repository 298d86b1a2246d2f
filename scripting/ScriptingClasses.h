#pragma once

// The service's scripting classes as the service program registers them: every class goes into the
// process's class table, and seven objects are published to every console page by name, in the
// order pages have always seen them.

#include "automation/Guid.h"
#include "automation/HResult.h"

#include <span>
#include <string_view>

namespace scripting {

// Enters every scripting class into automation::ClassTable (again: S_FALSE per class already there).
automation::HRESULT RegisterScriptingClasses();

// Takes them out again, at the end of the service's run.
void UnregisterScriptingClasses();

struct PublishedObject
{
    std::string_view scriptName;
    const automation::CLSID* clsid;
    const automation::IID* iid;
};

// "Product", "Accounts", "LogicalGroups", "History", "Utilities", "SysLog", "EventLogConsolidation".
std::span<const PublishedObject> PublishedObjects();

} // namespace scripting
