/*
 * Represents one task group of a monitor for scripts. FinalConstruct parses a key of group,
 * computer, monitor and page word, and maps the word to its tree name. It then fills a bag either
 * with default group properties or from the main thread's tree. The bag is edited locally, and
 * only Commit writes it back via SetTaskGroup. Tasks themselves are not held: count reads the live
 * size, GetItem and New create ComTaskObject children keyed by TaskKeyPrefix, and Remove deletes
 * the live tasks one by one.
 */
#include "scripting/ComTaskGroup.h"

#include "core/GroupInterface.h"
#include "scripting/ClassIds.h"
#include "scripting/ObjectCreation.h"
#include "scripting/ObjectKey.h"
#include "scripting/PluginItem.h"
#include "scripting/ScriptErrors.h"
#include "service/MainThread.h"

namespace scripting {

using namespace automation;

namespace {

// Links the word a page sends, the node name in the tree and the description stamped onto the bag.
struct TaskGroupWord
{
    std::string_view pageWord;
    std::string_view treeName;
    std::string_view description;
};

// Matched exactly and with letter case, so "true" is rejected.
constexpr TaskGroupWord kTaskGroups[] = {
    {"TRUE", "OnTrue",
     "Group of tasks to execute if the object to monitor matches the filtering conditions."},
    {"FALSE", "OnFalse",
     "Group of tasks to execute if the object to monitor doesn't match the filtering conditions."},
    {"ERROR", "OnError",
     "Group of tasks to execute if an error occures, while verifying the objects to monitor."},
};

HRESULT Fail(std::string_view text)
{
    return Report(IID_IComTaskGroup, text);
}

} // namespace

HRESULT ComTaskGroup::FinalConstruct()
{
    const Variant* parameter = GetConstructionParameter();
    // A missing or non-string key fails without a script error text.
    if (!parameter || parameter->vt != VT_BSTR)
        return FailSilently();
    std::string_view rest = parameter->StringView();
    std::string pageWord;
    // Fields are taken in order, and any missing field ends construction.
    if (!TakeKeyField(rest, m_group) || !TakeKeyField(rest, m_computer) || !TakeKeyField(rest, m_monitor) ||
        !TakeKeyField(rest, pageWord))
        return FailSilently();
    const TaskGroupWord* word = nullptr;
    for (const TaskGroupWord& candidate : kTaskGroups)
        if (candidate.pageWord == pageWord)
            word = &candidate;
    if (!word)
        return Fail("Invalid parameter in ComTaskGroup.FinalConstruct");
    m_treeName = word->treeName;
    // Nothing after the page word means a fresh group from CGroupInterface's defaults; anything
    // there loads the stored group and fails if the tree lacks it.
    if (rest.empty()) {
        m_bag = *CGroupInterface().GetProperties();
    } else if (!g_pMainThread ||
               !g_pMainThread->GetTaskGroup(m_group, m_computer, m_monitor, m_treeName, m_bag)) {
        return Fail("Error getting taskgroup properties in ComTaskGroup.FinalConstruct");
    }
    // Name, Description and Type are overwritten after loading, so the page starts from the fixed
    // description; put_Description can still change it before Commit.
    m_bag.SetStringProperty("Name", m_treeName);
    m_bag.SetStringProperty("Description", std::string(word->description));
    m_bag.SetLongProperty("Type", OBJECT_TYPE_TASK);
    return S_OK;
}

HRESULT ComTaskGroup::get_count(int32_t* count)
{
    // -1 covers both a missing main thread and a group the tree cannot find.
    const LONG size =
        g_pMainThread ? g_pMainThread->GetTaskGroupSize(m_group, m_computer, m_monitor, m_treeName) : -1;
    if (size == -1)
        return Fail("Error in taskgroup parameters.");
    *count = size;
    return S_OK;
}

HRESULT ComTaskGroup::get_Enabled(int32_t* value)
{
    *value = m_bag.GetBoolValue("Enabled");
    return S_OK;
}

HRESULT ComTaskGroup::put_Enabled(int32_t value)
{
    m_bag.SetBoolProperty("Enabled", value);
    return S_OK;
}

HRESULT ComTaskGroup::get_Description(BSTR* value)
{
    *value = SysAllocString(m_bag.GetStringValue("Description"));
    return S_OK;
}

HRESULT ComTaskGroup::put_Description(const std::string& value)
{
    m_bag.SetStringProperty("Description", value);
    return S_OK;
}

std::string ComTaskGroup::TaskKeyPrefix() const
{
    const std::string separator(kKeySeparator);
    // The four fields each end with kKeySeparator, so ComTaskObject's FinalConstruct reads them
    // back in the same order and treats whatever follows as its selector.
    return m_group + separator + m_computer + separator + m_monitor + separator + m_treeName + separator;
}

HRESULT ComTaskGroup::GetItem(const Variant& index, IDispatch** result)
{
    const ItemSelector selector = SelectItem(index);
    std::string key = TaskKeyPrefix();
    // AppendSelector adds the index or name part; a selector it rejects fails silently.
    if (!AppendSelector(selector, key))
        return FailSilently();
    if (!CreateChild(CLSID_ComTaskObject, IID_IComTaskObject, key, result))
        return Fail("Couldn't create ComTaskObject object");
    return S_OK;
}

HRESULT ComTaskGroup::New(IDispatch** result)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComTaskGroup); FAILED(hr))
        return hr;
    // The bare prefix, with nothing after the tree name, makes ComTaskObject start a new task.
    if (!CreateChild(CLSID_ComTaskObject, IID_IComTaskObject, TaskKeyPrefix(), result))
        return Fail("Couldn't create ComTaskObject object");
    return S_OK;
}

HRESULT ComTaskGroup::Commit()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComTaskGroup); FAILED(hr))
        return hr;
    if (!g_pMainThread || !g_pMainThread->SetTaskGroup(m_group, m_computer, m_monitor, m_treeName, m_bag))
        return Fail("Error setting properties for Taskgroup object!");
    return S_OK;
}

HRESULT ComTaskGroup::Remove()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComTaskGroup); FAILED(hr))
        return hr;
    CMainThread* tree = g_pMainThread;
    if (!tree)
        return Fail("Error in taskgroup parameters.");
    // From the last task to the first, so each index stays valid; a task a busy group keeps stays.
    const LONG size = tree->GetTaskGroupSize(m_group, m_computer, m_monitor, m_treeName);
    if (size == -1)
        return Fail("Error in taskgroup parameters.");
    bool allRemoved = true;
    for (LONG index = size - 1; index >= 0; --index) {
        CProperties task;
        // A task that cannot be read is skipped without counting as a failure.
        if (!tree->GetTaskItem(m_group, m_computer, m_monitor, m_treeName, index, task))
            continue;
        // The task is deleted by name, and its plug-in is released only after the tree has dropped
        // it.
        if (tree->DelTaskItem(m_group, m_computer, m_monitor, m_treeName, task.GetStringValue("Name")))
            ReleasePluginOf(task);
        else
            allRemoved = false;
    }
    // The failure is reported after the loop, so every deletable task is gone even when one stays.
    if (!allRemoved)
        return Fail("Error removing task-item!");
    return S_OK;
}

namespace {

const Member kRows[] = {
    PropGet<&ComTaskGroup::get_count>("count", 1),
    PropGet<&ComTaskGroup::get_Enabled>("Enabled", 2),
    PropPut<&ComTaskGroup::put_Enabled>("Enabled", 2),
    PropGet<&ComTaskGroup::get_Description>("Description", 3),
    PropPut<&ComTaskGroup::put_Description>("Description", 3),
    Method<&ComTaskGroup::GetItem>("GetItem", 4),
    Method<&ComTaskGroup::New>("New", 5),
    Method<&ComTaskGroup::Commit>("Commit", 6),
    Method<&ComTaskGroup::Remove>("Remove", 7),
};

} // namespace

const MemberTable ComTaskGroup::kMembers = MakeMemberTable(kRows, &IID_IComTaskGroup);

} // namespace scripting
