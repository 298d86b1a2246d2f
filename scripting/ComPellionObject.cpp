/*
 * Implements the scripting object for one filter item of a monitor. FinalConstruct parses the
 * construction key and loads a detached copy of the stored item's bag from the main thread's tree,
 * or marks the object as new. The property calls read and write only that copy through PluginItem.
 * Commit writes the copy back under the name the item had at load, and Remove deletes the stored
 * item and releases its plug-in. The status getters and GetResponseTimes read records keyed by
 * group, computer, monitor and that load-time name.
 */
#include "scripting/ComPellionObject.h"

#include "scripting/ClassIds.h"
#include "scripting/MonitorStatusValues.h"
#include "scripting/ObjectCreation.h"
#include "scripting/ObjectKey.h"
#include "scripting/ResponseTimeRecording.h"
#include "scripting/ScriptErrors.h"
#include "service/MainThread.h"

namespace scripting {

using namespace automation;

namespace {

// Reports the text as an error against IID_IComPellionObject and returns what Report gives back.
HRESULT Fail(std::string_view text)
{
    return Report(IID_IComPellionObject, text);
}

HRESULT SetResult(BOOL stored)
{
    // A property the bag does not have changes nothing: "false" success, no error.
    return stored ? S_OK : S_FALSE;
}

} // namespace

HRESULT ComPellionObject::FinalConstruct()
{
    // Cleared before any parsing, so every early return leaves the object marked as an existing
    // item.
    m_new = false;
    const Variant* parameter = GetConstructionParameter();
    // A missing or non-string key fails without error text.
    if (!parameter || parameter->vt != VT_BSTR)
        return FailSilently();
    std::string_view rest = parameter->StringView();
    std::string kind;
    // The four fields are taken in order; a key with fewer fields fails silently. Afterwards
    // `rest` holds only the remainder, which is the item name or index.
    if (!TakeKeyField(rest, m_group) || !TakeKeyField(rest, m_computer) || !TakeKeyField(rest, m_monitor) ||
        !TakeKeyField(rest, kind))
        return FailSilently();
    CMainThread* tree = g_pMainThread;
    CProperties& bag = m_item.Bag();
    if (kind == "FILTER") {
        // An empty remainder after "FILTER" means a new item. Nothing is loaded, and the bag gets
        // its properties later, when put_FileName names the plug-in file.
        if (rest.empty()) {
            m_new = true;
            return S_OK;
        }
        if (!tree || !tree->GetFilterItem(m_group, m_computer, m_monitor, std::string(rest), bag))
            return Fail("Error getting filter-item properties.");
    } else if (kind == "FILTER2") {
        if (!IsDigitsOnly(rest))
            return Fail("Error getting filter-item properties - invalid index!");
        // The remainder is tried as a numeric index first and then as a name. For example,
        // "FILTER2" with "3" loads index 3, or else an item named "3".
        if (!tree || (!tree->GetFilterItem(m_group, m_computer, m_monitor, DigitsValue(rest), bag) &&
                      !tree->GetFilterItem(m_group, m_computer, m_monitor, std::string(rest), bag)))
            return Fail("Error getting filter-item properties.");
    } else {
        return Fail("Invalid index for filter-item in ComPellionObject.FinalConstruct.");
    }
    // The load-time name keys Commit, Remove, Status and GetResponseTimes, so a name changed in
    // the copy still reaches the stored item. It stays empty for a new item.
    m_itemAtLoad = bag.GetStringValue("Name");
    return S_OK;
}

HRESULT ComPellionObject::DefineProperties(BSTR* list)
{
    std::string text;
    if (!m_item.DefineProperties(text))
        return Fail("Error loading properties!");
    *list = SysAllocString(text);
    return S_OK;
}

HRESULT ComPellionObject::GetProperty(const std::string& name, Variant* value)
{
    // An unknown property fails silently rather than with error text.
    return m_item.HasProperty(name) ? m_item.GetValue(name, ValueKind::Current, value) : FailSilently();
}

HRESULT ComPellionObject::GetPropertyDescription(const std::string& name, BSTR* text)
{
    if (!m_item.HasProperty(name))
        return Fail("Invalid property!");
    std::string description;
    m_item.Bag().GetPropertyDescription(name, description);
    *text = SysAllocString(description);
    return S_OK;
}

HRESULT ComPellionObject::GetPropertyType(const std::string& name, BSTR* type)
{
    const std::string text = m_item.TypeName(name);
    *type = SysAllocString(text);
    // The empty type string is still returned, with S_FALSE marking a property the plug-in does
    // not type.
    return text.empty() ? S_FALSE : S_OK;
}

HRESULT ComPellionObject::SetPropertyBool(const std::string& name, int32_t value)
{
    return SetResult(m_item.Bag().SetBoolProperty(name, value));
}

HRESULT ComPellionObject::SetPropertyLong(const std::string& name, int32_t value)
{
    return SetResult(m_item.Bag().SetLongProperty(name, value));
}

HRESULT ComPellionObject::SetPropertyDouble(const std::string& name, double value)
{
    return SetResult(m_item.Bag().SetDoubleProperty(name, value));
}

HRESULT ComPellionObject::SetPropertyString(const std::string& name, const std::string& value)
{
    return SetResult(m_item.Bag().SetStringProperty(name, value));
}

HRESULT ComPellionObject::GetDefaultProperty(const std::string& name, Variant* value)
{
    return m_item.GetValue(name, ValueKind::Default, value);
}

HRESULT ComPellionObject::get_FileName(BSTR* name)
{
    *name = SysAllocString(m_item.FileName());
    return S_OK;
}

HRESULT ComPellionObject::put_FileName(const std::string& name)
{
    m_item.SetFileName(name);
    // Only a new item loads defaults from the plug-in file. For an existing item, just the file
    // name changes and the loaded bag is kept.
    if (m_new && !m_item.LoadDefaults(name))
        return Fail("Error loading properties!");
    return S_OK;
}

HRESULT ComPellionObject::Commit()
{
    // Any refusal from CheckChangeAllowed is passed back unchanged, and nothing is stored.
    if (HRESULT hr = CheckChangeAllowed(IID_IComPellionObject); FAILED(hr))
        return hr;
    CMainThread* tree = g_pMainThread;
    if (!tree)
        return FailSilently();
    // Store hands the plug-in object to the callback, which stores it under the load-time name
    // (empty for a new item). A missing plug-in fails silently, while a refusal by the tree gets
    // error text.
    switch (m_item.Store([&](CPellionObjectInterface* object) {
        return tree->SetFilterItem(m_group, m_computer, m_monitor, m_itemAtLoad, object);
    })) {
    case PluginItem::StoreResult::NoPlugin:
        return FailSilently();
    case PluginItem::StoreResult::Refused:
        return Fail("Error setting filter-item properties!");
    case PluginItem::StoreResult::Stored:
        break;
    }
    return S_OK;
}

HRESULT ComPellionObject::Remove()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComPellionObject); FAILED(hr))
        return hr;
    CMainThread* tree = g_pMainThread;
    if (!tree)
        return Fail("Error removing filter-item!");
    // The plug-in reference to release is the stored item's, whatever the page made of its copy.
    CProperties stored;
    // The stored bag is read before the uninit and delete steps, because afterwards the item can
    // no longer be found. Its plug-in is released only when the item was found and the delete
    // succeeded.
    const BOOL known = tree->GetFilterItem(m_group, m_computer, m_monitor, m_itemAtLoad, stored);
    tree->UnInitFilterItem(m_group, m_computer, m_monitor, m_itemAtLoad);
    if (!tree->DelFilterItem(m_group, m_computer, m_monitor, m_itemAtLoad))
        return Fail("Error removing filter-item!");
    if (known)
        ReleasePluginOf(stored);
    return S_OK;
}

HRESULT ComPellionObject::Status(int field, Variant* value)
{
    // With no load-time name there is nothing to look up, so a default record is turned into the
    // value.
    const core::StatusRecord record = m_itemAtLoad.empty()
                                          ? core::StatusRecord{}
                                          : ReadStatusRecord(m_group, m_computer, m_monitor, m_itemAtLoad);
    *value = StatusValue(record, static_cast<StatusField>(field));
    return S_OK;
}

HRESULT ComPellionObject::get_LastResult(Variant* value)
{
    return Status(static_cast<int>(StatusField::Result), value);
}

HRESULT ComPellionObject::get_LastCheckTime(Variant* value)
{
    return Status(static_cast<int>(StatusField::Time), value);
}

HRESULT ComPellionObject::get_LastMessage(Variant* value)
{
    return Status(static_cast<int>(StatusField::Message), value);
}

HRESULT ComPellionObject::get_StateSince(Variant* value)
{
    return Status(static_cast<int>(StatusField::Since), value);
}

HRESULT ComPellionObject::get_NextCheckTime(Variant* value)
{
    return Status(static_cast<int>(StatusField::NextCheck), value);
}

HRESULT ComPellionObject::get_ResultCount(Variant* value)
{
    return Status(static_cast<int>(StatusField::Count), value);
}

HRESULT ComPellionObject::GetResponseTimes(const std::string& range, BSTR* lines)
{
    // Refused only while m_new is set; any other item's chart is built from the load-time name.
    if (m_new)
        return Fail("A new filter item has no response times yet.");
    *lines = SysAllocString(ResponseTimeChart(m_computer, m_monitor, m_itemAtLoad, range));
    return S_OK;
}

namespace {

// The dispatch ids the scripts call by. The FileName getter and setter share id 10 as one
// property.
const Member kRows[] = {
    Method<&ComPellionObject::DefineProperties>("DefineProperties", 1),
    Method<&ComPellionObject::GetProperty>("GetProperty", 2),
    Method<&ComPellionObject::GetPropertyDescription>("GetPropertyDescription", 3),
    Method<&ComPellionObject::GetPropertyType>("GetPropertyType", 4),
    Method<&ComPellionObject::SetPropertyBool>("SetPropertyBool", 5),
    Method<&ComPellionObject::SetPropertyLong>("SetPropertyLong", 6),
    Method<&ComPellionObject::SetPropertyDouble>("SetPropertyDouble", 7),
    Method<&ComPellionObject::SetPropertyString>("SetPropertyString", 8),
    Method<&ComPellionObject::GetDefaultProperty>("GetDefaultProperty", 9),
    PropGet<&ComPellionObject::get_FileName>("FileName", 10),
    PropPut<&ComPellionObject::put_FileName>("FileName", 10),
    Method<&ComPellionObject::Commit>("Commit", 11),
    Method<&ComPellionObject::Remove>("Remove", 12),
    PropGet<&ComPellionObject::get_LastResult>("LastResult", 13),
    PropGet<&ComPellionObject::get_LastCheckTime>("LastCheckTime", 14),
    PropGet<&ComPellionObject::get_LastMessage>("LastMessage", 15),
    PropGet<&ComPellionObject::get_StateSince>("StateSince", 16),
    PropGet<&ComPellionObject::get_NextCheckTime>("NextCheckTime", 17),
    PropGet<&ComPellionObject::get_ResultCount>("ResultCount", 18),
    Method<&ComPellionObject::GetResponseTimes>("GetResponseTimes", 19),
};

} // namespace

// Binds the rows to IID_IComPellionObject as this class's member table.
const MemberTable ComPellionObject::kMembers = MakeMemberTable(kRows, &IID_IComPellionObject);

} // namespace scripting
