#pragma once

// Finding nodes of the configuration tree for a route (404 when missing), and the JSON views of
// monitors and plug-in objects that several routes share.

#include "service/api/ApiCall.h"

#include <optional>
#include <string>
#include <vector>

class CMonitorEntry;

namespace apiv1 {

void RequireGroup(CMainThread& tree, const std::string& group);
// The computer's index in its group.
LONG RequireComputer(CMainThread& tree, const std::string& group, const std::string& computer);
// The monitor's filter-group bag.
void RequireMonitor(CMainThread& tree, const std::string& group, const std::string& computer,
                    const std::string& monitor, CProperties& bag);

// A name for a group, computer, monitor, item or task: 1 to 255 bytes, no control characters.
bool CheckName(const std::string& name, const std::string& field, Json& fieldErrors);

// A name as one percent-encoded path segment.
std::string PathSegment(const std::string& name);
std::string MonitorPath(const std::string& group, const std::string& computer, const std::string& monitor);

Json MaintenanceList(const std::string& text);

// The monitor with its state, acknowledgement and maintenance. Call under the tree lock.
Json MonitorJson(CMonitorEntry& entry, std::time_t now);
Json ReadMonitorJson(CMainThread& tree, const std::string& group, const std::string& computer,
                     const std::string& monitor);
Json ItemList(CMainThread& tree, const std::string& group, const std::string& computer,
              const std::string& monitor);

enum class PluginKind
{
    Monitor, // a filter item, from the Monitors folder
    Task,
};

// A plug-in object a request asks for, checked against the plug-in's own properties.
struct PluginRequest
{
    PluginKind kind = PluginKind::Monitor;
    std::string plugin;
    CProperties bag; // the plug-in's defaults with the request's values
};

// One {"plugin", "name", "properties"} object; field errors under prefix. With a bag (an existing
// object being changed), plugin may be left out and the values go onto that bag.
std::optional<PluginRequest> TakePluginRequest(const Json& value, const std::string& prefix, PluginKind kind,
                                               Json& fieldErrors, const CProperties* existing = nullptr);
std::vector<PluginRequest> TakePluginRequests(const Json& list, const std::string& prefix, PluginKind kind,
                                              Json& fieldErrors);

// Stores the object as a filter item (forWhat empty) or a task of the "OnTrue", "OnFalse" or
// "OnError" group: appended with an empty nameAtLoad, else replacing that one. Throws 409 when
// the tree refuses it.
void StorePlugin(CMainThread& tree, const std::string& group, const std::string& computer,
                 const std::string& monitor, const std::string& forWhat, const std::string& nameAtLoad,
                 const PluginRequest& request);

Json PluginObjectJson(const CProperties& bag);

} // namespace apiv1
