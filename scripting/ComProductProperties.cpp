#include "scripting/ComProductProperties.h"

#include "scripting/ClassIds.h"

#include "EVConsolidation.h"
#include "SysLogConsolidation.h"
#include "service/MainThread.h"

namespace scripting {

using namespace automation;

HRESULT ComProductProperties::get_ProductName(BSTR* value)
{
    *value = SysAllocString("Pellion Pro");
    return S_OK;
}

HRESULT ComProductProperties::get_ProductVersion(BSTR* value)
{
    *value = SysAllocString("v2.7");
    return S_OK;
}

namespace {

// Each step takes the tree lock for itself, so a page that changes the tree meanwhile may make the
// figure one off for this reading; names are unique at every level, so the walk finds each node.
LONG CountEnabledMonitors(CMainThread& tree)
{
    LONG count = 0;
    const LONG groups = tree.GetLogicalGroupCount();
    for (LONG g = 0; g < groups; ++g) {
        CProperties groupBag;
        if (!tree.GetLogicalGroupProperties(g, groupBag))
            continue;
        const std::string group = groupBag.GetStringValue("Name");
        const LONG computers = tree.GetLogicalGroupSize(group);
        for (LONG c = 0; c < computers; ++c) {
            CProperties computerBag;
            if (!tree.GetComputerProperties(group, c, computerBag))
                continue;
            const std::string computer = computerBag.GetStringValue("Name");
            const LONG monitors = tree.GetComputerSize(group, computer);
            for (LONG m = 0; m < monitors; ++m) {
                CProperties filter;
                if (tree.GetFilterGroup(group, computer, m, filter) && filter.GetBoolValue("Enabled"))
                    ++count;
            }
        }
    }
    return count;
}

} // namespace

HRESULT ComProductProperties::get_ActiveMonitoringObjects(int32_t* value)
{
    LONG count = g_pMainThread ? CountEnabledMonitors(*g_pMainThread) : 0;
    if (EVConsolidation.IsEnableEVConsolidation())
        count += EVConsolidation.GetElementCount();
    if (SysLogConsolidation.IsEnableSysLogConsolidation())
        ++count;
    *value = count;
    return S_OK;
}

namespace {

const Member kRows[] = {
    PropGet<&ComProductProperties::get_ProductName>("ProductName", 1),
    PropGet<&ComProductProperties::get_ProductVersion>("ProductVersion", 2),
    PropGet<&ComProductProperties::get_ActiveMonitoringObjects>("ActiveMonitoringObjects", 3),
};

} // namespace

const MemberTable ComProductProperties::kMembers = MakeMemberTable(kRows, &IID_IComProductProperties);

} // namespace scripting
