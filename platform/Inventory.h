#pragma once

// The computers of the network, as the administrator describes them: Linux cannot browse a
// Windows network neighbourhood nor list a remote computer's services, so the file Inventory.ini
// in the installation folder names them.
//
//   [Inventory]                      settings (optional)
//   Hosts=/etc/pellion-hosts         a hosts-format file; each host name is a computer
//   Ranges=192.168.1.10-192.168.1.40, 10.0.0.0/28, 10.0.1.7
//   Ports=135,139,445,22             ports a range probe tries (TCP connect); these by default
//   ProbeTimeout=500                 milliseconds a probe waits for the answers
//
//   [SRV1]                           one section per computer, in the order listed
//   Comment=Mail server
//   Address=192.168.1.10             optional; a probed address equal to it is this computer
//   Shares=Data,Public
//   Services=MSExchangeSA,MSExchangeIS,IIS Admin
//   ServicePorts=nginx:8080          the TCP port of a listed service where it is not the usual one
//
// A range address counts as a computer when one of the ports accepts a connection. Lists are
// separated by commas; entries are trimmed. Names match without letter case. At most 65536
// addresses are probed per range (IPv4 only).

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct InventoryComputer
{
    std::string name;
    std::string comment;
    std::string address;
    std::vector<std::string> shares;
    std::vector<std::string> services;
    std::vector<std::pair<std::string, std::uint16_t>> servicePorts;
};

// Addresses probed so far, of how many, and the address a batch has reached.
using ProbeProgress = std::function<void(std::size_t done, std::size_t total, std::uint32_t current)>;

struct AddressRange
{
    std::uint32_t first = 0; // host byte order
    std::uint32_t last = 0;
};

enum class InventoryLoad
{
    Loaded,
    Missing,    // no Inventory.ini: no network is configured
    BadSetting, // a range or port the file names cannot be read
};

class Inventory
{
public:
    static constexpr const char* kFileName = "Inventory.ini";
    static constexpr const char* kSettingsSection = "Inventory";

    // Reads folder + "/Inventory.ini" (and the hosts file it names). error says what was wrong.
    InventoryLoad Load(const std::string& folder, std::string& error);

    // The computers of the sections, then those of the hosts file, in file order.
    const std::vector<InventoryComputer>& Computers() const { return m_computers; }
    const std::vector<AddressRange>& Ranges() const { return m_ranges; }
    const std::vector<std::uint16_t>& Ports() const { return m_ports; }
    DWORD ProbeTimeout() const { return m_probeTimeout; }

    // nullptr when no computer of that name is listed.
    const InventoryComputer* Find(std::string_view name) const;

    // Every computer: the listed ones, then each range address that answers a probe (named by
    // its address) unless a listed computer has that address. Probes run in parallel batches;
    // progress hears of each batch.
    std::vector<InventoryComputer> EnumerateComputers(const ProbeProgress& progress = {}) const;

private:
    std::vector<InventoryComputer> m_computers;
    std::vector<AddressRange> m_ranges;
    std::vector<std::uint16_t> m_ports{135, 139, 445, 22};
    DWORD m_probeTimeout = 500;
};

// "a.b.c.d", "a.b.c.d-e.f.g.h", "a.b.c.d-h" (last part only) or "a.b.c.d/n"; FALSE when unreadable,
// reversed or larger than 65536 addresses.
BOOL ParseAddressRange(std::string_view text, AddressRange& range);
std::string FormatAddress(std::uint32_t address);

// The addresses (in order) where one of the ports accepted a TCP connection within the time-out.
std::vector<std::uint32_t> ProbeAddresses(const std::vector<std::uint32_t>& addresses,
                                          const std::vector<std::uint16_t>& ports, DWORD timeoutMs,
                                          const ProbeProgress& progress = {});

} // namespace platform
