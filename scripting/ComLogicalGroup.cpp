/*
 * Gives script pages one logical group as a detached copy of its property bag. FinalConstruct
 * fills m_bag either from a default CLogicalGroup (no parameter) or from the main thread by index
 * or name, and records the loaded name in m_nameAtLoad. Edits change only the bag. Commit writes
 * it back under the load-time name, Remove deletes by the bag's current name, and IsConflict
 * checks both names against the tree. Maintenance windows bypass the bag and act on the live group
 * found by the load-time name. GetItem and New create ComComputer children keyed by the group
 * name, a separator and a selector.
 */
#include "scripting/ComLogicalGroup.h"

#include "scripting/ClassIds.h"
#include "scripting/ObjectCreation.h"
#include "scripting/ObjectKey.h"
#include "scripting/ScriptErrors.h"
#include "service/LogicalGroup.h"
#include "service/MainThread.h"

#include <climits>

namespace scripting {

using namespace automation;

namespace {

// Reports the text as this interface's error and returns the HRESULT that Report gives.
HRESULT Fail(std::string_view text)
{
    return Report(IID_IComLogicalGroup, text);
}

} // namespace

HRESULT ComLogicalGroup::FinalConstruct()
{
    m_new = false;
    const Variant* parameter = GetConstructionParameter();
    if (!parameter) {
        m_new = true;
        // A new group starts from the properties a default CLogicalGroup reports, with an empty
        // load-time name, which is what Commit and IsConflict then use for it.
        m_bag = CLogicalGroup().GetProperties();
        m_nameAtLoad.clear();
        return S_OK;
    }
    const ItemSelector selector = SelectItem(*parameter);
    BOOL found = FALSE;
    switch (selector.kind) {
    case ItemSelector::Kind::Index:
        // The index is range-checked before the narrowing cast to LONG, so an out-of-range number
        // counts as not found instead of wrapping.
        found = g_pMainThread && selector.index >= INT_MIN && selector.index <= INT_MAX &&
                g_pMainThread->GetLogicalGroupProperties(static_cast<LONG>(selector.index), m_bag);
        break;
    case ItemSelector::Kind::Name:
        found = g_pMainThread && g_pMainThread->GetLogicalGroupProperties(selector.name, m_bag);
        break;
    // A parameter that was given but selects neither an index nor a name is refused, not treated
    // as a new group.
    case ItemSelector::Kind::New:
    case ItemSelector::Kind::Invalid:
        return Fail("Invalid parameter found constructing Logical Group object. (Need integer or string)");
    }
    if (!found)
        return Fail("Cannot find logical group.");
    // This name stays the key for Commit and both maintenance accessors, however the bag's Name
    // changes later.
    m_nameAtLoad = m_bag.GetStringValue("Name");
    return S_OK;
}

HRESULT ComLogicalGroup::get_Name(BSTR* name)
{
    *name = SysAllocString(m_bag.GetStringValue("Name"));
    return S_OK;
}

HRESULT ComLogicalGroup::put_Name(const std::string& name)
{
    // A refused name returns FailSilently's result, with no error text of its own.
    return m_bag.SetStringProperty("Name", name) ? S_OK : FailSilently();
}

// Counts the group under the bag's current name, so after an uncommitted rename it asks about the
// new name; 0 without a main thread.
HRESULT ComLogicalGroup::get_count(int32_t* count)
{
    *count = g_pMainThread ? g_pMainThread->GetLogicalGroupSize(m_bag.GetStringValue("Name")) : 0;
    return S_OK;
}

HRESULT ComLogicalGroup::GetItem(const Variant& param, IDispatch** result)
{
    const ItemSelector selector = SelectItem(param);
    // The child key is the group name, kKeySeparator, then the index or the computer name. A New
    // selection leaves the key ending in the separator, the same key New builds.
    std::string key = m_bag.GetStringValue("Name") + std::string(kKeySeparator);
    switch (selector.kind) {
    case ItemSelector::Kind::Index:
        key += std::to_string(selector.index);
        break;
    case ItemSelector::Kind::Name:
        key += selector.name;
        break;
    case ItemSelector::Kind::New:
        break;
    case ItemSelector::Kind::Invalid:
        return FailSilently();
    }
    // A computer that cannot be made says why itself.
    return CreateChild(CLSID_ComComputer, IID_IComComputer, key, result) ? S_OK : E_FAIL;
}

HRESULT ComLogicalGroup::New(IDispatch** result)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComLogicalGroup); FAILED(hr))
        return hr;
    // Only the separator follows the group name, so the ComComputer gets an empty computer part.
    const std::string key = m_bag.GetStringValue("Name") + std::string(kKeySeparator);
    if (!CreateChild(CLSID_ComComputer, IID_IComComputer, key, result))
        return Fail("Couldn't create ComComputer object");
    return S_OK;
}

HRESULT ComLogicalGroup::Remove()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComLogicalGroup); FAILED(hr))
        return hr;
    // Deletes the tree's group under the bag's current name, not the load-time name that Commit
    // uses.
    if (!g_pMainThread || !g_pMainThread->DelLogicalGroup(m_bag.GetStringValue("Name")))
        return Fail("Cannot remove logical group!");
    return S_OK;
}

HRESULT ComLogicalGroup::Commit()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComLogicalGroup); FAILED(hr))
        return hr;
    // SetLogicalGroup receives the load-time name along with the bag; for a new group that name is
    // empty.
    if (!g_pMainThread || !g_pMainThread->SetLogicalGroup(m_nameAtLoad, m_bag))
        return Fail("Error setting properties for LogicalGroup object!");
    return S_OK;
}

HRESULT ComLogicalGroup::IsConflict(int32_t* conflict)
{
    const std::string name = m_bag.GetStringValue("Name");
    *conflict = 0;
    // No conflict when the name is unchanged or when there is no tree to compare with.
    if (name == m_nameAtLoad || !g_pMainThread)
        return S_OK;
    // When the loaded group still exists, the answer is whether the new name is taken: loaded "A"
    // renamed "B" gives 1 if a "B" exists, else 0. When the load-time name finds nothing, a
    // non-empty name gives 1 and an empty one (a new group) gives 0.
    CProperties scratch;
    if (g_pMainThread->GetLogicalGroupProperties(m_nameAtLoad, scratch))
        *conflict = g_pMainThread->GetLogicalGroupProperties(name, scratch) ? 1 : 0;
    else
        *conflict = m_nameAtLoad.empty() ? 0 : 1;
    return S_OK;
}

HRESULT ComLogicalGroup::get_Maintenance(BSTR* value)
{
    std::string text;
    // Reads from the live group found by the load-time name; a group not yet committed, or no main
    // thread, gives an empty text.
    if (g_pMainThread)
        g_pMainThread->ReadLogicalGroup(m_nameAtLoad,
                                        [&](CLogicalGroup& object) { text = object.GetMaintenance(); });
    *value = SysAllocString(text);
    return S_OK;
}

HRESULT ComLogicalGroup::put_Maintenance(const std::string& value)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComLogicalGroup); FAILED(hr))
        return hr;
    BOOL done = FALSE;
    std::string reason;
    // Writes into the live group at once, outside Commit. A false from UseLogicalGroup means no
    // group under the load-time name; a refusal by SetMaintenance returns its own reason.
    if (!g_pMainThread || !g_pMainThread->UseLogicalGroup(m_nameAtLoad, [&](CLogicalGroup& object) {
            done = object.SetMaintenance(value, reason);
        }))
        return Fail("Commit the object before setting its maintenance windows.");
    return done ? S_OK : Fail(reason);
}

namespace {

// Maintenance takes dispatch id 60, apart from the run 1..7.
const Member kRows[] = {
    PropGet<&ComLogicalGroup::get_Name>("Name", 1),
    PropPut<&ComLogicalGroup::put_Name>("Name", 1),
    PropGet<&ComLogicalGroup::get_count>("count", 2),
    Method<&ComLogicalGroup::GetItem>("GetItem", 3),
    Method<&ComLogicalGroup::New>("New", 4),
    Method<&ComLogicalGroup::Remove>("Remove", 5),
    Method<&ComLogicalGroup::Commit>("Commit", 6),
    Method<&ComLogicalGroup::IsConflict>("IsConflict", 7),
    PropGet<&ComLogicalGroup::get_Maintenance>("Maintenance", 60),
    PropPut<&ComLogicalGroup::put_Maintenance>("Maintenance", 60),
};

} // namespace

const MemberTable ComLogicalGroup::kMembers = MakeMemberTable(kRows, &IID_IComLogicalGroup);

} // namespace scripting
