#pragma once

// The scan: the inventory's computers, and on each the server products its listed services show.

#include "tools/common/Dialog.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace setupassistant {

struct ScannedComputer
{
    std::string name;
    bool exchange = false;
    bool sqlServer = false;
    bool iis = false;
    bool isa = false;
    // As the inventory lists them: for the presets of computers without those products.
    std::string address;
    std::vector<std::string> services;
    std::vector<std::pair<std::string, std::uint16_t>> servicePorts;

    bool AnyProduct() const { return exchange || sqlServer || iis || isa; }
};

enum class ScanResult
{
    Scanned, // possibly no computer at all
    Failed,
};

// Adds "Scanning computers in your network:" and one status text per computer to the status box;
// while addresses are probed, a progress line on a terminal.
ScanResult ScanNetwork(const std::string& installFolder, tools::Dialog& status,
                       std::vector<ScannedComputer>& computers);

// Sets the product flags from one computer's service names and returns the lines its status
// text gets (every service name that contains a product's name adds a line of its own).
std::string DetectProducts(const std::vector<std::string>& serviceNames, ScannedComputer& computer);

} // namespace setupassistant
