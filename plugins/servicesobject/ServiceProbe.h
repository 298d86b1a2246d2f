#pragma once

// Where a service's state comes from: this computer's service manager, or, for another computer,
// a TCP port that the inventory names for the service (Linux cannot ask a Windows computer's
// service manager).

#include "platform/ServiceControl.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace services {

// The port of a service in an inventory entry "ServicePorts=MSSQLSERVER:1433, WWW Publishing:80"
// (service names without letter case); nullopt when the entry names none.
std::optional<std::uint16_t> FindServicePort(std::string_view servicePorts, std::string_view service);

// The text of a service state: "stopped", "running", ...; empty for a value that is none.
std::string StateText(long state);

struct ProbeResult
{
    std::optional<platform::ServiceState> state; // nullopt: the state could not be found out
    std::string detail;                          // how it was found, or why not
};

// This computer's service manager. A name that is not known as given is tried again without a
// ".service" suffix.
ProbeResult ProbeLocalService(const std::string& service);

// The inventory in the installation folder: a port that accepts a connection is a running
// service, a refused connection a stopped one.
ProbeResult ProbeRemoteService(const std::string& installationFolder, const std::string& computer,
                               const std::string& service);

} // namespace services
