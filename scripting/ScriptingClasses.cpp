/*
 * Builds one row per scripting class and registers or unregisters every row in the process-wide
 * ClassTable. Each row pairs the class and interface identifiers with a programmatic identifier, a
 * factory that instantiates the class through CreateScriptingObject, and the class's member table.
 * Rows are rebuilt on each call, so registration and unregistration walk the same list of classes.
 * A separate fixed list names the objects that pages receive as globals by script name.
 */
#include "scripting/ScriptingClasses.h"

#include "automation/ClassTable.h"
#include "scripting/ClassIds.h"
#include "scripting/ComAccounts.h"
#include "scripting/ComComputer.h"
#include "scripting/ComEventLogConsolidation.h"
#include "scripting/ComHistory.h"
#include "scripting/ComLogicalGroup.h"
#include "scripting/ComLogicalGroups.h"
#include "scripting/ComPellionGroup.h"
#include "scripting/ComPellionObject.h"
#include "scripting/ComProductProperties.h"
#include "scripting/ComSysLog.h"
#include "scripting/ComTaskGroup.h"
#include "scripting/ComTaskObject.h"
#include "scripting/ComUser.h"
#include "scripting/ComUtilities.h"
#include "scripting/ObjectCreation.h"

#include <string>

namespace scripting {

using namespace automation;

namespace {

// The identifiers are held by pointer here and copied by value into each ClassEntry at
// registration.
struct ClassRow
{
    std::string progId;
    const CLSID* clsid;
    const IID* iid;
    ClassFactory factory;
    const MemberTable* members;
};

// One row per class; the programmatic identifier is "PellionProService." + name + ".1".
template <class T> ClassRow Row(const char* name, const CLSID& clsid, const IID& iid)
{
    return ClassRow{std::string("PellionProService.") + name + ".1", &clsid, &iid, &CreateScriptingObject<T>,
                    &T::kMembers};
}

std::vector<ClassRow> ClassRows()
{
    // The product class uses an identifier outside the PellionProService scheme. Its row is built
    // with an empty name, which gives "PellionProService..1", and that identifier is then
    // overwritten.
    ClassRow product = Row<ComProductProperties>("", CLSID_ComProductProperties, IID_IComProductProperties);
    product.progId = "PellionPro.ComProductProperties.1";
    return {
        product,
        Row<ComAccounts>("ComAccounts", CLSID_ComAccounts, IID_IComAccounts),
        Row<ComUser>("ComUser", CLSID_ComUser, IID_IComUser),
        Row<ComLogicalGroups>("ComLogicalGroups", CLSID_ComLogicalGroups, IID_IComLogicalGroups),
        Row<ComLogicalGroup>("ComLogicalGroup", CLSID_ComLogicalGroup, IID_IComLogicalGroup),
        Row<ComComputer>("ComComputer", CLSID_ComComputer, IID_IComComputer),
        Row<ComPellionGroup>("ComPellionGroup", CLSID_ComPellionGroup, IID_IComPellionGroup),
        Row<ComPellionObject>("ComPellionObject", CLSID_ComPellionObject, IID_IComPellionObject),
        Row<ComHistory>("ComHistory", CLSID_ComHistory, IID_IComHistory),
        Row<ComTaskGroup>("ComTaskGroup", CLSID_ComTaskGroup, IID_IComTaskGroup),
        Row<ComTaskObject>("ComTaskObject", CLSID_ComTaskObject, IID_IComTaskObject),
        Row<ComUtilities>("ComUtilities", CLSID_ComUtilities, IID_IComUtilities),
        Row<ComSysLog>("ComSysLog", CLSID_ComSysLog, IID_IComSysLog),
        Row<ComEventLogConsolidation>("ComEventLogConsolidation", CLSID_ComEventLogConsolidation,
                                      IID_IComEventLogConsolidation),
    };
}

// Pages receive the globals in this order. Each CLSID listed here also has a row in ClassRows, so
// every published object has a registered class.
constexpr PublishedObject kPublished[] = {
    {"Product", &CLSID_ComProductProperties, &IID_IComProductProperties},
    {"Accounts", &CLSID_ComAccounts, &IID_IComAccounts},
    {"LogicalGroups", &CLSID_ComLogicalGroups, &IID_IComLogicalGroups},
    {"History", &CLSID_ComHistory, &IID_IComHistory},
    {"Utilities", &CLSID_ComUtilities, &IID_IComUtilities},
    {"SysLog", &CLSID_ComSysLog, &IID_IComSysLog},
    {"EventLogConsolidation", &CLSID_ComEventLogConsolidation, &IID_IComEventLogConsolidation},
};

} // namespace

HRESULT RegisterScriptingClasses()
{
    HRESULT result = S_OK;
    // Every row is attempted even after a failure, and the last failing HRESULT is returned.
    // S_FALSE for an already registered class is not FAILED, so registering again still yields
    // S_OK.
    for (const ClassRow& row : ClassRows()) {
        ClassEntry entry;
        entry.clsid = *row.clsid;
        entry.iid = *row.iid;
        entry.progId = row.progId;
        entry.factory = row.factory;
        entry.members = row.members;
        HRESULT hr = ClassTable::Instance().Register(std::move(entry));
        if (FAILED(hr))
            result = hr;
    }
    return result;
}

void UnregisterScriptingClasses()
{
    // Removes each class by CLSID alone, and the result of each removal is ignored.
    for (const ClassRow& row : ClassRows())
        ClassTable::Instance().Unregister(*row.clsid);
}

std::span<const PublishedObject> PublishedObjects()
{
    // The static array converts to a span over all seven entries, so the span stays valid after
    // the call.
    return kPublished;
}

} // namespace scripting
