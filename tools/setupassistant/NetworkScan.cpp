/*
 * Loads the inventory from the install folder and asks it to list its computers while reporting
 * progress. Each entry becomes a ScannedComputer whose product flags are set by DetectProducts.
 * Every step reports into the status dialog. A missing or invalid inventory ends the scan before
 * the caller's list is touched.
 */
#include "tools/setupassistant/NetworkScan.h"

#include "platform/Inventory.h"

namespace setupassistant {

namespace {

// One product to detect: the text matched against service names, the status line it adds, and the
// ScannedComputer flag it sets through a member pointer.
struct Detection
{
    const char* serviceName; // found as a case-sensitive part of the service's name
    const char* statusLine;
    bool ScannedComputer::*flag;
};

constexpr Detection kDetections[] = {
    {"MSExchangeSA", "\r\n\t...detected Microsoft Exchange Server", &ScannedComputer::exchange},
    {"MSSQLSERVER", "\r\n\t...detected Microsoft SQL Server", &ScannedComputer::sqlServer},
    {"IISADMIN", "\r\n\t...detected Microsoft IIS Server", &ScannedComputer::iis},
    {"isactrl", "\r\n\t...detected Microsoft ISA Server", &ScannedComputer::isa},
};

} // namespace

std::string DetectProducts(const std::vector<std::string>& serviceNames, ScannedComputer& computer)
{
    std::string lines;
    // Each service is checked against every detection, so one service can match several products
    // and several services can match the same one. Flags are only set here, never cleared.
    for (const auto& service : serviceNames) {
        for (const auto& detection : kDetections) {
            if (service.find(detection.serviceName) != std::string::npos) {
                lines += detection.statusLine;
                computer.*detection.flag = true;
            }
        }
    }
    return lines;
}

ScanResult ScanNetwork(const std::string& installFolder, tools::Dialog& status,
                       std::vector<ScannedComputer>& computers)
{
    status.Show("Scanning computers in your network:");
    platform::Inventory inventory;
    std::string error;
    // Both failure cases return before computers is cleared, so the caller's list keeps its old
    // contents.
    switch (inventory.Load(installFolder, error)) {
    case platform::InventoryLoad::Loaded:
        break;
    case platform::InventoryLoad::Missing:
        // No inventory: this machine knows no network.
        status.Show("Error! Network unavailable!");
        status.Message("ERROR: " + installFolder + "/" + platform::Inventory::kFileName +
                       " does not exist: list the computers to watch there (sections with Address= and "
                       "Services=, or [Inventory] Hosts= and Ranges=; see README.md).");
        return ScanResult::Failed;
    case platform::InventoryLoad::BadSetting:
        status.Message("ERROR: " + installFolder + "/" + platform::Inventory::kFileName + ": " + error);
        return ScanResult::Failed;
    }
    computers.clear();
    // Every entry is examined, the first one included.
    const auto probed =
        inventory.EnumerateComputers([&](std::size_t done, std::size_t total, std::uint32_t current) {
            // A count such as "Probing addresses: 3/10 (...)" is shown until done reaches total;
            // then an empty progress text is sent.
            status.Progress(done >= total
                                ? std::string()
                                : "Probing addresses: " + std::to_string(done) + "/" + std::to_string(total) +
                                      " (" + platform::FormatAddress(current) + ")");
        });
    for (const auto& entry : probed) {
        ScannedComputer computer;
        computer.name = entry.name;
        computer.address = entry.address;
        computer.services = entry.services;
        computer.servicePorts = entry.servicePorts;
        // A computer whose services are not listed is one whose services could not be read.
        const std::string text = computer.name + DetectProducts(entry.services, computer);
        status.Show(text);
        computers.push_back(std::move(computer));
    }
    return ScanResult::Scanned;
}

} // namespace setupassistant
