/*
 * Defines the service filter item: its identity, its three properties and Run, which compares the
 * probed state with the configured one. Run trims and validates the settings. It probes locally
 * when the computer name denotes this machine and through the inventory otherwise. It reports true
 * when the found state equals ServiceStatus, false when it differs, and an error when no state can
 * be found.
 */
#include "ServicesObject.h"

#include "Network.h"
#include "ServiceProbe.h"
#include "core/DllManager.h"

namespace {

constexpr plugin::Identity kIdentity{
    "Service object",
    OBJECT_TYPE_MONITOR,
    "Service filter",
    "Performance",
    "True when a service is in the chosen state",
    "PellionServicesObject.dll",
    "service.plp",
    "Service Object",
};

// Only the properties the setup assistant's presets store: a stored item must cover every
// property of the plug-in's bag, or the configuration loader drops it.
constexpr plugin::PropertySpec kProperties[] = {
    plugin::TextProperty("ServiceName",
                         "The name of the service (on this computer a systemd unit such as ssh)"),
    plugin::TextProperty("ComputerName", "The computer the service runs on; empty for this computer"),
    plugin::LongProperty("ServiceStatus",
                         "The state that makes this item true: 1 stopped, 2 starting, 3 stopping, 4 running",
                         4),
};

} // namespace

CServicesObject::CServicesObject() : PluginObject(kIdentity, kProperties) {}

// History entries name the trimmed service name as their subject.
std::string CServicesObject::HistorySubject()
{
    return plugin::Trimmed(Bag().GetStringValue("ServiceName"));
}

plugin::Outcome CServicesObject::Run()
{
    const std::string service = plugin::Trimmed(Bag().GetStringValue("ServiceName"));
    const std::string computer = plugin::Trimmed(Bag().GetStringValue("ComputerName"));
    // Values 1 to 7 pass the StateText check below; 0, negative values and 8 or more are errors.
    const LONG wanted = Bag().GetLongValue("ServiceStatus");
    if (service.empty())
        return plugin::Error("ServiceName is empty: give the name of the service to watch.");
    if (services::StateText(wanted).empty())
        return plugin::Error(
            "ServiceStatus " + std::to_string(wanted) +
            " is not a service state: use 1 (stopped), 2 (starting), 3 (stopping) or 4 (running).");

    // An empty name, this computer's name and names such as "localhost" take the local path; any
    // other name goes through the inventory.
    const bool local = plugin::IsThisComputer(computer);
    const services::ProbeResult probe = local ? services::ProbeLocalService(service)
                                              : services::ProbeRemoteService(GetAppPath(), computer, service);
    if (!probe.state)
        return plugin::Error(probe.detail);

    const LONG state = static_cast<LONG>(*probe.state);
    const std::string where = local ? "this computer" : "computer '" + computer + "'";
    std::string text = "Service '" + service + "' on " + where + " is " + services::StateText(state);
    // Remote results add how the state was found, such as which port accepted the connection.
    if (!local)
        text += " (" + probe.detail + ")";
    text += ".";
    // True only on an exact match, so with ServiceStatus 1 a running service gives false.
    return state == wanted ? plugin::True(text) : plugin::False(text);
}

PELLION_PLUGIN_ENTRY(CServicesObject)
