#pragma once

// The new configuration file: [ConfigSite], [PellionProService] and [Monitors] with the four
// preset logical groups, as text with CR LF line ends, in the service's key scheme.

#include "tools/setupassistant/Presets.h"

#include <string>
#include <vector>

namespace setupassistant {

struct Server
{
    std::string name;
    std::vector<PresetMonitor> monitors;
};

struct ServerLists
{
    std::vector<Server> exchange;
    std::vector<Server> sqlServer;
    std::vector<Server> iis;
    std::vector<Server> isa;
    // Computers with none of the four products: ping, TCP port, web page and process monitors.
    std::vector<Server> linuxHosts;
    // Every computer with at least one product, in scan order.
    std::vector<std::string> eventLog;
};

// The four logical groups in file order, with the names the console shows.
struct LogicalGroup
{
    const char* name;
    std::vector<Server> ServerLists::*servers;
};
const std::vector<LogicalGroup>& LogicalGroups();

// "Group<index>..." lines of one logical group; the group is written even without servers.
std::string WriteLogicalGroup(int index, const std::string& name, const std::vector<Server>& servers);

std::string WriteConfiguration(const std::string& installFolder, const ServerLists& lists);

} // namespace setupassistant
