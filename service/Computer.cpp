/*
 * Keeps one computer's name, its own and its group's maintenance windows, and an ordered list of
 * owned monitor entries, and keeps the monitors told of that name and those windows. Monitors are
 * found by a linear search by name that returns the first match, and the name and index accessors
 * fall through to GetMonitorAt, which turns any bad index into null and so into their FALSE, -1 or
 * 0 results. Copying, SetMonitor, LoadSettings and SetMaintenance (when they succeed) and
 * SetGroupMaintenance each end in ShareWithMonitors, so monitors added or loaded pick up the
 * current values. Settings are saved and loaded under a prefix, each monitor under a prefix
 * derived from its list index.
 */
#include "service/Computer.h"

#include "core/KeyScheme.h"
#include "core/MonitorAlerting.h"
#include "core/TaskRunPolicy.h"
#include "platform/ComputerName.h"

namespace {

// The platform's computer name fits a buffer of 16 characters.
constexpr std::size_t kMaxComputerName = 15;

// Truncates the platform name to 15 characters: a 20-character name keeps its first 15, and a
// shorter one is returned whole.
std::string DefaultComputerName()
{
    std::string name = platform::GetComputerName();
    if (name.size() > kMaxComputerName)
        name.resize(kMaxComputerName);
    return name;
}

} // namespace

CComputer::CComputer()
{
    m_properties.AddStringProperty("Name", "Computer name (target computer name)", DefaultComputerName());
}

// Delegating to the default constructor defines the Name property first; the assignment then
// replaces the whole bag with the other's.
CComputer::CComputer(const CComputer& other) : CComputer()
{
    *this = other;
}

CComputer& CComputer::operator=(const CComputer& other)
{
    // Self-assignment must return early: clearing m_monitors would destroy the very entries the
    // loop below is about to copy.
    if (&other == this)
        return *this;
    m_properties = other.m_properties;
    m_maintenance = other.m_maintenance;
    m_groupMaintenance = other.m_groupMaintenance;
    // The old entries are destroyed, then each source entry is deep-copied through CMonitorEntry's
    // copy constructor. The copies are then renamed and given this computer's windows, so none
    // keeps the values of the source computer.
    m_monitors.clear();
    for (const auto& monitor : other.m_monitors)
        m_monitors.push_back(std::make_unique<CMonitorEntry>(*monitor));
    NameMonitors();
    ShareWithMonitors();
    return *this;
}

CComputer::~CComputer()
{
    // Destroyed in list order, each monitor's thread ended first.
    for (auto& monitor : m_monitors)
        monitor.reset();
}

CMonitorEntry* CComputer::GetMonitorAt(int index)
{
    if (index < 0 || index >= GetMonitorCount())
        return nullptr;
    return m_monitors[static_cast<std::size_t>(index)].get();
}

void CComputer::NameMonitors()
{
    const std::string name = m_properties.GetStringValue("Name");
    for (auto& monitor : m_monitors)
        monitor->GetMonitor().SetComputerName(name);
}

int CComputer::GetMonitorIndex(const std::string& name)
{
    for (std::size_t i = 0; i < m_monitors.size(); ++i) {
        if (m_monitors[i]->GetName() == name)
            return static_cast<int>(i);
    }
    return -1;
}

BOOL CComputer::GetMonitorProperties(const std::string& name, CProperties& properties)
{
    return GetMonitorProperties(GetMonitorIndex(name), properties);
}

BOOL CComputer::GetMonitorProperties(int index, CProperties& properties)
{
    CMonitorEntry* monitor = GetMonitorAt(index);
    if (!monitor)
        return FALSE;
    properties = *monitor->GetFilterGroup().GetProperties();
    return TRUE;
}

BOOL CComputer::SetMonitor(const std::string& name, const CProperties& properties, LONG timerValue,
                           BOOL scheduled)
{
    const std::string newName = properties.GetStringValue("Name");
    // The conflict check runs only when the name changes. Renaming onto another monitor's name
    // fails before anything is touched, so a failed call leaves the list as it was.
    if (newName != name && GetMonitorIndex(newName) >= 0)
        return FALSE;

    CMonitorEntry* monitor = nullptr;
    std::unique_ptr<CMonitorEntry> created;
    // An empty name means create. The new entry stays in created and is appended only after its
    // schedule, filter bag and timer are set, so it never sits in the list half-built.
    if (name.empty()) {
        created = std::make_unique<CMonitorEntry>();
        monitor = created.get();
        // A monitor made on the console tells changes, and repeats only problems, unless the
        // page chooses otherwise.
        monitor->GetMonitor().GetAlerting().SetPolicy(core::NewMonitorRunPolicy());
    } else {
        monitor = GetMonitorAt(GetMonitorIndex(name));
        if (!monitor)
            return FALSE;
    }

    CProperties& own = monitor->GetMonitorProperties();
    own.SetBoolProperty("IsScheduled", scheduled);
    *monitor->GetFilterGroup().GetProperties() = properties;
    own.SetLongProperty("TimerValue", timerValue);
    if (created)
        m_monitors.push_back(std::move(created));
    monitor->GetMonitor().SetComputerName(m_properties.GetStringValue("Name"));
    ShareWithMonitors();
    monitor->ApplyEnabled();
    return TRUE;
}

int CComputer::GetMonitorSize(const std::string& name)
{
    CMonitorEntry* monitor = GetMonitorAt(GetMonitorIndex(name));
    if (!monitor)
        return -1;
    return monitor->GetFilterGroup().GetItemCount();
}

BOOL CComputer::DelMonitor(const std::string& name)
{
    const int index = GetMonitorIndex(name);
    if (index < 0)
        return FALSE;
    // The entry's destruction ends the monitor's thread before the monitor goes.
    m_monitors.erase(m_monitors.begin() + index);
    return TRUE;
}

LONG CComputer::GetMonitorTimer(const std::string& name)
{
    return GetMonitorTimer(GetMonitorIndex(name));
}

LONG CComputer::GetMonitorTimer(int index)
{
    CMonitorEntry* monitor = GetMonitorAt(index);
    if (!monitor)
        return -1;
    return monitor->GetMonitorProperties().GetLongValue("TimerValue");
}

BOOL CComputer::IsMonitorScheduled(const std::string& name)
{
    return IsMonitorScheduled(GetMonitorIndex(name));
}

BOOL CComputer::IsMonitorScheduled(int index)
{
    CMonitorEntry* monitor = GetMonitorAt(index);
    if (!monitor)
        return FALSE;
    return monitor->GetMonitorProperties().GetBoolValue("IsScheduled");
}

BOOL CComputer::LoadSettings(const std::string& prefix)
{
    m_properties.SetSection(core::kMonitorsSection);
    if (!m_properties.LoadSettings(prefix))
        return FALSE;
    std::string probe;
    // Monitor i is read from MonitorPrefix(prefix, i), so stored monitors must be numbered
    // contiguously from 0: the first gap ends the list.
    for (int i = 0;; ++i) {
        const std::string monitorPrefix = core::MonitorPrefix(prefix, i);
        // A monitor is costly to make and destroy: the end of the list shows as its interval
        // missing, where the monitor's own load would stop too.
        if (!core::ReadOptionalSetting(monitorPrefix, "TimerValue", probe))
            break;
        auto monitor = std::make_unique<CMonitorEntry>();
        monitor->GetMonitor().SetComputerName(m_properties.GetStringValue("Name"));
        if (!monitor->LoadSettings(monitorPrefix))
            break;
        m_monitors.push_back(std::move(monitor));
    }
    std::string windows;
    std::string ignored;
    // A stored text that no longer parses is dropped together with its reason, and the windows
    // stay as they were.
    if (core::ReadOptionalSetting(prefix, "Maintenance", windows))
        SetMaintenance(windows, ignored);
    // Needed even without a Maintenance key, so that the group windows and the name reach every
    // monitor just loaded.
    ShareWithMonitors();
    return TRUE;
}

BOOL CComputer::SaveSettings(const std::string& prefix)
{
    m_properties.SetSection(core::kMonitorsSection);
    m_properties.SaveSettings(prefix);
    for (std::size_t i = 0; i < m_monitors.size(); ++i)
        m_monitors[i]->SaveSettings(core::MonitorPrefix(prefix, static_cast<int>(i)));
    if (!m_maintenance.empty())
        core::WriteSetting(prefix, "Maintenance", m_maintenance);
    return TRUE;
}

BOOL CComputer::SetMaintenance(const std::string& text, std::string& reason)
{
    std::vector<core::MaintenanceWindow> windows;
    if (!core::ParseMaintenanceWindows(text, windows, reason))
        return FALSE;
    // Text that parses into no windows is kept as empty, so SaveSettings writes no Maintenance key
    // for it.
    m_maintenance = windows.empty() ? std::string() : text;
    ShareWithMonitors();
    return TRUE;
}

void CComputer::SetGroupMaintenance(const std::string& text)
{
    m_groupMaintenance = text;
    ShareWithMonitors();
}

void CComputer::ShareWithMonitors()
{
    const std::string name = GetName();
    // The group windows come first, joined by ";". Group "A" and computer "B" give "A;B", and with
    // neither set each monitor gets ";".
    const std::string windows = m_groupMaintenance + ";" + m_maintenance;
    for (auto& monitor : m_monitors) {
        core::CMonitorAlerting& alerting = monitor->GetMonitor().GetAlerting();
        alerting.SetComputerName(name);
        alerting.SetInheritedMaintenance(windows);
    }
}
