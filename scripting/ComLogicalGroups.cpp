/*
 * Lists logical groups for script pages and creates ComLogicalGroup objects for them. It keeps no
 * state: the count comes from the main thread (0 without one), and GetItem passes its argument on
 * as the group's construction parameter.
 */
#include "scripting/ComLogicalGroups.h"

#include "automation/ErrorInfo.h"
#include "scripting/ClassIds.h"
#include "scripting/ObjectCreation.h"
#include "scripting/ScriptErrors.h"
#include "service/MainThread.h"

namespace scripting {

using namespace automation;

HRESULT ComLogicalGroups::get_count(int32_t* count)
{
    *count = g_pMainThread ? g_pMainThread->GetLogicalGroupCount() : 0;
    return S_OK;
}

HRESULT ComLogicalGroups::GetItem(const Variant& param, IDispatch** result)
{
    // A missing argument becomes no parameter, which makes the group start as a new one.
    const Variant* parameter = param.IsMissing() ? nullptr : &param;
    if (CreateObjectWithParameter(CLSID_ComLogicalGroup, IID_IComLogicalGroup,
                                  reinterpret_cast<void**>(result), parameter))
        return S_OK;
    // The group's own reason ("Cannot find logical group.") tells the page more than ours.
    ErrorInfo reason;
    // GetErrorInfo picks up what the failed construction reported; the generic text is used only
    // when that description is empty.
    if (GetErrorInfo(reason) && !reason.description.empty())
        return Report(IID_IComLogicalGroups, reason.description);
    return Report(IID_IComLogicalGroups, "Couldn't create ComLogicalGroup object");
}

HRESULT ComLogicalGroups::NewGroup(IDispatch** result)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComLogicalGroups); FAILED(hr))
        return hr;
    // Passes no parameter, so the group is built as new; a failure returns FailSilently's result.
    if (!CreateObjectWithParameter(CLSID_ComLogicalGroup, IID_IComLogicalGroup,
                                   reinterpret_cast<void**>(result), nullptr))
        return FailSilently();
    return S_OK;
}

namespace {

const Member kRows[] = {
    PropGet<&ComLogicalGroups::get_count>("count", 1),
    Method<&ComLogicalGroups::GetItem>("GetItem", 2),
    Method<&ComLogicalGroups::NewGroup>("NewGroup", 3),
};

} // namespace

const MemberTable ComLogicalGroups::kMembers = MakeMemberTable(kRows, &IID_IComLogicalGroups);

} // namespace scripting
