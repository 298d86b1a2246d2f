#pragma once

// What the service offers console pages: the scripting classes it enters into the process's class
// table at start-up, and the objects it registers with the console under their script names, in
// the order pages have always seen them. Both are tables: a new class is one more row.

#include "automation/Guid.h"
#include "automation/HResult.h"

#include <string_view>
#include <vector>

namespace service {

// Enters one or more scripting classes into automation::ClassTable.
struct ScriptingClassRegistration
{
    std::string_view name;
    automation::HRESULT (*registerClasses)();
};

// One object every page sees by name.
struct ScriptObjectRow
{
    std::string_view scriptName;
    const automation::CLSID* clsid;
    const automation::IID* iid;
};

const std::vector<ScriptingClassRegistration>& ScriptingClassRegistrations();
const std::vector<ScriptObjectRow>& ScriptObjectRows();

} // namespace service
