/*
 * Lists the performance objects, counters and instances that the form utilities offer. Objects and
 * counters come from one fixed table built on first use. Instances are read fresh from /proc on
 * each PerfObjectInstances call, using the reader chosen by the object's InstanceSource, so each
 * list reflects the moment of the call. Every instance list except network interfaces starts with
 * "_Total".
 */
#include "scripting/PerfObjects.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace scripting {

namespace {

enum class InstanceSource
{
    // None marks an object with no instance list, and PerfObjectInstances reports such an object
    // as NotSupported.
    None,
    Processors,
    Disks,
    Interfaces,
    Processes,
};

struct PerfObject
{
    std::string_view name;
    InstanceSource instances;
    std::vector<std::string_view> counters;
};

const std::vector<PerfObject>& Objects()
{
    // The function-local static is built once, on the first call, with thread-safe initialisation.
    // Its string_views point at literals, so they stay valid.
    static const std::vector<PerfObject> objects = {
        {"Processor",
         InstanceSource::Processors,
         {"% Processor Time", "% User Time", "% Privileged Time", "% Idle Time", "% Interrupt Time",
          "Interrupts/sec"}},
        {"Memory",
         InstanceSource::None,
         {"Available Bytes", "Available KBytes", "Available MBytes", "Committed Bytes", "Cache Bytes",
          "Pages/sec", "% Committed Bytes In Use"}},
        {"LogicalDisk",
         InstanceSource::Disks,
         {"% Free Space", "Free Megabytes", "Disk Reads/sec", "Disk Writes/sec", "Disk Read Bytes/sec",
          "Disk Write Bytes/sec"}},
        {"Network Interface",
         InstanceSource::Interfaces,
         {"Bytes Received/sec", "Bytes Sent/sec", "Bytes Total/sec", "Packets Received/sec",
          "Packets Sent/sec", "Packets/sec"}},
        {"Process",
         InstanceSource::Processes,
         {"% Processor Time", "% User Time", "% Privileged Time", "Private Bytes", "Working Set",
          "Thread Count", "ID Process"}},
    };
    return objects;
}

const PerfObject* FindObject(std::string_view name)
{
    // The match is exact and case-sensitive, and the first object with that name wins.
    for (const PerfObject& object : Objects())
        if (object.name == name)
            return &object;
    return nullptr;
}

std::vector<std::string> Processors()
{
    std::vector<std::string> out{"_Total"};
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
        // Only lines such as "cpu3 ..." count, because the aggregate "cpu " line fails the digit
        // test. For example, "cpu12 5 0 ..." gives "12".
        if (line.size() > 3 && line.compare(0, 3, "cpu") == 0 && line[3] >= '0' && line[3] <= '9')
            out.push_back(line.substr(3, line.find(' ') - 3));
    }
    return out;
}

std::vector<std::string> Disks()
{
    std::vector<std::string> out{"_Total"};
    std::set<std::string> seen;
    std::ifstream mounts("/proc/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint;
        fields >> device >> mountPoint;
        // Only file systems on a block device are disks a page can watch.
        if (device.rfind("/dev/", 0) != 0 || !seen.insert(mountPoint).second)
            continue;
        out.push_back(mountPoint);
    }
    return out;
}

std::vector<std::string> Interfaces()
{
    std::vector<std::string> out;
    std::ifstream dev("/proc/net/dev");
    std::string line;
    while (std::getline(dev, line)) {
        const std::size_t colon = line.find(':');
        // The column headings of /proc/net/dev contain no colon, so they are skipped.
        if (colon == std::string::npos)
            continue;
        const std::size_t first = line.find_first_not_of(' ');
        // Interface names are padded with leading spaces, so "  eth0: 123 ..." gives "eth0".
        out.push_back(line.substr(first, colon - first));
    }
    return out;
}

// Processes by name, in process-id order; a second process of the same name is "name#1".
std::vector<std::string> Processes()
{
    std::map<long, std::string> byPid;
    std::error_code error;
    // The error_code overload does not throw, so an unreadable /proc yields just "_Total".
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        // Only entries made entirely of digits are process directories.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        // getline drops the trailing newline of comm. A process that exited in the meantime gives
        // no line and is left out.
        if (std::getline(comm, name) && !name.empty())
            byPid.emplace(std::stol(pid), name);
    }
    std::vector<std::string> out{"_Total"};
    std::map<std::string, int> count;
    for (const auto& [pid, name] : byPid) {
        // Names are counted in pid order, so pids 10 and 42 that are both named bash give "bash"
        // and "bash#1".
        const int n = count[name]++;
        out.push_back(n == 0 ? name : name + "#" + std::to_string(n));
    }
    return out;
}

} // namespace

std::vector<std::string> PerfObjectNames()
{
    std::vector<std::string> names;
    for (const PerfObject& object : Objects())
        names.emplace_back(object.name);
    return names;
}

std::optional<std::vector<std::string>> PerfObjectCounters(std::string_view name)
{
    const PerfObject* object = FindObject(name);
    if (!object)
        return std::nullopt;
    return std::vector<std::string>(object->counters.begin(), object->counters.end());
}

PerfInstances PerfObjectInstances(std::string_view name, std::vector<std::string>& instances)
{
    // The list is cleared first, so Unknown and NotSupported always come back with an empty list.
    instances.clear();
    const PerfObject* object = FindObject(name);
    if (!object)
        return PerfInstances::Unknown;
    switch (object->instances) {
    case InstanceSource::None:
        return PerfInstances::NotSupported;
    case InstanceSource::Processors:
        instances = Processors();
        break;
    case InstanceSource::Disks:
        instances = Disks();
        break;
    case InstanceSource::Interfaces:
        instances = Interfaces();
        break;
    case InstanceSource::Processes:
        instances = Processes();
        break;
    }
    return PerfInstances::Listed;
}

} // namespace scripting
