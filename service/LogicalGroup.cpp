/*
 * Owns a group's name, maintenance windows and ordered computers under one group lock. Public
 * methods take the lock and then use FindLocked and SetMaintenanceLocked, which expect it to be
 * held, so these helpers can run inside other locked methods without locking twice. Group windows
 * flow downward: SetMaintenance, a loaded Maintenance key and each newly added computer all pass
 * m_maintenance to CComputer::SetGroupMaintenance, which hands it to every monitor.
 */
#include "service/LogicalGroup.h"

#include "core/KeyScheme.h"
#include "core/MonitorAlerting.h"

CLogicalGroup::CLogicalGroup()
{
    m_properties.AddStringProperty("Name", "The name of the logical group", "Computers");
}

CLogicalGroup::CLogicalGroup(const CLogicalGroup& other) : CLogicalGroup()
{
    *this = other;
}

CLogicalGroup& CLogicalGroup::operator=(const CLogicalGroup& other)
{
    if (&other == this)
        return *this;
    // The source is locked first, then this. The self-assignment check above guarantees the two
    // locks are different objects.
    platform::CriticalSectionLock sourceLock(other.m_lock);
    platform::CriticalSectionLock lock(m_lock);
    m_properties = other.m_properties;
    m_maintenance = other.m_maintenance;
    m_computers.clear();
    for (const auto& computer : other.m_computers)
        m_computers.push_back(std::make_unique<CComputer>(*computer));
    return *this;
}

CLogicalGroup::~CLogicalGroup()
{
    platform::CriticalSectionLock lock(m_lock);
    for (auto& computer : m_computers)
        computer.reset();
}

int CLogicalGroup::FindLocked(const std::string& name) const
{
    for (std::size_t i = 0; i < m_computers.size(); ++i) {
        if (m_computers[i]->GetName() == name)
            return static_cast<int>(i);
    }
    return -1;
}

int CLogicalGroup::GetComputerCount()
{
    platform::CriticalSectionLock lock(m_lock);
    return static_cast<int>(m_computers.size());
}

int CLogicalGroup::GetComputerIndex(const std::string& name)
{
    platform::CriticalSectionLock lock(m_lock);
    return FindLocked(name);
}

CComputer* CLogicalGroup::GetComputerAt(int index)
{
    platform::CriticalSectionLock lock(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_computers.size())
        return nullptr;
    return m_computers[static_cast<std::size_t>(index)].get();
}

BOOL CLogicalGroup::SetComputerProperties(const std::string& name, const CProperties& properties)
{
    platform::CriticalSectionLock lock(m_lock);
    const std::string newName = properties.GetStringValue("Name");
    // A rename onto another computer's name fails before any change. Keeping the same name skips
    // the check.
    if (newName != name && FindLocked(newName) >= 0)
        return FALSE;
    const int index = FindLocked(name);
    if (index >= 0) {
        CComputer& computer = *m_computers[static_cast<std::size_t>(index)];
        // The whole bag is replaced, then the name and windows are pushed down, so the monitors'
        // alerting and history carry the new name.
        computer.GetProperties() = properties;
        computer.ShareWithMonitors(); // the name may have changed
        computer.NameMonitors();
        return TRUE;
    }
    // When no computer has that name, a new one takes the bag, so its default platform name is
    // overwritten. It inherits the group windows before joining the list.
    auto computer = std::make_unique<CComputer>();
    computer->GetProperties() = properties;
    computer->SetGroupMaintenance(m_maintenance);
    m_computers.push_back(std::move(computer));
    return TRUE;
}

BOOL CLogicalGroup::DelComputer(const std::string& name)
{
    platform::CriticalSectionLock lock(m_lock);
    const int index = FindLocked(name);
    if (index < 0)
        return FALSE;
    m_computers.erase(m_computers.begin() + index);
    return TRUE;
}

BOOL CLogicalGroup::LoadSettings(const std::string& prefix)
{
    platform::CriticalSectionLock lock(m_lock);
    m_properties.SetSection(core::kMonitorsSection);
    if (!m_properties.LoadSettings(prefix))
        return FALSE;
    // Computers are read at indices 0, 1, and so on until one fails to load. Each attempt builds a
    // CComputer, so the failing one is made and then discarded.
    for (int i = 0;; ++i) {
        auto computer = std::make_unique<CComputer>();
        if (!computer->LoadSettings(core::ComputerPrefix(prefix, i)))
            break;
        m_computers.push_back(std::move(computer));
    }
    std::string windows;
    std::string ignored;
    // Read after the computers so that SetMaintenanceLocked can hand the windows to each of them.
    // A stored text that no longer parses is ignored.
    if (core::ReadOptionalSetting(prefix, "Maintenance", windows))
        SetMaintenanceLocked(windows, ignored);
    return TRUE;
}

BOOL CLogicalGroup::SaveSettings(const std::string& prefix)
{
    platform::CriticalSectionLock lock(m_lock);
    m_properties.SetSection(core::kMonitorsSection);
    m_properties.SaveSettings(prefix);
    for (std::size_t i = 0; i < m_computers.size(); ++i)
        m_computers[i]->SaveSettings(core::ComputerPrefix(prefix, static_cast<int>(i)));
    if (!m_maintenance.empty())
        core::WriteSetting(prefix, "Maintenance", m_maintenance);
    return TRUE;
}

std::string CLogicalGroup::GetMaintenance() const
{
    platform::CriticalSectionLock lock(m_lock);
    return m_maintenance;
}

BOOL CLogicalGroup::SetMaintenance(const std::string& text, std::string& reason)
{
    platform::CriticalSectionLock lock(m_lock);
    return SetMaintenanceLocked(text, reason);
}

BOOL CLogicalGroup::SetMaintenanceLocked(const std::string& text, std::string& reason)
{
    std::vector<core::MaintenanceWindow> windows;
    if (!core::ParseMaintenanceWindows(text, windows, reason))
        return FALSE;
    // Stored as empty when it parses into no windows, and that empty value is also what each
    // computer receives.
    m_maintenance = windows.empty() ? std::string() : text;
    for (auto& computer : m_computers)
        computer->SetGroupMaintenance(m_maintenance);
    return TRUE;
}
