#pragma once

// Maintenance windows: times when a monitor's checks run and record their results but its task
// groups do not run. Written as one line of entries separated by ";", in local time:
//   weekly Sat,Sun 22:00-02:00     every Saturday and Sunday from 22:00 to 02:00 the next day
//   weekly * 12:00-13:00           every day
//   once 2026-12-20 08:00 - 2026-12-20 12:30
// A weekly window whose end is not after its start runs across midnight (equal times: 24 hours).

#include "core/CoreApi.h"

#include <ctime>
#include <string>
#include <vector>

namespace core {

struct MaintenanceWindow
{
    enum class Kind
    {
        Weekly,
        Once,
    };
    Kind kind = Kind::Weekly;
    unsigned days = 0;   // weekly: bit d for weekday d, 0 Sunday
    int startMinute = 0; // weekly: minute of the day
    int endMinute = 0;
    std::time_t from = 0; // once: [from, to)
    std::time_t to = 0;
};

// FALSE and the reason (naming the entry) when an entry cannot be read; blank text is no windows.
PELLION_CORE_API bool ParseMaintenanceWindows(const std::string& text,
                                              std::vector<MaintenanceWindow>& windows, std::string& reason);

PELLION_CORE_API bool IsInMaintenance(const std::vector<MaintenanceWindow>& windows, std::time_t now);

} // namespace core
