/*
 * Finds the state of a named service in one of two ways: from this computer's service manager, or,
 * for another computer, by trying a TCP connection to the port the inventory lists for that
 * service. ProbeLocalService opens the service through the platform manager and reads its current
 * state. ProbeRemoteService loads the inventory, finds the computer's section, reads its
 * ServicePorts value and resolves the host. It then counts an accepted connection as running and a
 * refused one as stopped. Both return a ProbeResult whose state is empty on failure, in which case
 * detail holds the message for the user.
 */
#include "ServiceProbe.h"

#include "Network.h"
#include "platform/Inventory.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace services {

namespace {

constexpr const char* kServicePortsKey = "ServicePorts";

// Compares character by character after tolower. The unsigned char cast keeps negative char values
// away from tolower.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Removes only spaces and tabs, from both ends.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The one message used whenever no port can be found: no inventory, no section for the computer,
// or no matching ServicePorts entry.
std::string NoInventoryPort(const std::string& computer, const std::string& service)
{
    return "The state of service '" + service + "' on computer '" + computer +
           "' cannot be asked from this computer: list '" + computer + "' in " +
           platform::Inventory::kFileName + " with a " + kServicePortsKey +
           " entry that names the TCP port of the service (" + service + ":port).";
}

} // namespace

// Walks the comma-separated entries and returns the port of the first one whose name matches the
// service, ignoring case and surrounding blanks, and whose port parses. For "web:80, db:5432" and
// "DB", the first name differs and the second gives 5432.
std::optional<std::uint16_t> FindServicePort(std::string_view servicePorts, std::string_view service)
{
    while (!servicePorts.empty()) {
        const auto comma = servicePorts.find(',');
        std::string_view entry = servicePorts.substr(0, comma);
        servicePorts = comma == std::string_view::npos ? std::string_view() : servicePorts.substr(comma + 1);
        // Splitting at the last colon lets a name that contains colons still parse.
        const auto colon = entry.rfind(':');
        if (colon == std::string_view::npos || !EqualNoCase(Trim(entry.substr(0, colon)), Trim(service)))
            continue;
        const std::string_view digits = Trim(entry.substr(colon + 1));
        unsigned port = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // A matching entry whose port is not a whole number from 1 to 65535, with nothing after
        // it, is skipped, and later entries are still tried.
        if (error == std::errc() && end == digits.data() + digits.size() && port >= 1 && port <= 65535)
            return static_cast<std::uint16_t>(port);
    }
    return std::nullopt;
}

// Maps states 1 to 7 onto their names, so 1 gives "stopped" and 4 gives "running". Any other value
// gives an empty string, which callers treat as an invalid state.
std::string StateText(long state)
{
    static const char* const kTexts[] = {"stopped",  "starting", "stopping", "running",
                                         "resuming", "pausing",  "paused"};
    if (state < 1 || state > 7)
        return std::string();
    return kTexts[state - 1];
}

ProbeResult ProbeLocalService(const std::string& service)
{
    std::unique_ptr<platform::ServiceManager> manager = platform::ServiceManager::Open();
    std::unique_ptr<platform::Service> opened = manager->OpenService(service);
    // The error is captured right after the failed open, before the retry can overwrite it.
    DWORD error = opened ? 0 : platform::GetServiceError();
    // A name such as "x.service" is retried as "x". Requiring more than 8 characters keeps a bare
    // ".service" from becoming an empty name. If the retry also fails, its error is the one
    // reported.
    if (!opened && service.size() > 8 && service.ends_with(".service")) {
        opened = manager->OpenService(service.substr(0, service.size() - 8));
        if (!opened)
            error = platform::GetServiceError();
    }
    if (!opened) {
        // A service that does not exist and a name the manager rejects both read as not installed;
        // any other error is reported with its text.
        if (error == platform::kErrorServiceDoesNotExist || error == platform::kErrorInvalidName)
            return {std::nullopt, "Service '" + service + "' is not installed on this computer."};
        return {std::nullopt,
                "Service '" + service + "' cannot be queried: " + platform::FormatServiceError(error)};
    }
    platform::ServiceStatus status;
    if (!opened->QueryStatus(status))
        return {std::nullopt, "Service '" + service + "' cannot be queried: " +
                                  platform::FormatServiceError(platform::GetServiceError())};
    return {status.currentState, "the service manager of this computer"};
}

ProbeResult ProbeRemoteService(const std::string& installationFolder, const std::string& computer,
                               const std::string& service)
{
    platform::Inventory inventory;
    std::string error;
    // Only a loaded inventory continues. A missing file gets the same advice as a missing entry,
    // while an unreadable setting reports the loader's error.
    switch (inventory.Load(installationFolder, error)) {
    case platform::InventoryLoad::Loaded:
        break;
    case platform::InventoryLoad::Missing:
        return {std::nullopt, NoInventoryPort(computer, service)};
    case platform::InventoryLoad::BadSetting:
        return {std::nullopt, std::string(platform::Inventory::kFileName) + " cannot be read: " + error};
    }
    // The computer name is trimmed before the lookup.
    const platform::InventoryComputer* entry = inventory.Find(Trim(computer));
    if (!entry)
        return {std::nullopt, NoInventoryPort(computer, service)};
    const std::string file = installationFolder + "/" + platform::Inventory::kFileName;
    const std::optional<std::string> ports = platform::ReadProfileValue(file, entry->name, kServicePortsKey);
    const std::optional<std::uint16_t> port = ports ? FindServicePort(*ports, service) : std::nullopt;
    if (!port)
        return {std::nullopt, NoInventoryPort(computer, service)};

    // An entry without an Address is reached by its section name.
    const std::string host = entry->address.empty() ? entry->name : entry->address;
    std::vector<plugin::Address> addresses;
    if (!plugin::ResolveHost(host, addresses, error))
        return {std::nullopt, "Computer '" + computer + "': " + error};
    // ProbeTimeout is in milliseconds and comes from the loaded inventory.
    const auto timeout = std::chrono::milliseconds(inventory.ProbeTimeout());
    const plugin::ConnectResult result = plugin::ConnectWithTimeout(addresses, *port, timeout);
    const std::string how =
        "port " + std::to_string(*port) + " of " + host + " " + plugin::DescribeConnectResult(result);
    // Only an accepted or refused connection says anything about the service. A timeout, an
    // unreachable host or another failure leaves the state unknown, and the message then includes
    // the timeout used.
    switch (result) {
    case plugin::ConnectResult::Accepted:
        return {platform::ServiceState::Running, how};
    case plugin::ConnectResult::Refused:
        return {platform::ServiceState::Stopped, how};
    case plugin::ConnectResult::TimedOut:
    case plugin::ConnectResult::Unreachable:
    case plugin::ConnectResult::Failed:
        break;
    }
    return {std::nullopt, "The state of service '" + service + "' on computer '" + computer +
                              "' is unknown: " + how + " (" + std::to_string(inventory.ProbeTimeout()) +
                              " ms)."};
}

} // namespace services
