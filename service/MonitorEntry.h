#pragma once

// CMonitorEntry: the service's holder of one monitor, which it starts and stops according to the
// Enabled switch of the monitor's filter group. A monitor has no name of its own: its name and the
// settings a user edits are its filter group's bag; TimerValue and IsScheduled are in its own bag.
//
// Threads: the monitor's checks run on the process's pool of check threads, one at a time.
// Entries are changed only under the tree lock. ApplyEnabled stops the monitor and waits for a
// check under way to end before it starts the monitor again, and destroying the entry waits for
// it as well, however long the check takes, so no check ever touches a destroyed monitor.

#include "core/MonitorInterface.h"
#include "platform/Types.h"

#include <memory>
#include <string>

class CMonitorEntry
{
public:
    CMonitorEntry();
    // The copy is stopped; its groups hold bag-only copies of the source's items.
    CMonitorEntry(const CMonitorEntry& other);
    CMonitorEntry& operator=(const CMonitorEntry& other);
    virtual ~CMonitorEntry();

    std::string GetName();
    // Starts the monitor's thread afresh when its filter group is enabled, else stops it. 1.
    BOOL ApplyEnabled();
    // 0 when the monitor's own load fails; else the monitor starts when enabled. 1.
    BOOL LoadSettings(const std::string& prefix);
    // Tells the monitor's thread to stop (without waiting for it), then saves the monitor.
    BOOL SaveSettings(const std::string& prefix);

    // Tells the monitor's thread to stop without waiting; a check under way ends before its next
    // attempt and runs no task group.
    void SignalStop() { m_monitor->SignalStop(); }
    // Stops the thread and waits until it has ended.
    void StopAndWait();

    CMonitorInterface& GetMonitor() { return *m_monitor; }
    CGroupInterface& GetFilterGroup() { return *m_monitor->GetGroup(CMonitorInterface::kFilterGroup); }
    CProperties& GetMonitorProperties() { return *m_monitor->GetProperties(); }

private:
    std::unique_ptr<CMonitorInterface> m_monitor;
};
