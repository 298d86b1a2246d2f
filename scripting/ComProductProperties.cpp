/*
 * Answers the console's read-only product questions through a dispatch member table: two fixed
 * strings, a live count of monitoring objects and the last configuration save failure. Each getter
 * reads the main thread and the two consolidation components at call time. While no main thread
 * exists, it falls back to zero or an empty string, so the object can be asked before the service
 * is up.
 */
#include "scripting/ComProductProperties.h"

#include "EVConsolidation.h"
#include "SysLogConsolidation.h"
#include "scripting/ClassIds.h"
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

HRESULT ComProductProperties::get_ActiveMonitoringObjects(int32_t* value)
{
    // Example: 5 enabled monitors, event log consolidation over 3 logs and a running syslog
    // consolidation give 5 + 3 + 1 = 9.
    LONG count = g_pMainThread ? g_pMainThread->GetEnabledMonitorCount() : 0;
    if (EVConsolidation.IsEnableEVConsolidation())
        count += EVConsolidation.GetElementCount();
    if (SysLogConsolidation.IsEnableSysLogConsolidation())
        ++count;
    *value = count;
    return S_OK;
}

HRESULT ComProductProperties::get_ConfigurationSaveError(BSTR* value)
{
    *value = SysAllocString(g_pMainThread ? g_pMainThread->GetSaveFailure() : std::string());
    return S_OK;
}

namespace {

// Script names map to dispatch ids 1 to 4; the member table below ties these rows to the interface
// id.
const Member kRows[] = {
    PropGet<&ComProductProperties::get_ProductName>("ProductName", 1),
    PropGet<&ComProductProperties::get_ProductVersion>("ProductVersion", 2),
    PropGet<&ComProductProperties::get_ActiveMonitoringObjects>("ActiveMonitoringObjects", 3),
    PropGet<&ComProductProperties::get_ConfigurationSaveError>("ConfigurationSaveError", 4),
};

} // namespace

const MemberTable ComProductProperties::kMembers = MakeMemberTable(kRows, &IID_IComProductProperties);

} // namespace scripting
