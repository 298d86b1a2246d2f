/*
 * Keeps a monitor's alerting settings and state behind one mutex and stores them in the [Monitors]
 * section of the core settings file. OnCheck merges the monitor's own and its inherited
 * maintenance windows and hands the verdict to the run state, which decides whether a task group
 * runs. Load and Save move the run policy, the maintenance text and an active acknowledgement to
 * and from keys beside the monitor's prefix. Each takes the settings file's lock and sets the
 * section before reading or writing, since the section is state of the shared settings object.
 * Read and Write store an empty value as a marker and flatten line breaks.
 */
#include "core/MonitorAlerting.h"

#include "core/KeyScheme.h"
#include "foundation/SettingsFile.h"

#include <cstdlib>

namespace core {

namespace {

// Written in place of an empty value, and read back as empty.
constexpr const char* kEmptyMarker = "# # #";
// Group suffixes by result: 0 ERROR, 1 FALSE, 2 TRUE.
constexpr const char* kResultGroups[3] = {"Error", "False", "True"};

std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

bool Read(CSettingsFile& settings, const std::string& prefix, const std::string& name, std::string& value)
{
    // A load reads these for every monitor, and most are missing: nothing is allocated per key.
    constexpr DWORD kMaxChars = 4094;
    // Reused per thread; the value is copied into the caller's string only when the key exists.
    thread_local std::string key, text;
    if (!settings.ReadValue(prefix, name, kMaxChars, key, text))
        return false;
    if (text == kEmptyMarker)
        value.clear();
    else
        value.assign(text);
    return true;
}

void Write(CSettingsFile& settings, const std::string& prefix, const std::string& name,
           const std::string& value)
{
    // Line breaks become spaces, so a value always stays on its own line of the file.
    settings.WriteString(prefix, name, value.empty() ? kEmptyMarker : OneLine(value));
}

} // namespace

bool ReadOptionalSetting(const std::string& prefix, const std::string& name, std::string& value)
{
    CSettingsFile& settings = GetCoreSettingsFile();
    std::lock_guard settingsLock(settings);
    settings.SetSection(kMonitorsSection);
    return Read(settings, prefix, name, value);
}

void WriteSetting(const std::string& prefix, const std::string& name, const std::string& value)
{
    CSettingsFile& settings = GetCoreSettingsFile();
    std::lock_guard settingsLock(settings);
    settings.SetSection(kMonitorsSection);
    Write(settings, prefix, name, value);
}

const char* RunModeText(RunMode mode)
{
    switch (mode) {
    case RunMode::EveryCheck:
        return "EveryCheck";
    case RunMode::OnChange:
        return "OnChange";
    }
    // Reached only by a value outside the enumeration.
    return "EveryCheck";
}

bool ParseRunMode(const std::string& text, RunMode& mode)
{
    for (RunMode candidate : {RunMode::EveryCheck, RunMode::OnChange}) {
        // Matched exactly and case-sensitively; when nothing matches, mode is left as it was.
        if (text == RunModeText(candidate)) {
            mode = candidate;
            return true;
        }
    }
    return false;
}

CMonitorAlerting::CMonitorAlerting(const CMonitorAlerting& other)
{
    *this = other;
}

CMonitorAlerting& CMonitorAlerting::operator=(const CMonitorAlerting& other)
{
    // Without this check, the scoped_lock below would lock the same mutex twice.
    if (&other == this)
        return *this;
    // Both mutexes are locked together, so two objects assigned to each other at once cannot
    // deadlock.
    std::scoped_lock lock(m_lock, other.m_lock);
    m_policy = other.m_policy;
    m_computerName = other.m_computerName;
    m_maintenanceText = other.m_maintenanceText;
    m_windows = other.m_windows;
    m_inherited = other.m_inherited;
    return *this;
}

RunDecision CMonitorAlerting::OnCheck(int result, std::time_t now)
{
    std::lock_guard lock(m_lock);
    const bool inMaintenance =
        core::IsInMaintenance(m_windows, now) || core::IsInMaintenance(m_inherited, now);
    return m_state.OnCheck(m_policy, result, now, inMaintenance);
}

void CMonitorAlerting::OnGroupChanged(int result)
{
    std::lock_guard lock(m_lock);
    m_state.OnGroupChanged(result);
}

RunPolicy CMonitorAlerting::GetPolicy() const
{
    std::lock_guard lock(m_lock);
    return m_policy;
}

void CMonitorAlerting::SetPolicy(const RunPolicy& policy)
{
    std::lock_guard lock(m_lock);
    m_policy = policy;
}

std::string CMonitorAlerting::GetMaintenance() const
{
    std::lock_guard lock(m_lock);
    return m_maintenanceText;
}

bool CMonitorAlerting::SetMaintenance(const std::string& text, std::string& reason)
{
    std::vector<MaintenanceWindow> windows;
    // Parsed before taking the lock; on failure the old text and windows stay in force.
    if (!ParseMaintenanceWindows(text, windows, reason))
        return false;
    std::lock_guard lock(m_lock);
    m_maintenanceText = OneLine(text);
    m_windows = std::move(windows);
    return true;
}

void CMonitorAlerting::SetInheritedMaintenance(const std::string& text)
{
    std::vector<MaintenanceWindow> windows;
    std::string ignored;
    // The reason is dropped; the parser clears its output on failure, so unreadable text leaves no
    // inherited windows.
    ParseMaintenanceWindows(text, windows, ignored);
    std::lock_guard lock(m_lock);
    m_inherited = std::move(windows);
}

bool CMonitorAlerting::IsInMaintenance(std::time_t now) const
{
    std::lock_guard lock(m_lock);
    return core::IsInMaintenance(m_windows, now) || core::IsInMaintenance(m_inherited, now);
}

std::string CMonitorAlerting::GetComputerName() const
{
    std::lock_guard lock(m_lock);
    return m_computerName;
}

void CMonitorAlerting::SetComputerName(const std::string& name)
{
    std::lock_guard lock(m_lock);
    m_computerName = name;
}

bool CMonitorAlerting::Acknowledge(const std::string& by, const std::string& comment, std::time_t now)
{
    std::lock_guard lock(m_lock);
    return m_state.Acknowledge(by, OneLine(comment), now);
}

Acknowledgement CMonitorAlerting::GetAcknowledgement() const
{
    std::lock_guard lock(m_lock);
    return m_state.GetAcknowledgement();
}

int CMonitorAlerting::LastResult() const
{
    std::lock_guard lock(m_lock);
    return m_state.LastResult();
}

std::time_t CMonitorAlerting::Since() const
{
    std::lock_guard lock(m_lock);
    return m_state.Since();
}

void CMonitorAlerting::Load(const std::string& prefix)
{
    CSettingsFile& settings = GetCoreSettingsFile();
    std::lock_guard settingsLock(settings);
    settings.SetSection(kMonitorsSection);
    RunPolicy policy;
    for (int result = 0; result < 3; ++result) {
        const std::string group = prefix + kResultGroups[result];
        std::string text;
        if (Read(settings, group, "RunMode", text))
            ParseRunMode(text, policy.byResult[result].mode);
        LONG minutes = 0;
        // The first read only tells whether the key exists; the number comes from ReadLong, and
        // zero or negative values keep the default.
        if (Read(settings, group, "RepeatMinutes", text) &&
            settings.ReadLong(group, "RepeatMinutes", minutes) && minutes > 0)
            policy.byResult[result].repeatMinutes = minutes;
    }
    std::string windows;
    Read(settings, prefix, "Maintenance", windows);
    Acknowledgement ack;
    std::string text;
    if (Read(settings, prefix, "AckResult", text)) {
        const long result = std::strtol(text.c_str(), nullptr, 10);
        // Only an acknowledgement of result 0 or 1 brings in its other keys.
        if (result == 0 || result == 1) {
            ack.result = static_cast<int>(result);
            Read(settings, prefix, "AckBy", ack.by);
            Read(settings, prefix, "AckComment", ack.comment);
            if (Read(settings, prefix, "AckAt", text))
                ack.at = static_cast<std::time_t>(std::strtoll(text.c_str(), nullptr, 10));
        }
    }
    std::string ignored;
    std::vector<MaintenanceWindow> parsed;
    ParseMaintenanceWindows(windows, parsed, ignored);
    // Taken while the settings lock is still held, so Load holds both, settings first; Save never
    // holds m_lock while it waits for the settings lock.
    std::lock_guard lock(m_lock);
    m_policy = policy;
    // Text that parsed to no windows is not kept, so it is not saved again.
    m_maintenanceText = parsed.empty() ? std::string() : windows;
    m_windows = std::move(parsed);
    // An inactive acknowledgement leaves the run state as it is.
    if (ack.Active())
        m_state.RestoreAcknowledgement(ack);
}

void CMonitorAlerting::Save(const std::string& prefix) const
{
    std::unique_lock lock(m_lock);
    const RunPolicy policy = m_policy;
    const std::string windows = m_maintenanceText;
    const Acknowledgement ack = m_state.GetAcknowledgement();
    // Released before taking the settings lock, so Save never holds m_lock while another thread
    // uses the file.
    lock.unlock();

    CSettingsFile& settings = GetCoreSettingsFile();
    std::lock_guard settingsLock(settings);
    settings.SetSection(kMonitorsSection);
    for (int result = 0; result < 3; ++result) {
        const GroupRunPolicy& group = policy.byResult[result];
        // A group left at its defaults writes no keys.
        if (group == GroupRunPolicy())
            continue;
        const std::string groupPrefix = prefix + kResultGroups[result];
        Write(settings, groupPrefix, "RunMode", RunModeText(group.mode));
        Write(settings, groupPrefix, "RepeatMinutes", std::to_string(group.repeatMinutes));
    }
    if (!windows.empty())
        Write(settings, prefix, "Maintenance", windows);
    if (ack.Active()) {
        Write(settings, prefix, "AckResult", std::to_string(ack.result));
        Write(settings, prefix, "AckBy", ack.by);
        Write(settings, prefix, "AckAt", std::to_string(static_cast<long long>(ack.at)));
        Write(settings, prefix, "AckComment", ack.comment);
    }
}

} // namespace core
