/*
 * Represents a single task of a task group, wrapping a PluginItem that holds its plug-in file name
 * and property bag. FinalConstruct parses the key. With nothing after the tree name, the object is
 * new and gets its properties when put_FileName names the plug-in. Otherwise it loads the stored
 * task by index or name and remembers the name it had. Property getters and setters work on the
 * local bag. Commit hands the item to SetTaskItem under the remembered name, and Remove deletes
 * that name from the tree.
 */
#include "scripting/ComTaskObject.h"

#include "core/DllManager.h"
#include "scripting/ClassIds.h"
#include "scripting/ObjectCreation.h"
#include "scripting/ObjectKey.h"
#include "scripting/ScriptErrors.h"
#include "service/MainThread.h"

namespace scripting {

using namespace automation;

namespace {

// The sound alert task plays the installation's sample until the page chooses another sound.
constexpr std::string_view kSoundAlertFile = "PellionSoundAlert.dll";
// Appended to GetAppPath to form the sound's full path.
constexpr std::string_view kSampleSound = "/resources/sample.wav";

HRESULT Fail(std::string_view text)
{
    return Report(IID_IComTaskObject, text);
}

// A value the bag refuses gives S_FALSE, a success code, so the script sees no error.
HRESULT SetResult(BOOL stored)
{
    return stored ? S_OK : S_FALSE;
}

} // namespace

HRESULT ComTaskObject::FinalConstruct()
{
    // Reset first so a failed parse never leaves the object marked new.
    m_new = false;
    const Variant* parameter = GetConstructionParameter();
    if (!parameter || parameter->vt != VT_BSTR)
        return FailSilently();
    std::string_view rest = parameter->StringView();
    if (!TakeKeyField(rest, m_group) || !TakeKeyField(rest, m_computer) || !TakeKeyField(rest, m_monitor) ||
        !TakeKeyField(rest, m_treeName))
        return FailSilently();
    if (rest.empty()) {
        m_new = true;
        return S_OK;
    }
    // byName records which prefix was sent. The same number of characters is removed in both
    // cases, and std::min keeps remove_prefix within a shorter remainder.
    const bool byName = rest.substr(0, kByNamePrefix.size()) == kByNamePrefix;
    rest.remove_prefix(std::min(rest.size(), kByNamePrefix.size()));
    const std::string text(rest);
    CMainThread* tree = g_pMainThread;
    CProperties& bag = m_item.Bag();
    BOOL found = FALSE;
    // Digits alone first try an index, then the same text as a name, so a task named "12" is still
    // found when index 12 does not exist.
    if (tree && !byName && IsDigitsOnly(text))
        found = tree->GetTaskItem(m_group, m_computer, m_monitor, m_treeName, DigitsValue(text), bag) ||
                tree->GetTaskItem(m_group, m_computer, m_monitor, m_treeName, text, bag);
    else if (tree)
        found = tree->GetTaskItem(m_group, m_computer, m_monitor, m_treeName, text, bag);
    if (!found)
        return Fail("Error getting task-item properties.");
    // Stays fixed if the page renames the task, since Commit and Remove address the stored task by
    // it; a new task leaves it empty.
    m_taskAtLoad = bag.GetStringValue("Name");
    return S_OK;
}

HRESULT ComTaskObject::get_FileName(BSTR* name)
{
    *name = SysAllocString(m_item.FileName());
    return S_OK;
}

HRESULT ComTaskObject::put_FileName(const std::string& name)
{
    m_item.SetFileName(name);
    // Defaults load only for a new task; for a loaded one only the file name changes and the bag
    // keeps its values.
    if (!m_new)
        return S_OK;
    if (!m_item.LoadDefaults(name))
        return Fail("Error loading properties!");
    // Exact, case-sensitive comparison with the sound alert plug-in's file name.
    if (name == kSoundAlertFile)
        m_item.Bag().SetStringProperty("ResourceName", GetAppPath() + std::string(kSampleSound));
    return S_OK;
}

HRESULT ComTaskObject::Commit()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComTaskObject); FAILED(hr))
        return hr;
    CMainThread* tree = g_pMainThread;
    if (!tree)
        return FailSilently();
    // Store builds the plug-in object and passes it to the lambda; its three results map to a
    // silent failure, a reported refusal or success.
    switch (m_item.Store([&](CPellionObjectInterface* object) {
        return tree->SetTaskItem(m_group, m_computer, m_monitor, m_treeName, m_taskAtLoad, object);
    })) {
    case PluginItem::StoreResult::NoPlugin:
        return FailSilently();
    case PluginItem::StoreResult::Refused:
        return Fail("Error setting task-item properties!");
    case PluginItem::StoreResult::Stored:
        break;
    }
    return S_OK;
}

HRESULT ComTaskObject::DefineProperties(BSTR* list)
{
    std::string text;
    if (!m_item.DefineProperties(text))
        return Fail("Error loading properties!");
    *list = SysAllocString(text);
    return S_OK;
}

HRESULT ComTaskObject::GetDefaultProperty(const std::string& name, Variant* value)
{
    return m_item.GetValue(name, ValueKind::Default, value);
}

HRESULT ComTaskObject::GetProperty(const std::string& name, Variant* value)
{
    // An unknown name fails silently instead of giving an empty value; GetDefaultProperty makes no
    // such check.
    return m_item.HasProperty(name) ? m_item.GetValue(name, ValueKind::Current, value) : FailSilently();
}

HRESULT ComTaskObject::GetPropertyDescription(const std::string& name, BSTR* text)
{
    if (!m_item.HasProperty(name))
        return FailSilently();
    std::string description;
    m_item.Bag().GetPropertyDescription(name, description);
    *text = SysAllocString(description);
    return S_OK;
}

HRESULT ComTaskObject::GetPropertyType(const std::string& name, BSTR* type)
{
    const std::string text = m_item.TypeName(name);
    *type = SysAllocString(text);
    // An empty type name means no such property, and the BSTR is still set.
    return text.empty() ? S_FALSE : S_OK;
}

HRESULT ComTaskObject::SetPropertyBool(const std::string& name, int32_t value)
{
    return SetResult(m_item.Bag().SetBoolProperty(name, value));
}

HRESULT ComTaskObject::SetPropertyLong(const std::string& name, int32_t value)
{
    return SetResult(m_item.Bag().SetLongProperty(name, value));
}

HRESULT ComTaskObject::SetPropertyDouble(const std::string& name, double value)
{
    return SetResult(m_item.Bag().SetDoubleProperty(name, value));
}

HRESULT ComTaskObject::SetPropertyString(const std::string& name, const std::string& value)
{
    return SetResult(m_item.Bag().SetStringProperty(name, value));
}

HRESULT ComTaskObject::GetName(BSTR* name)
{
    std::string value;
    if (!m_item.Bag().GetStringProperty("Name", value))
        return FailSilently();
    *name = SysAllocString(value);
    return S_OK;
}

HRESULT ComTaskObject::Remove()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComTaskObject); FAILED(hr))
        return hr;
    CMainThread* tree = g_pMainThread;
    CProperties& bag = m_item.Bag();
    // Re-reads the stored task into the bag so ReleasePluginOf gets the tree's values, not the
    // page's edits.
    if (!tree || !tree->GetTaskItem(m_group, m_computer, m_monitor, m_treeName, m_taskAtLoad, bag))
        return Fail(" Task not found to remove!");
    if (!tree->DelTaskItem(m_group, m_computer, m_monitor, m_treeName, m_taskAtLoad))
        return Fail("Error removing task-item!");
    // Released only once the tree has deleted the task.
    ReleasePluginOf(bag);
    return S_OK;
}

namespace {

const Member kRows[] = {
    PropGet<&ComTaskObject::get_FileName>("FileName", 1),
    PropPut<&ComTaskObject::put_FileName>("FileName", 1),
    Method<&ComTaskObject::Commit>("Commit", 2),
    Method<&ComTaskObject::DefineProperties>("DefineProperties", 3),
    Method<&ComTaskObject::GetDefaultProperty>("GetDefaultProperty", 4),
    Method<&ComTaskObject::GetProperty>("GetProperty", 5),
    Method<&ComTaskObject::GetPropertyDescription>("GetPropertyDescription", 6),
    Method<&ComTaskObject::GetPropertyType>("GetPropertyType", 7),
    Method<&ComTaskObject::SetPropertyBool>("SetPropertyBool", 8),
    Method<&ComTaskObject::SetPropertyLong>("SetPropertyLong", 9),
    Method<&ComTaskObject::SetPropertyDouble>("SetPropertyDouble", 10),
    Method<&ComTaskObject::SetPropertyString>("SetPropertyString", 11),
    Method<&ComTaskObject::GetName>("GetName", 12),
    Method<&ComTaskObject::Remove>("Remove", 13),
};

} // namespace

const MemberTable ComTaskObject::kMembers = MakeMemberTable(kRows, &IID_IComTaskObject);

} // namespace scripting
