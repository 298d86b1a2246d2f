/*
 * Checks that the tree nodes named in a request exist and builds the JSON the routes return. The
 * Require functions chain from group to computer to monitor and throw 404 at the first missing
 * node. TakePluginRequest turns a request body into a PluginRequest: it starts from the plug-in's
 * defaults for a new object, or from the stored bag for a change, then lays the body's name and
 * properties over it. It records problems in fieldErrors, keyed by a prefixed field path, instead
 * of throwing, so the caller decides when to fail. StorePlugin then hands the built object to the
 * tree as a filter item or a task and maps a refusal to an error.
 */
#include "service/api/TreeAccess.h"

#include "core/AlertValues.h"
#include "core/MonitorInterface.h"
#include "core/MonitorStatus.h"
#include "scripting/PluginItem.h"
#include "service/MainThread.h"
#include "service/MonitorEntry.h"
#include "service/api/FieldRules.h"

namespace apiv1 {

namespace {

Json StatusJson(const core::StatusRecord& record)
{
    // A record that was never checked gives null result, time and since, an empty message and a
    // count of 0. nextCheck is always reported.
    Json state;
    state["result"] = record.checked ? Json(core::ResultWord(record)) : Json(nullptr);
    state["time"] = record.checked ? Instant(record.time) : Json(nullptr);
    state["message"] = record.checked ? record.message : "";
    state["since"] = record.checked ? Instant(record.since) : Json(nullptr);
    state["count"] = record.checked ? record.count : 0;
    state["nextCheck"] = Instant(record.nextCheck);
    return state;
}

} // namespace

void RequireGroup(CMainThread& tree, const std::string& group)
{
    if (!tree.IsLogicalGroup(group))
        throw Error(404, "No logical group named \"" + group + "\".");
}

LONG RequireComputer(CMainThread& tree, const std::string& group, const std::string& computer)
{
    RequireGroup(tree, group);
    // A negative index means the group has no computer by that name.
    const LONG index = tree.GetComputerIndex(group, computer);
    if (index < 0)
        throw Error(404, "No computer named \"" + computer + "\" in group \"" + group + "\".");
    return index;
}

void RequireMonitor(CMainThread& tree, const std::string& group, const std::string& computer,
                    const std::string& monitor, CProperties& bag)
{
    RequireComputer(tree, group, computer);
    // On success the bag holds the monitor's filter-group properties, for callers that need them.
    if (!tree.GetFilterGroup(group, computer, monitor, bag))
        throw Error(404, "No monitor named \"" + monitor + "\" on computer \"" + computer + "\".");
}

bool CheckName(const std::string& name, const std::string& field, Json& fieldErrors)
{
    // Length is counted in bytes, so a name of 200 two-byte UTF-8 characters (400 bytes) is
    // rejected.
    if (name.empty() || name.size() > 255) {
        fieldErrors[field] = "must be 1 to 255 bytes long";
        return false;
    }
    for (unsigned char c : name) {
        // Rejects bytes 0x00 to 0x1F and 0x7F. Bytes of 0x80 and above are allowed, so UTF-8 names
        // pass.
        if (c < 0x20 || c == 0x7f) {
            fieldErrors[field] = "must not hold control characters";
            return false;
        }
    }
    return true;
}

std::string PathSegment(const std::string& name)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        // Letters, digits and "-_.~" are copied as they are. Every other byte becomes %XX in
        // upper-case hex; for example, "a b/c" becomes "a%20b%2Fc".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits come first, then the low four: 0x2F gives "2" and then "F".
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string MonitorPath(const std::string& group, const std::string& computer, const std::string& monitor)
{
    return "/api/v1/groups/" + PathSegment(group) + "/computers/" + PathSegment(computer) + "/monitors/" +
           PathSegment(monitor);
}

// Splits the text on ';', trims spaces and tabs from each entry and drops blank ones. For example,
// " 1 ; ;2" gives ["1", "2"].
Json MaintenanceList(const std::string& text)
{
    Json list = Json::array();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string entry = text.substr(start, end - start);
        const size_t first = entry.find_first_not_of(" \t");
        const size_t last = entry.find_last_not_of(" \t");
        if (first != std::string::npos)
            list.push_back(entry.substr(first, last - first + 1));
        // Moves past the separator. When no ';' is left, end equals the size, so start moves
        // beyond it and the loop ends.
        start = end + 1;
    }
    return list;
}

Json MonitorJson(CMonitorEntry& entry, std::time_t now)
{
    CMonitorInterface& live = entry.GetMonitor();
    // Names and flags come from the filter group, timing from the monitor's own properties, and
    // state from the live monitor.
    const CProperties& filter = *entry.GetFilterGroup().GetProperties();
    const CProperties& timing = entry.GetMonitorProperties();
    Json out;
    out["name"] = filter.GetStringValue("Name");
    out["description"] = filter.GetStringValue("Description");
    out["enabled"] = filter.GetBoolValue("Enabled") != 0;
    out["operator"] = filter.GetStringValue("Operator");
    out["exitOnTrue"] = filter.GetBoolValue("ExitOnTrue") != 0;
    out["retries"] = filter.GetLongValue("RetryCount");
    const bool scheduled = timing.GetBoolValue("IsScheduled") != 0;
    out["scheduled"] = scheduled;
    // A scheduled monitor reports a null interval, since TimerValue is not used then.
    out["interval"] = scheduled ? Json(nullptr) : Json(timing.GetLongValue("TimerValue"));
    out["state"] = StatusJson(live.GetStatus());
    const core::Acknowledgement ack = live.GetAlerting().GetAcknowledgement();
    // Without an active acknowledgement the field is null rather than left out.
    if (ack.Active())
        out["acknowledgement"] = {{"result", core::JobStatusText(ack.result)},
                                  {"by", ack.by},
                                  {"comment", ack.comment},
                                  {"time", Instant(ack.at)}};
    else
        out["acknowledgement"] = nullptr;
    out["inMaintenance"] = live.GetAlerting().IsInMaintenance(now);
    out["maintenance"] = MaintenanceList(live.GetAlerting().GetMaintenance());
    return out;
}

Json ReadMonitorJson(CMainThread& tree, const std::string& group, const std::string& computer,
                     const std::string& monitor)
{
    Json out;
    // The current time is taken once, so every time-based field in one reply uses the same
    // instant.
    const std::time_t now = std::time(nullptr);
    // Reports 404 if the monitor cannot be read, for example when it has gone after an earlier
    // check.
    if (!tree.ReadMonitorEntry(group, computer, monitor,
                               [&](CMonitorEntry& entry) { out = MonitorJson(entry, now); }))
        throw Error(404, "No monitor named \"" + monitor + "\" on computer \"" + computer + "\".");
    // Group and computer are added from the request, since MonitorJson does not include them.
    out["group"] = group;
    out["computer"] = computer;
    return out;
}

Json PluginObjectJson(const CProperties& bag)
{
    Json out;
    out["name"] = bag.GetStringValue("Name");
    out["plugin"] = bag.GetStringValue("DllName");
    Json properties = BagToJson(bag);
    // Keys the service sets or uses for status are removed. "properties" then holds only the
    // plug-in's own settings, while name and plugin appear at the top level.
    for (const char* internal : {"Name", "DllName", "UID", "Type", "StatusMsg", "ErrorFlag"})
        properties.erase(internal);
    out["properties"] = properties;
    return out;
}

Json ItemList(CMainThread& tree, const std::string& group, const std::string& computer,
              const std::string& monitor)
{
    Json list = Json::array();
    const LONG count = tree.GetFilterGroupSize(group, computer, monitor);
    for (LONG i = 0; i < count; ++i) {
        CProperties bag;
        // An item whose bag cannot be read is skipped, so the list may be shorter than the group
        // size.
        if (!tree.GetFilterItem(group, computer, monitor, i, bag))
            continue;
        Json item = PluginObjectJson(bag);
        core::StatusRecord record;
        bool known = false;
        // A separate tree read for each item looks up its state by name. An item the monitor does
        // not know gets the unchecked-state JSON.
        tree.ReadMonitorEntry(group, computer, monitor, [&](CMonitorEntry& entry) {
            known = entry.GetMonitor().GetItemStatus(bag.GetStringValue("Name"), record);
        });
        item["state"] = StatusJson(known ? record : core::StatusRecord{});
        list.push_back(std::move(item));
    }
    return list;
}

std::optional<PluginRequest> TakePluginRequest(const Json& value, const std::string& prefix, PluginKind kind,
                                               Json& fieldErrors, const CProperties* existing)
{
    if (!value.is_object()) {
        // The prefix is empty for a single body and looks like "tasks[2]." inside a list, so each
        // error names the exact field.
        fieldErrors[prefix] = "must be an object";
        return std::nullopt;
    }
    PluginRequest request;
    request.kind = kind;
    const scripting::PluginFolder folder =
        kind == PluginKind::Task ? scripting::PluginFolder::Tasks : scripting::PluginFolder::Monitors;
    auto plugin = value.find("plugin");
    // Changing an existing object's plug-in is refused, but repeating the same plug-in name is
    // accepted.
    if (plugin != value.end() && plugin->is_string() && existing &&
        plugin->get<std::string>() != existing->GetStringValue("DllName")) {
        fieldErrors[prefix + "plugin"] = "cannot be changed; remove the object and add a new one";
        return std::nullopt;
    }
    if (existing) {
        request.plugin = existing->GetStringValue("DllName");
        request.bag = *existing;
    } else {
        // For a new object, the plug-in must be a non-empty plain file name whose defaults load
        // from the folder chosen by kind.
        if (plugin == value.end() || !plugin->is_string() || plugin->get<std::string>().empty()) {
            fieldErrors[prefix + "plugin"] = "is required: the plug-in's file name";
            return std::nullopt;
        }
        request.plugin = plugin->get<std::string>();
        scripting::PluginItem item(folder);
        if (!scripting::IsPlainFileName(request.plugin) || !item.LoadDefaults(request.plugin)) {
            fieldErrors[prefix + "plugin"] = "names no installed plug-in";
            return std::nullopt;
        }
        request.bag = item.Bag();
    }
    // "name" is optional: without it, the stored Name or the plug-in's default Name is kept. A bad
    // name records an error and leaves Name unchanged.
    if (auto name = value.find("name"); name != value.end()) {
        if (!name->is_string())
            fieldErrors[prefix + "name"] = "must be a string";
        else if (CheckName(name->get<std::string>(), prefix + "name", fieldErrors))
            request.bag.SetStringProperty("Name", name->get<std::string>());
    }
    if (auto properties = value.find("properties"); properties != value.end()) {
        Json values = *properties;
        // Keys the service sets are flagged as errors, and JsonToBag still converts the value so
        // further errors can be reported in the same response.
        if (values.is_object())
            for (const char* internal : {"Name", "DllName", "UID", "Type"})
                if (values.contains(internal))
                    fieldErrors[prefix + "properties." + internal] = "is set by the service";
        JsonToBag(values, request.bag, prefix + "properties", fieldErrors);
    }
    CheckPluginFields(request.bag, prefix + "properties.", fieldErrors);
    // The request is returned even when errors were recorded. Callers must check fieldErrors
    // before using it.
    return request;
}

std::vector<PluginRequest> TakePluginRequests(const Json& list, const std::string& prefix, PluginKind kind,
                                              Json& fieldErrors)
{
    std::vector<PluginRequest> requests;
    if (!list.is_array()) {
        fieldErrors[prefix] = "must be a list";
        return requests;
    }
    // A failing element is left out of the result. Its errors carry the element's index, so the
    // indices of the returned requests may differ from the input.
    for (size_t i = 0; i < list.size(); ++i)
        if (auto request =
                TakePluginRequest(list[i], prefix + "[" + std::to_string(i) + "].", kind, fieldErrors))
            requests.push_back(std::move(*request));
    return requests;
}

void StorePlugin(CMainThread& tree, const std::string& group, const std::string& computer,
                 const std::string& monitor, const std::string& forWhat, const std::string& nameAtLoad,
                 const PluginRequest& request)
{
    scripting::PluginItem item(request.kind == PluginKind::Task ? scripting::PluginFolder::Tasks
                                                                : scripting::PluginFolder::Monitors);
    item.SetFileName(request.plugin);
    item.Bag() = request.bag;
    // Store passes the built object to the callback. An empty forWhat stores it as a filter item,
    // otherwise it goes to that task group, and nameAtLoad picks append or replace.
    const scripting::PluginItem::StoreResult result = item.Store([&](CPellionObjectInterface* object) {
        return forWhat.empty() ? tree.SetFilterItem(group, computer, monitor, nameAtLoad, object)
                               : tree.SetTaskItem(group, computer, monitor, forWhat, nameAtLoad, object);
    });
    switch (result) {
    case scripting::PluginItem::StoreResult::NoPlugin:
        // A plug-in that disappears between checking and storing is reported as a field error on
        // "plugin", like a bad name in the body.
        throw Error(400, "Some fields are not valid.", Json{{"plugin", "names no installed plug-in"}});
    case scripting::PluginItem::StoreResult::Refused:
        // A refusal from the tree becomes 409, with no partial result reported.
        throw Error(409, "The tree refused the object (its monitor may be busy or gone).");
    case scripting::PluginItem::StoreResult::Stored:
        break;
    }
}

} // namespace apiv1
