#pragma once

// CComputer: a named, ordered list of monitor entries. The order is file order and the meaning of
// a monitor index. It has no lock of its own: only the configuration tree reaches it, under the
// tree lock.

#include "foundation/Properties.h"
#include "platform/Types.h"
#include "service/MonitorEntry.h"

#include <memory>
#include <string>
#include <vector>

class CComputer
{
public:
    // Name defaults to this computer's name.
    CComputer();
    CComputer(const CComputer& other);
    CComputer& operator=(const CComputer& other);
    virtual ~CComputer();

    CProperties& GetProperties() { return m_properties; }
    std::string GetName() const { return m_properties.GetStringValue("Name"); }

    int GetMonitorCount() const { return static_cast<int>(m_monitors.size()); }
    // The entry at an index, or null outside 0 .. count-1.
    CMonitorEntry* GetMonitorAt(int index);
    // Tells every monitor the computer's name, which its own history events carry.
    void NameMonitors();
    // Index of the first monitor whose filter group carries the name, or -1.
    int GetMonitorIndex(const std::string& name);

    // 1 and a copy of the monitor's filter-group bag; 0 when there is no such monitor.
    BOOL GetMonitorProperties(const std::string& name, CProperties& properties);
    BOOL GetMonitorProperties(int index, CProperties& properties);
    // Updates the monitor named `name` (keeping or changing its name) or, for an empty name,
    // appends a new one; then starts or stops it. 0 on a name conflict or an unknown name.
    BOOL SetMonitor(const std::string& name, const CProperties& properties, LONG timerValue, BOOL scheduled);
    // Number of filter items; -1 when there is no such monitor.
    int GetMonitorSize(const std::string& name);
    // Stops and destroys the first monitor of that name: 1, or 0 when there is none.
    BOOL DelMonitor(const std::string& name);
    // TimerValue, or -1 when there is no such monitor.
    LONG GetMonitorTimer(const std::string& name);
    LONG GetMonitorTimer(int index);
    // IsScheduled, or 0 when there is no such monitor.
    BOOL IsMonitorScheduled(const std::string& name);
    BOOL IsMonitorScheduled(int index);

    // Appends the monitors stored under the prefix until the first that cannot be read; 0 (and no
    // monitors read) when the computer's own bag cannot be read.
    BOOL LoadSettings(const std::string& prefix);
    BOOL SaveSettings(const std::string& prefix);

    // The computer's maintenance windows (see core/MaintenanceWindow.h), stored beside its name
    // when set; FALSE and the reason when the text cannot be read.
    std::string GetMaintenance() const { return m_maintenance; }
    BOOL SetMaintenance(const std::string& text, std::string& reason);
    // Its logical group's windows, which hold its monitors as well.
    void SetGroupMaintenance(const std::string& text);
    // Tells every monitor its computer's name and the windows that hold it.
    void ShareWithMonitors();

private:
    CProperties m_properties;
    std::string m_maintenance;
    std::string m_groupMaintenance;
    std::vector<std::unique_ptr<CMonitorEntry>> m_monitors;
};
