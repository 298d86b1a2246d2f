#include "service/MonitorEntry.h"

#include "platform/Handle.h"

CMonitorEntry::CMonitorEntry() : m_monitor(std::make_unique<CMonitorInterface>()) {}

CMonitorEntry::CMonitorEntry(const CMonitorEntry& other) : CMonitorEntry()
{
    *m_monitor = *other.m_monitor;
}

CMonitorEntry& CMonitorEntry::operator=(const CMonitorEntry& other)
{
    if (&other == this)
        return *this;
    // The monitor's timer and groups may only change while its thread is stopped.
    StopAndWait();
    *m_monitor = *other.m_monitor;
    return *this;
}

CMonitorEntry::~CMonitorEntry()
{
    StopAndWait();
}

void CMonitorEntry::StopAndWait()
{
    if (m_monitor->GetThreadHandle() == platform::kNullHandle)
        return;
    if (!m_monitor->Stop())
        platform::WaitForSingleObject(m_monitor->GetThreadHandle(), platform::kInfinite);
}

std::string CMonitorEntry::GetName()
{
    return GetFilterGroup().GetProperties()->GetStringValue("Name");
}

BOOL CMonitorEntry::ApplyEnabled()
{
    StopAndWait();
    if (GetFilterGroup().GetProperties()->GetBoolValue("Enabled"))
        m_monitor->Start();
    return TRUE;
}

BOOL CMonitorEntry::LoadSettings(const std::string& prefix)
{
    if (!m_monitor->LoadSettings(prefix))
        return FALSE;
    ApplyEnabled();
    return TRUE;
}

// A running monitor goes on checking: saving reads its bags only (the stop-time save stops every
// monitor itself first).
BOOL CMonitorEntry::SaveSettings(const std::string& prefix)
{
    return m_monitor->SaveSettings(prefix);
}
