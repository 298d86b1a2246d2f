#pragma once

// The preset monitors the setup assistant gives every server it found: records of ordered typed
// values, as the configuration writer turns them into lines. The positions matter: the writer
// takes a monitor's first two BOOL values and first LONG value as the monitor's own keys, and so on.

#include "platform/Types.h"

#include <string>
#include <utility>
#include <vector>

namespace setupassistant {

struct PresetObject
{
    std::vector<std::pair<std::string, BOOL>> bools;
    std::vector<std::pair<std::string, LONG>> longs;
    std::vector<std::pair<std::string, double>> doubles;
    std::vector<std::pair<std::string, std::string>> strings;

    void AddBool(std::string name, BOOL value) { bools.emplace_back(std::move(name), value); }
    void AddLong(std::string name, LONG value) { longs.emplace_back(std::move(name), value); }
    void AddString(std::string name, std::string value)
    {
        strings.emplace_back(std::move(name), std::move(value));
    }

    // The first value of that name; empty or 0 when there is none.
    const std::string& String(const std::string& name) const;
    LONG Long(const std::string& name) const;
};

struct PresetMonitor : PresetObject
{
    std::vector<PresetObject> filters;
    std::vector<PresetObject> trueTasks;
    std::vector<PresetObject> falseTasks;
    std::vector<PresetObject> errorTasks;
};

// One running counter numbers every preset's UID, from the program's start.
class PresetNumbering
{
public:
    LONG NextMonitor() { return m_counter += 4; }
    LONG NextItem() { return m_counter += 1; }

private:
    LONG m_counter = 0;
};

enum class Product
{
    Exchange,
    SqlServer,
    Iis,
    Isa,
};

enum class NetSendDestination
{
    Computer,
    User,
};

struct NotificationSettings
{
    bool useMail = false;
    std::string mailServer;
    std::string accountName;
    std::string password;
    std::string sendTo;
    std::string replyAddress;
    bool useNetSend = false;
    NetSendDestination destinationKind = NetSendDestination::Computer;
    std::string netSendComputer;
    std::string netSendUser;
};

struct ScannedComputer;

// The presets of a computer without the four products, from what the inventory lists: a ping
// monitor; a TCP port monitor for each listed service with a known or given port, a web page
// monitor for a web server; a process monitor for each listed service when the computer is this
// one (the process plug-in sees this computer's processes). Alerts go when a check fails.
std::vector<PresetMonitor> BuildLinuxPresets(const ScannedComputer& computer,
                                             const NotificationSettings& settings,
                                             PresetNumbering& numbering);

// The presets of one product for one server, in table order, numbered from the counter.
std::vector<PresetMonitor> BuildPresets(Product product, const std::string& computerName,
                                        const NotificationSettings& settings, PresetNumbering& numbering);

} // namespace setupassistant
