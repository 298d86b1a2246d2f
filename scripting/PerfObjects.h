#pragma once

// The performance objects of this computer as the form utilities list them: a fixed set of objects
// with their counters, and instances read from /proc (processors, mounted disks, network
// interfaces, processes).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scripting {

// The object selected when a page names none.
inline constexpr std::string_view kDefaultPerfObject = "Processor";

std::vector<std::string> PerfObjectNames();

// The object's counters; nullopt for an unknown object (names compared with letter case).
std::optional<std::vector<std::string>> PerfObjectCounters(std::string_view object);

enum class PerfInstances
{
    Unknown,      // no such object
    NotSupported, // the object has no instance list at all
    Listed,
};

// The object's current instances.
PerfInstances PerfObjectInstances(std::string_view object, std::vector<std::string>& instances);

} // namespace scripting
