/*
 * Implements the Computer scripting object. FinalConstruct splits its key into a logical group and
 * a selector, then loads a copy of that computer's property bag from g_pMainThread. Name edits
 * change only the copy until Commit writes it back. Commit, Remove, count and Maintenance all
 * locate the stored computer by m_group and m_nameAtLoad, so a rename does not redirect them.
 * GetItem and NewGroup create child monitor-group objects whose key begins with MonitorKeyPrefix.
 */
#include "scripting/ComComputer.h"

#include "scripting/ClassIds.h"
#include "scripting/ObjectCreation.h"
#include "scripting/ObjectKey.h"
#include "scripting/ScriptErrors.h"
#include "service/Computer.h"
#include "service/MainThread.h"

namespace scripting {

using namespace automation;

namespace {

// Ties every message of this file to IID_IComComputer.
HRESULT Fail(std::string_view text)
{
    return Report(IID_IComComputer, text);
}

} // namespace

HRESULT ComComputer::FinalConstruct()
{
    // State is reset first, so a construction that fails partway leaves no stale group.
    m_new = false;
    m_group.clear();
    const Variant* parameter = GetConstructionParameter();
    if (!parameter)
        return Fail("Missing parameter in ComComputer.FinalConstruct");
    if (parameter->vt != VT_BSTR)
        return Fail("Invalid parameter in ComComputer.FinalConstruct");
    std::string_view rest = parameter->StringView();
    // TakeKeyField removes the group field and leaves the selector in rest. Example:
    // "Servers\r\n3" gives m_group "Servers" and rest "3".
    if (!TakeKeyField(rest, m_group))
        return Fail("Broken parameter in ComComputer.FinalConstruct");
    // The group is confirmed before any computer lookup, so a bad group never reaches the index or
    // name paths.
    if (!g_pMainThread || !g_pMainThread->IsLogicalGroup(m_group))
        return Fail("Logical group not found!");
    // An empty selector means a new computer built from a fresh CComputer's properties.
    // m_nameAtLoad stays empty on this path.
    if (rest.empty()) {
        m_bag = CComputer().GetProperties();
        m_new = true;
        return S_OK;
    }
    // A selector made only of digits is read as an index, so a computer whose name is all digits
    // is looked up by position instead of by name.
    if (IsDigitsOnly(rest)) {
        if (!g_pMainThread->GetComputerProperties(m_group, DigitsValue(rest), m_bag))
            return Fail("Error getting computer properties");
    } else if (!g_pMainThread->GetComputerProperties(m_group, std::string(rest), m_bag)) {
        return Fail("Computer is not member of the group!");
    }
    // The loaded name is kept apart from the bag, because put_Name changes only the bag.
    m_nameAtLoad = m_bag.GetStringValue("Name");
    return S_OK;
}

HRESULT ComComputer::get_Name(BSTR* name)
{
    *name = SysAllocString(m_bag.GetStringValue("Name"));
    return S_OK;
}

HRESULT ComComputer::put_Name(const std::string& name)
{
    // Only the detached bag changes. Nothing stored is touched until Commit.
    return m_bag.SetStringProperty("Name", name) ? S_OK : Fail("Setting Name property failed!");
}

HRESULT ComComputer::get_count(int32_t* count)
{
    *count = g_pMainThread ? g_pMainThread->GetComputerSize(m_group, m_nameAtLoad) : -1;
    return S_OK;
}

HRESULT ComComputer::Remove()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComComputer); FAILED(hr))
        return hr;
    if (!g_pMainThread || !g_pMainThread->DelComputer(m_group, m_nameAtLoad))
        return Fail("Cannot remove computer!");
    return S_OK;
}

HRESULT ComComputer::Commit()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComComputer); FAILED(hr))
        return hr;
    if (!g_pMainThread || !g_pMainThread->SetComputerProperties(m_group, m_nameAtLoad, m_bag))
        return Fail("Error setting properties for Computer object!");
    return S_OK;
}

std::string ComComputer::MonitorKeyPrefix() const
{
    // Example: group "Servers" and computer "web1" give "Servers\r\nweb1\r\n". Child keys append
    // their selector after this.
    return m_group + std::string(kKeySeparator) + m_nameAtLoad + std::string(kKeySeparator);
}

HRESULT ComComputer::GetItem(const Variant& param, IDispatch** result)
{
    const ItemSelector selector = SelectItem(param);
    std::string key = MonitorKeyPrefix();
    // If the argument cannot be turned into a selector, the call fails without a message.
    if (!AppendSelector(selector, key))
        return FailSilently();
    if (!CreateChild(CLSID_ComPellionGroup, IID_IComPellionGroup, key, result))
        return Fail("Couldn't create ComPellionGroup object");
    return S_OK;
}

HRESULT ComComputer::NewGroup(IDispatch** result)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComComputer); FAILED(hr))
        return hr;
    // A prefix with no selector asks the child for a new group, just as an empty selector does in
    // FinalConstruct.
    if (!CreateChild(CLSID_ComPellionGroup, IID_IComPellionGroup, MonitorKeyPrefix(), result))
        return Fail("Couldn't create ComPellionGroup object");
    return S_OK;
}

HRESULT ComComputer::get_Maintenance(BSTR* value)
{
    std::string text;
    // text stays empty, and an empty string is returned, unless ReadComputer runs the callback.
    if (g_pMainThread)
        g_pMainThread->ReadComputer(m_group, m_nameAtLoad,
                                    [&](CComputer& object) { text = object.GetMaintenance(); });
    *value = SysAllocString(text);
    return S_OK;
}

HRESULT ComComputer::put_Maintenance(const std::string& value)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComComputer); FAILED(hr))
        return hr;
    BOOL done = FALSE;
    std::string reason;
    // A false result from UseComputer means no live computer was found under group and loaded
    // name, for example an uncommitted new computer with an empty name. That case gets the commit
    // hint.
    if (!g_pMainThread || !g_pMainThread->UseComputer(m_group, m_nameAtLoad, [&](CComputer& object) {
            done = object.SetMaintenance(value, reason);
        }))
        return Fail("Commit the object before setting its maintenance windows.");
    // SetMaintenance fills reason when it refuses, and that text becomes the script's error.
    return done ? S_OK : Fail(reason);
}

namespace {

// A get and put pair shares one dispatch id, such as Name 1 and Maintenance 60.
const Member kRows[] = {
    PropGet<&ComComputer::get_Name>("Name", 1),
    PropPut<&ComComputer::put_Name>("Name", 1),
    PropGet<&ComComputer::get_count>("count", 2),
    Method<&ComComputer::Remove>("Remove", 3),
    Method<&ComComputer::Commit>("Commit", 4),
    Method<&ComComputer::GetItem>("GetItem", 5),
    Method<&ComComputer::NewGroup>("NewGroup", 6),
    PropGet<&ComComputer::get_Maintenance>("Maintenance", 60),
    PropPut<&ComComputer::put_Maintenance>("Maintenance", 60),
};

} // namespace

const MemberTable ComComputer::kMembers = MakeMemberTable(kRows, &IID_IComComputer);

} // namespace scripting
