#pragma once

#include "core/CoreApi.h"

#include <string>

class CSettingsFile;

// Key prefixes of the [Monitors] section: every key is an object's prefix followed directly by a
// property name, e.g. Group0Computer1Monitor2FiltersItem0DllName.
namespace core {

PELLION_CORE_API std::string GroupPrefix(int group);                                  // "Group%d"
PELLION_CORE_API std::string ComputerPrefix(const std::string& group, int computer);  // "%sComputer%d"
PELLION_CORE_API std::string MonitorPrefix(const std::string& computer, int monitor); // "%sMonitor%d"
PELLION_CORE_API std::string ItemPrefix(const std::string& group, int item);          // "%sItem%d"

// Suffixes of a monitor's four groups, by group index (0 filter, 1 True, 2 False, 3 Error).
constexpr const char* kGroupSuffixes[4] = {"Filters", "True", "False", "Error"};

constexpr const char* kMonitorsSection = "Monitors";

} // namespace core

// The core's own settings-file instance, through which every bag of the core loads and saves
// (each module has one; all name the program's configuration file unless told otherwise).
PELLION_CORE_API CSettingsFile& GetCoreSettingsFile();
