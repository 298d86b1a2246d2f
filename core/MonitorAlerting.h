#pragma once

// A monitor's alerting settings and state: the run policy of its three task groups, its own
// maintenance windows and those of its computer and logical group, and the state behind the
// decisions (the acknowledgement included).
//
// Stored beside the monitor's keys only where they differ from the defaults, so a stored monitor
// without them loads and behaves as before: every check runs its group. Keys (P the monitor's
// prefix): P TrueRunMode / P TrueRepeatMinutes (and False, Error), P Maintenance, and the
// acknowledgement P AckResult, P AckBy, P AckAt, P AckComment.
//
// Threads: OnCheck runs on the monitor's thread; the service's threads set the settings, read
// them, acknowledge and save. m_lock guards everything.

#include "core/CoreApi.h"
#include "core/MaintenanceWindow.h"
#include "core/TaskRunPolicy.h"

#include <mutex>
#include <string>
#include <vector>

namespace core {

// "EveryCheck", "OnChange".
PELLION_CORE_API const char* RunModeText(RunMode mode);
PELLION_CORE_API bool ParseRunMode(const std::string& text, RunMode& mode);

// A key of the [Monitors] section that may be missing (FALSE then), and its write; for the
// settings stored beside objects only when they are set.
PELLION_CORE_API bool ReadOptionalSetting(const std::string& prefix, const std::string& name,
                                          std::string& value);
PELLION_CORE_API void WriteSetting(const std::string& prefix, const std::string& name,
                                   const std::string& value);

class PELLION_CORE_API CMonitorAlerting
{
public:
    CMonitorAlerting() = default;
    // Settings are copied; the state (results, acknowledgement) is not.
    CMonitorAlerting(const CMonitorAlerting& other);
    CMonitorAlerting& operator=(const CMonitorAlerting& other);

    RunDecision OnCheck(int result, std::time_t now);
    // A task group's list changed (see TaskRunState::OnGroupChanged).
    void OnGroupChanged(int result);

    RunPolicy GetPolicy() const;
    void SetPolicy(const RunPolicy& policy);

    // The monitor's own windows as written; FALSE and the reason when the text cannot be read.
    std::string GetMaintenance() const;
    bool SetMaintenance(const std::string& text, std::string& reason);
    // The windows of its computer and logical group, already checked.
    void SetInheritedMaintenance(const std::string& text);
    bool IsInMaintenance(std::time_t now) const;

    // The computer the monitor belongs to, for the alert's values.
    std::string GetComputerName() const;
    void SetComputerName(const std::string& name);

    bool Acknowledge(const std::string& by, const std::string& comment, std::time_t now);
    Acknowledgement GetAcknowledgement() const;
    int LastResult() const;
    std::time_t Since() const;

    // Reads the keys that are there; missing ones keep the defaults.
    void Load(const std::string& prefix);
    void Save(const std::string& prefix) const;

private:
    mutable std::mutex m_lock;
    RunPolicy m_policy;
    std::string m_computerName;
    std::string m_maintenanceText;
    std::vector<MaintenanceWindow> m_windows;
    std::vector<MaintenanceWindow> m_inherited;
    TaskRunState m_state;
};

} // namespace core
