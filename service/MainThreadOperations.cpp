// The tree operations of CMainThread: path resolution and the operations on logical groups,
// computers, monitors, filter items and task groups. Each runs under the tree lock.

#include "core/GroupInterface.h"
#include "core/MonitorInterface.h"
#include "service/MainThread.h"

#include <string_view>

namespace {

// Pairs a forWhat text with the monitor group index that holds that kind of task group.
struct TaskGroupName
{
    std::string_view forWhat;
    int groupIndex;
};

// Only these three texts resolve to a task group. Any other forWhat makes the task-group
// operations below fail before the tree is searched.
constexpr TaskGroupName kTaskGroups[] = {
    {"OnTrue", CMonitorInterface::kTrueGroup},
    {"OnFalse", CMonitorInterface::kFalseGroup},
    {"OnError", CMonitorInterface::kErrorGroup},
};

// The monitor's group index for forWhat (compared exactly), or -1.
int TaskGroupIndex(const std::string& forWhat)
{
    // A linear scan with a case-sensitive match: "OnFalse" yields kFalseGroup, while "onfalse" or
    // "OnFalse " yields -1.
    for (const TaskGroupName& entry : kTaskGroups) {
        if (entry.forWhat == forWhat)
            return entry.groupIndex;
    }
    return -1;
}

} // namespace

// Returns the first group whose name matches, so a later group with the same name is never
// reached. When m_changing is set, the group is passed to KeepForSave before it is handed out, so
// a caller that then alters it has already registered it.
CLogicalGroup* CMainThread::FindGroup(const std::string& group)
{
    for (auto& entry : m_groups) {
        if (entry->GetName() != group)
            continue;
        if (m_changing)
            KeepForSave(entry.get());
        return entry.get();
    }
    return nullptr;
}

// Resolves the group first, then passes the computer name's index straight to the group's
// GetComputerAt. A missing group gives null without any computer lookup.
CComputer* CMainThread::FindComputer(const std::string& group, const std::string& computer)
{
    CLogicalGroup* found = FindGroup(group);
    return found ? found->GetComputerAt(found->GetComputerIndex(computer)) : nullptr;
}

CMonitorEntry* CMainThread::FindMonitor(const std::string& group, const std::string& computer,
                                        const std::string& monitor)
{
    CComputer* found = FindComputer(group, computer);
    return found ? found->GetMonitorAt(found->GetMonitorIndex(monitor)) : nullptr;
}

// The index goes to GetMonitorAt unchecked. Range handling is left to the computer.
CMonitorEntry* CMainThread::FindMonitor(const std::string& group, const std::string& computer, LONG index)
{
    CComputer* found = FindComputer(group, computer);
    return found ? found->GetMonitorAt(index) : nullptr;
}

// Validates forWhat before walking the tree, so an unknown kind returns null without calling
// FindGroup. Under m_changing, that also means no group is passed to KeepForSave.
CGroupInterface* CMainThread::FindTaskGroup(const std::string& group, const std::string& computer,
                                            const std::string& monitor, const std::string& forWhat)
{
    const int index = TaskGroupIndex(forWhat);
    if (index < 0)
        return nullptr;
    CMonitorEntry* found = FindMonitor(group, computer, monitor);
    return found ? found->GetMonitor().GetGroup(index) : nullptr;
}

// Logical groups

LONG CMainThread::GetLogicalGroupCount()
{
    return Locked<LONG>(0, [&] { return static_cast<LONG>(m_groups.size()); });
}

BOOL CMainThread::IsLogicalGroup(const std::string& group)
{
    return Locked(FALSE, [&] { return FindGroup(group) ? TRUE : FALSE; });
}

BOOL CMainThread::GetLogicalGroupProperties(const std::string& group, CProperties& properties)
{
    return Locked(FALSE, [&] {
        CLogicalGroup* found = FindGroup(group);
        if (!found)
            return FALSE;
        properties = found->GetProperties();
        return TRUE;
    });
}

BOOL CMainThread::GetLogicalGroupProperties(LONG index, CProperties& properties)
{
    return Locked(FALSE, [&] {
        // The negative test must come first: casting -1 to size_t would give a huge value that
        // passes as out of range only by accident of wraparound. With 3 groups, index 3 gives
        // FALSE.
        if (index < 0 || static_cast<std::size_t>(index) >= m_groups.size())
            return FALSE;
        properties = m_groups[static_cast<std::size_t>(index)]->GetProperties();
        return TRUE;
    });
}

// Yields 0 both for an unknown group and for an empty one, so callers cannot tell the two apart
// from this value.
LONG CMainThread::GetLogicalGroupSize(const std::string& group)
{
    return Locked<LONG>(0, [&] {
        CLogicalGroup* found = FindGroup(group);
        return found ? static_cast<LONG>(found->GetComputerCount()) : 0;
    });
}

BOOL CMainThread::SetLogicalGroup(const std::string& group, const CProperties& properties)
{
    // Creates the group when none has that name, and otherwise overwrites its whole property bag,
    // including any rename carried in "Name".
    return Change([&] {
        const std::string newName = properties.GetStringValue("Name");
        // Refuses a rename onto a name that is already taken. For example, setting group "A" with
        // Name "B" fails when "B" exists, while setting "A" with Name "A" skips this check.
        if (newName != group && FindGroup(newName))
            return FALSE;
        if (CLogicalGroup* found = FindGroup(group)) {
            found->GetProperties() = properties;
            return TRUE;
        }
        // The new group takes its whole bag from properties, so its name is whatever "Name" holds
        // there, not the group argument.
        auto created = std::make_unique<CLogicalGroup>();
        created->GetProperties() = properties;
        m_groups.push_back(std::move(created));
        return TRUE;
    });
}

BOOL CMainThread::DelLogicalGroup(const std::string& group)
{
    return Change([&] {
        for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
            if ((*it)->GetName() == group) {
                // KeepForSave sees the group while it still exists, because erase destroys the
                // owned group.
                KeepForSave(it->get());
                m_groups.erase(it);
                // Returns at once because erase invalidates the iterator. Only the first group
                // with that name is removed.
                return TRUE;
            }
        }
        return FALSE;
    });
}

// Computers

LONG CMainThread::GetComputerIndex(const std::string& group, const std::string& computer)
{
    return Locked<LONG>(-1, [&] {
        CLogicalGroup* found = FindGroup(group);
        return found ? static_cast<LONG>(found->GetComputerIndex(computer)) : -1;
    });
}

BOOL CMainThread::GetComputerProperties(const std::string& group, LONG index, CProperties& properties)
{
    return Locked(FALSE, [&] {
        CLogicalGroup* found = FindGroup(group);
        CComputer* computer = found ? found->GetComputerAt(index) : nullptr;
        if (!computer)
            return FALSE;
        properties = computer->GetProperties();
        return TRUE;
    });
}

BOOL CMainThread::GetComputerProperties(const std::string& group, const std::string& computer,
                                        CProperties& properties)
{
    return Locked(FALSE, [&] {
        CLogicalGroup* found = FindGroup(group);
        CComputer* object = found ? found->GetComputerAt(found->GetComputerIndex(computer)) : nullptr;
        if (!object)
            return FALSE;
        properties = object->GetProperties();
        return TRUE;
    });
}

BOOL CMainThread::SetComputerProperties(const std::string& group, const std::string& computer,
                                        const CProperties& properties)
{
    return Change([&] {
        CLogicalGroup* found = FindGroup(group);
        return found ? found->SetComputerProperties(computer, properties) : FALSE;
    });
}

LONG CMainThread::GetComputerSize(const std::string& group, const std::string& computer)
{
    // Unlike GetLogicalGroupSize, this returns -1 when the path is unknown, so 0 here means a
    // computer with no monitors.
    return Locked<LONG>(-1, [&] {
        CComputer* found = FindComputer(group, computer);
        return found ? static_cast<LONG>(found->GetMonitorCount()) : -1;
    });
}

BOOL CMainThread::DelComputer(const std::string& group, const std::string& computer)
{
    return Change([&] {
        CLogicalGroup* found = FindGroup(group);
        return found ? found->DelComputer(computer) : FALSE;
    });
}

// Monitors

BOOL CMainThread::IsMonitorScheduled(const std::string& group, const std::string& computer,
                                     const std::string& monitor)
{
    return Locked(FALSE, [&] {
        CComputer* found = FindComputer(group, computer);
        return found ? found->IsMonitorScheduled(monitor) : FALSE;
    });
}

BOOL CMainThread::IsMonitorScheduled(const std::string& group, const std::string& computer, LONG index)
{
    return Locked(FALSE, [&] {
        CComputer* found = FindComputer(group, computer);
        return found ? found->IsMonitorScheduled(static_cast<int>(index)) : FALSE;
    });
}

LONG CMainThread::GetMonitorTimer(const std::string& group, const std::string& computer,
                                  const std::string& monitor)
{
    return Locked<LONG>(-1, [&] {
        CComputer* found = FindComputer(group, computer);
        return found ? found->GetMonitorTimer(monitor) : -1;
    });
}

LONG CMainThread::GetMonitorTimer(const std::string& group, const std::string& computer, LONG index)
{
    return Locked<LONG>(-1, [&] {
        CComputer* found = FindComputer(group, computer);
        return found ? found->GetMonitorTimer(static_cast<int>(index)) : -1;
    });
}

LONG CMainThread::GetMonitorPending(const std::string& group, const std::string& computer,
                                    const std::string& monitor)
{
    return Locked<LONG>(-1, [&] {
        CMonitorEntry* found = FindMonitor(group, computer, monitor);
        // The stored Pending flag comes back as 1 or 0, and -1 means the monitor path was not
        // found.
        return found ? found->GetMonitorProperties().GetBoolValue("Pending") : -1;
    });
}

BOOL CMainThread::SetMonitorPending(const std::string& group, const std::string& computer,
                                    const std::string& monitor, BOOL pending)
{
    // SetBoolProperty's result is passed on, so a failed set reports FALSE even though the monitor
    // was found.
    return Change([&] {
        CMonitorEntry* found = FindMonitor(group, computer, monitor);
        return found ? found->GetMonitorProperties().SetBoolProperty("Pending", pending) : FALSE;
    });
}

LONG CMainThread::GetEnabledMonitorCount()
{
    // Counts across the whole tree. For example, two groups, each with one computer holding three
    // monitors of which two have enabled filter groups, give 4.
    return Locked<LONG>(0, [&] {
        LONG count = 0;
        for (const std::unique_ptr<CLogicalGroup>& logicalGroup : m_groups) {
            for (int c = 0; c < logicalGroup->GetComputerCount(); ++c) {
                CComputer* computer = logicalGroup->GetComputerAt(c);
                // A null computer at an index below the count is skipped rather than dereferenced.
                for (int m = 0; computer && m < computer->GetMonitorCount(); ++m)
                    count += computer->GetMonitorAt(m)->GetFilterGroup().IsEnabled() ? 1 : 0;
            }
        }
        return count;
    });
}

BOOL CMainThread::GetFilterGroup(const std::string& group, const std::string& computer,
                                 const std::string& monitor, CProperties& properties)
{
    return Locked(FALSE, [&] {
        CComputer* found = FindComputer(group, computer);
        return found ? found->GetMonitorProperties(monitor, properties) : FALSE;
    });
}

BOOL CMainThread::GetFilterGroup(const std::string& group, const std::string& computer, LONG index,
                                 CProperties& properties)
{
    return Locked(FALSE, [&] {
        CComputer* found = FindComputer(group, computer);
        return found ? found->GetMonitorProperties(static_cast<int>(index), properties) : FALSE;
    });
}

BOOL CMainThread::SetFilterGroup(const std::string& group, const std::string& computer,
                                 const std::string& monitor, const CProperties& properties, LONG timerValue,
                                 BOOL scheduled)
{
    return Change([&] {
        CComputer* found = FindComputer(group, computer);
        return found ? found->SetMonitor(monitor, properties, timerValue, scheduled) : FALSE;
    });
}

LONG CMainThread::GetFilterGroupSize(const std::string& group, const std::string& computer,
                                     const std::string& monitor)
{
    return Locked<LONG>(-1, [&] {
        CComputer* found = FindComputer(group, computer);
        return found ? static_cast<LONG>(found->GetMonitorSize(monitor)) : -1;
    });
}

BOOL CMainThread::DelFilterGroup(const std::string& group, const std::string& computer,
                                 const std::string& monitor)
{
    return Change([&] {
        CComputer* found = FindComputer(group, computer);
        if (!found)
            return FALSE;
        // Returns TRUE whenever the computer exists; DelMonitor's outcome, including an unknown
        // monitor name, is not reported.
        found->DelMonitor(monitor);
        return TRUE;
    });
}

// Filter items

BOOL CMainThread::GetFilterItem(const std::string& group, const std::string& computer,
                                const std::string& monitor, const std::string& item, CProperties& properties)
{
    return Locked(FALSE, [&] {
        CMonitorEntry* found = FindMonitor(group, computer, monitor);
        if (!found)
            return FALSE;
        CGroupInterface& filters = found->GetFilterGroup();
        CPellionObjectInterface* object = nullptr;
        // An unknown item name's index goes straight to GetItemAt, and its failure turns into
        // FALSE.
        if (!filters.GetItemAt(filters.GetItemIndex(item), object))
            return FALSE;
        // Copies the bag the object points to, so later edits to properties do not reach the item.
        properties = *object->GetProperties();
        return TRUE;
    });
}

BOOL CMainThread::GetFilterItem(const std::string& group, const std::string& computer,
                                const std::string& monitor, LONG index, CProperties& properties)
{
    return Locked(FALSE, [&] {
        CMonitorEntry* found = FindMonitor(group, computer, monitor);
        CPellionObjectInterface* object = nullptr;
        if (!found || !found->GetFilterGroup().GetItemAt(index, object))
            return FALSE;
        properties = *object->GetProperties();
        return TRUE;
    });
}

// Runs use on the live filter item under the tree lock without recording a change.
BOOL CMainThread::UseFilterItemObject(const std::string& group, const std::string& computer,
                                      const std::string& monitor, const std::string& item,
                                      const std::function<void(CPellionObjectInterface&)>& use)
{
    // Not saved as a change, but the use may alter the item: a save under way copies it first.
    return Locked(FALSE, [&] {
        CMonitorEntry* found = nullptr;
        {
            // m_changing is raised only for the lookup, so FindGroup registers the group with
            // KeepForSave before use can alter the item. The scope closes before use runs.
            ChangeScope changing(m_changing);
            found = FindMonitor(group, computer, monitor);
        }
        if (!found)
            return FALSE;
        CGroupInterface& filters = found->GetFilterGroup();
        CPellionObjectInterface* object = nullptr;
        if (!filters.GetItemAt(filters.GetItemIndex(item), object))
            return FALSE;
        use(*object);
        return TRUE;
    });
}

BOOL CMainThread::UnInitFilterItem(const std::string& group, const std::string& computer,
                                   const std::string& monitor, const std::string& item)
{
    // Uninitialises the item in place through UseFilterItemObject, so the group is kept for a
    // running save but no change is recorded.
    return UseFilterItemObject(group, computer, monitor, item,
                               [](CPellionObjectInterface& object) { object.UnInit(); });
}

BOOL CMainThread::SetFilterItem(const std::string& group, const std::string& computer,
                                const std::string& monitor, const std::string& item,
                                CPellionObjectInterface* object)
{
    return Change([&] {
        CMonitorEntry* found = FindMonitor(group, computer, monitor);
        // A null object is refused only after the path is resolved, so the lookup still runs under
        // m_changing.
        if (!found || !object)
            return FALSE;
        // An empty item name skips the existence check and goes straight to SetObject. A non-empty
        // name must already be in the filter group.
        if (!item.empty() && found->GetFilterGroup().GetItemIndex(item) < 0)
            return FALSE;
        return found->GetMonitor().SetObject(CMonitorInterface::kFilterGroup, item, object) ? TRUE : FALSE;
    });
}

BOOL CMainThread::DelFilterItem(const std::string& group, const std::string& computer,
                                const std::string& monitor, const std::string& item)
{
    return Change([&] {
        CMonitorEntry* found = FindMonitor(group, computer, monitor);
        if (!found)
            return FALSE;
        // The name is turned into a position because the monitor deletes by index; an unknown name
        // stops here with FALSE.
        const int index = found->GetFilterGroup().GetItemIndex(item);
        if (index < 0)
            return FALSE;
        return found->GetMonitor().DelObjectAt(CMonitorInterface::kFilterGroup, index) ? TRUE : FALSE;
    });
}

// Task groups and tasks

BOOL CMainThread::GetTaskGroup(const std::string& group, const std::string& computer,
                               const std::string& monitor, const std::string& forWhat,
                               CProperties& properties)
{
    return Locked(FALSE, [&] {
        CGroupInterface* tasks = FindTaskGroup(group, computer, monitor, forWhat);
        if (!tasks)
            return FALSE;
        // Copies the task group's own bag, not the bags of the tasks it holds.
        properties = *tasks->GetProperties();
        return TRUE;
    });
}

LONG CMainThread::GetTaskGroupSize(const std::string& group, const std::string& computer,
                                   const std::string& monitor, const std::string& forWhat)
{
    // -1 covers both an unknown forWhat and an unknown path; 0 is a found, empty task group.
    return Locked<LONG>(-1, [&] {
        CGroupInterface* tasks = FindTaskGroup(group, computer, monitor, forWhat);
        return tasks ? static_cast<LONG>(tasks->GetItemCount()) : -1;
    });
}

BOOL CMainThread::SetTaskGroup(const std::string& group, const std::string& computer,
                               const std::string& monitor, const std::string& forWhat,
                               const CProperties& properties)
{
    return Change([&] {
        // Replaces the task group's bag as a whole through the pointer GetProperties returns.
        CGroupInterface* tasks = FindTaskGroup(group, computer, monitor, forWhat);
        if (!tasks)
            return FALSE;
        *tasks->GetProperties() = properties;
        return TRUE;
    });
}

BOOL CMainThread::GetTaskItem(const std::string& group, const std::string& computer,
                              const std::string& monitor, const std::string& forWhat, LONG index,
                              CProperties& properties)
{
    return Locked(FALSE, [&] {
        CGroupInterface* tasks = FindTaskGroup(group, computer, monitor, forWhat);
        CPellionObjectInterface* object = nullptr;
        // A null task group short-circuits before GetItemAt, so object is dereferenced only after
        // GetItemAt reports success.
        if (!tasks || !tasks->GetItemAt(index, object))
            return FALSE;
        properties = *object->GetProperties();
        return TRUE;
    });
}

BOOL CMainThread::GetTaskItem(const std::string& group, const std::string& computer,
                              const std::string& monitor, const std::string& forWhat, const std::string& task,
                              CProperties& properties)
{
    return Locked(FALSE, [&] {
        CGroupInterface* tasks = FindTaskGroup(group, computer, monitor, forWhat);
        CPellionObjectInterface* object = nullptr;
        // The task name's index, -1 when unknown, goes to GetItemAt, whose failure gives FALSE.
        if (!tasks || !tasks->GetItemAt(tasks->GetItemIndex(task), object))
            return FALSE;
        properties = *object->GetProperties();
        return TRUE;
    });
}

BOOL CMainThread::SetTaskItem(const std::string& group, const std::string& computer,
                              const std::string& monitor, const std::string& forWhat, const std::string& task,
                              CPellionObjectInterface* object)
{
    return Change([&] {
        // forWhat is checked before the monitor lookup, so an unknown kind never reaches
        // FindMonitor.
        const int index = TaskGroupIndex(forWhat);
        CMonitorEntry* found = index < 0 ? nullptr : FindMonitor(group, computer, monitor);
        if (!found || !object)
            return FALSE;
        // The task group index itself goes to SetObject, which chooses the group within the
        // monitor.
        return found->GetMonitor().SetObject(index, task, object) ? TRUE : FALSE;
    });
}

BOOL CMainThread::DelTaskItem(const std::string& group, const std::string& computer,
                              const std::string& monitor, const std::string& forWhat, const std::string& task)
{
    return Change([&] {
        CGroupInterface* tasks = FindTaskGroup(group, computer, monitor, forWhat);
        // An unknown task name passes its index unchecked to DelObjectAt, whose result is returned
        // as is.
        return tasks ? tasks->DelObjectAt(tasks->GetItemIndex(task)) : FALSE;
    });
}

// Alerting. A use may change what is saved (alerting settings, maintenance windows), so each is
// saved soon after as a change.

BOOL CMainThread::UseMonitor(const std::string& group, const std::string& computer,
                             const std::string& monitor, const std::function<void(CMonitorInterface&)>& use)
{
    // Wraps ReadMonitor in Change, so the same lookup and callback also count as a change;
    // ReadMonitor alone only takes the lock.
    return Change([&] { return ReadMonitor(group, computer, monitor, use); });
}

BOOL CMainThread::ReadMonitor(const std::string& group, const std::string& computer,
                              const std::string& monitor, const std::function<void(CMonitorInterface&)>& use)
{
    // use runs on the live monitor while the lock is held, and FALSE means the callback was never
    // called.
    return Locked(FALSE, [&] {
        CMonitorEntry* found = FindMonitor(group, computer, monitor);
        if (!found)
            return FALSE;
        use(found->GetMonitor());
        return TRUE;
    });
}

BOOL CMainThread::UseComputer(const std::string& group, const std::string& computer,
                              const std::function<void(CComputer&)>& use)
{
    // The Change counterpart of ReadComputer, matching how UseMonitor wraps ReadMonitor.
    return Change([&] { return ReadComputer(group, computer, use); });
}

BOOL CMainThread::ReadComputer(const std::string& group, const std::string& computer,
                               const std::function<void(CComputer&)>& use)
{
    return Locked(FALSE, [&] {
        CComputer* found = FindComputer(group, computer);
        if (!found)
            return FALSE;
        use(*found);
        return TRUE;
    });
}

void CMainThread::VisitMonitors(const std::function<void(CLogicalGroup&, CComputer&, CMonitorEntry&)>& visit)
{
    Locked(FALSE, [&] {
        // Both loops run until GetComputerAt or GetMonitorAt yields null. The walk therefore goes
        // by positions, and visit is called under the lock for each monitor in tree order.
        for (auto& group : m_groups)
            for (int c = 0; CComputer* computer = group->GetComputerAt(c); ++c)
                for (int m = 0; CMonitorEntry* monitor = computer->GetMonitorAt(m); ++m)
                    visit(*group, *computer, *monitor);
        return TRUE;
    });
}

BOOL CMainThread::ReadMonitorEntry(const std::string& group, const std::string& computer,
                                   const std::string& monitor,
                                   const std::function<void(CMonitorEntry&)>& read)
{
    // read receives the holder, not just the monitor, so it can reach both the filter group and
    // the monitor's own bag.
    return Locked(FALSE, [&] {
        CMonitorEntry* found = FindMonitor(group, computer, monitor);
        if (!found)
            return FALSE;
        read(*found);
        return TRUE;
    });
}

BOOL CMainThread::UseLogicalGroup(const std::string& group, const std::function<void(CLogicalGroup&)>& use)
{
    // The Change counterpart of ReadLogicalGroup, for callbacks that alter the group.
    return Change([&] { return ReadLogicalGroup(group, use); });
}

BOOL CMainThread::ReadLogicalGroup(const std::string& group, const std::function<void(CLogicalGroup&)>& use)
{
    return Locked(FALSE, [&] {
        CLogicalGroup* found = FindGroup(group);
        if (!found)
            return FALSE;
        use(*found);
        return TRUE;
    });
}
