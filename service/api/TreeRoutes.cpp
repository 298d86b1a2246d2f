// Logical groups, computers and monitors: read with their state, and changed through the same
// tree operations the console's pages use (each takes the tree lock; changes are saved soon after).
#include "core/MaintenanceWindow.h"
#include "core/MonitorInterface.h"
#include "core/TaskRunPolicy.h"
#include "platform/LocalTime.h"
#include "service/Computer.h"
#include "service/LogicalGroup.h"
#include "service/MainThread.h"
#include "service/MonitorEntry.h"
#include "service/api/ApiRoutes.h"
#include "service/api/TreeAccess.h"

namespace apiv1 {

namespace {

// Builds a group's summary: the name as given, the computer count, and the maintenance windows.
// The windows are copied out inside the UseLogicalGroup callback and split by MaintenanceList
// after it returns. The group's existence is not checked here, so callers check it first.
Json GroupJson(CMainThread& tree, const std::string& group)
{
    Json out;
    out["name"] = group;
    out["computers"] = tree.GetLogicalGroupSize(group);
    std::string maintenance;
    tree.UseLogicalGroup(group, [&](CLogicalGroup& object) { maintenance = object.GetMaintenance(); });
    out["maintenance"] = MaintenanceList(maintenance);
    return out;
}

// RequireComputer rejects an unknown group or computer before anything is read. If the properties
// lookup still fails, that gives the same 404 text. "name" is taken from the stored bag, not from
// the argument.
Json ComputerJson(CMainThread& tree, const std::string& group, const std::string& computer)
{
    RequireComputer(tree, group, computer);
    CProperties bag;
    if (!tree.GetComputerProperties(group, computer, bag))
        throw Error(404, "No computer named \"" + computer + "\" in this group.");
    Json out;
    out["name"] = bag.GetStringValue("Name");
    out["group"] = group;
    out["monitors"] = tree.GetComputerSize(group, computer);
    // Every stored property except Name goes under "properties"; Name is reported once, as the
    // top-level "name".
    Json properties = BagToJson(bag);
    properties.erase("Name");
    out["properties"] = properties;
    std::string maintenance;
    tree.UseComputer(group, computer, [&](CComputer& object) { maintenance = object.GetMaintenance(); });
    out["maintenance"] = MaintenanceList(maintenance);
    return out;
}

// The body's "maintenance" (a list of window texts) as the one line the tree keeps; nullopt when
// the body does not have it.
std::optional<std::string> TakeMaintenance(const Json& body, Json& fieldErrors)
{
    // A missing key gives nullopt with no error, so callers leave the stored windows as they are.
    // An invalid value also gives nullopt, so callers must look at fieldErrors, not at the
    // optional, to tell the two apart.
    auto found = body.find("maintenance");
    if (found == body.end())
        return std::nullopt;
    std::string text;
    if (!found->is_array()) {
        fieldErrors["maintenance"] = "must be a list of window texts";
        return std::nullopt;
    }
    // The entries are joined with "; ", so ["A", "B"] becomes "A; B". That is why a window may not
    // contain ";" itself: it would split into two windows when the line is parsed.
    for (const Json& entry : *found) {
        if (!entry.is_string() || entry.get<std::string>().find(';') != std::string::npos) {
            fieldErrors["maintenance"] = "every window must be one text without \";\"";
            return std::nullopt;
        }
        if (!text.empty())
            text += "; ";
        text += entry.get<std::string>();
    }
    std::vector<core::MaintenanceWindow> windows;
    std::string reason;
    // The parsed windows are thrown away. Parsing here only validates the line, so a bad window
    // becomes a field error before anything in the tree is changed.
    if (!core::ParseMaintenanceWindows(text, windows, reason)) {
        fieldErrors["maintenance"] = reason;
        return std::nullopt;
    }
    return text;
}

// Does nothing when the body had no "maintenance". Otherwise the setter stores the text, and a
// refusal becomes a 400 carrying the setter's reason under "maintenance". Callers run this after
// the object itself is stored, so a refusal here does not undo the other changes.
template <class Setter> void SetMaintenance(const std::optional<std::string>& text, Setter setter)
{
    if (!text)
        return;
    std::string reason;
    if (!setter(*text, reason))
        throw Error(400, "Some fields are not valid.", Json{{"maintenance", reason}});
}

// ----- logical groups

void ListGroups(Call& call)
{
    Json list = Json::array();
    const LONG count = call.tree.GetLogicalGroupCount();
    // Walks the groups by index and skips any index whose properties cannot be read, so one
    // unreadable group does not fail the whole list.
    for (LONG i = 0; i < count; ++i) {
        CProperties bag;
        if (call.tree.GetLogicalGroupProperties(i, bag))
            list.push_back(GroupJson(call.tree, bag.GetStringValue("Name")));
    }
    call.Reply(200, Json{{"groups", list}});
}

void GetGroup(Call& call)
{
    const std::string& group = call.Param("group");
    // GroupJson does not check that the group exists, so the check comes first.
    RequireGroup(call.tree, group);
    Json out = GroupJson(call.tree, group);
    Json computers = Json::array();
    // Adds "computerNames" in the tree's index order. Computers whose properties cannot be read
    // are left out, while "computers" still counts them.
    const LONG count = call.tree.GetLogicalGroupSize(group);
    for (LONG i = 0; i < count; ++i) {
        CProperties bag;
        if (call.tree.GetComputerProperties(group, i, bag))
            computers.push_back(bag.GetStringValue("Name"));
    }
    out["computerNames"] = computers;
    call.Reply(200, out);
}

// Creates the group (nameAtLoad empty) or changes the one named nameAtLoad.
void StoreGroup(Call& call, const std::string& nameAtLoad, const std::string& name, const Json& body,
                int status)
{
    // Maintenance is validated before anything is read or stored, so a bad window list leaves the
    // tree untouched.
    Json fieldErrors = Json::object();
    std::optional<std::string> maintenance = TakeMaintenance(body, fieldErrors);
    ThrowIfFieldErrors(fieldErrors);
    CProperties bag;
    // A new group starts from a default CLogicalGroup's properties; an existing one starts from
    // its stored properties. Only Name is overwritten, so renaming keeps every other property.
    if (nameAtLoad.empty())
        bag = CLogicalGroup().GetProperties();
    else
        call.tree.GetLogicalGroupProperties(nameAtLoad, bag);
    bag.SetStringProperty("Name", name);
    // Renaming to the same name skips this check; otherwise a taken name is refused before the
    // tree is touched.
    if (name != nameAtLoad && call.tree.IsLogicalGroup(name))
        throw Error(409, "A logical group named \"" + name + "\" already exists.");
    // A refusal from SetLogicalGroup is also reported as a name conflict.
    if (!call.tree.SetLogicalGroup(nameAtLoad, bag))
        throw Error(409, "A logical group named \"" + name + "\" already exists.");
    // Maintenance is set under the new name, because by this point the group is stored (or
    // renamed) under it.
    SetMaintenance(maintenance, [&](const std::string& text, std::string& reason) {
        BOOL done = FALSE;
        call.tree.UseLogicalGroup(name,
                                  [&](CLogicalGroup& object) { done = object.SetMaintenance(text, reason); });
        return done;
    });
    // The reply is read back from the tree, so it shows what was stored, not what the body said.
    call.Reply(status, GroupJson(call.tree, name));
}

// The "name" of an object to create: present, a string, and a name the tree accepts; 400 otherwise.
std::string TakeNewName(const Json& body)
{
    Json fieldErrors = Json::object();
    std::string name;
    // Covers three cases. If "name" is absent, it is reported as required. If TakeString already
    // recorded an error (for example a non-string), that error is kept and CheckName is skipped.
    // If a string was taken, CheckName validates it.
    if (!TakeString(body, "name", name, fieldErrors) && !fieldErrors.contains("name"))
        fieldErrors["name"] = "is required";
    else if (!fieldErrors.contains("name"))
        CheckName(name, "name", fieldErrors);
    ThrowIfFieldErrors(fieldErrors);
    return name;
}

void CreateGroup(Call& call)
{
    const Json body = call.Body();
    const std::string name = TakeNewName(body);
    // Checked before StoreGroup, because StoreGroup only checks names when the new name differs
    // from nameAtLoad.
    if (call.tree.IsLogicalGroup(name))
        throw Error(409, "A logical group named \"" + name + "\" already exists.");
    StoreGroup(call, "", name, body, 201);
    // Appended after StoreGroup has called Reply; it goes onto the same response object.
    call.response.headers.emplace_back("Location", "/api/v1/groups/" + PathSegment(name));
}

void PutGroup(Call& call)
{
    const std::string& group = call.Param("group");
    const Json body = call.Body();
    Json fieldErrors = Json::object();
    // The name defaults to the path's name, so a body without "name" keeps it, and CheckName
    // validates it either way.
    std::string name = group;
    TakeString(body, "name", name, fieldErrors);
    CheckName(name, "name", fieldErrors);
    ThrowIfFieldErrors(fieldErrors);
    // If the path's group exists, it is changed (200). If not, a group is created (201) under the
    // body's name. For example, PUT /groups/A with {"name": "B"} renames A to B when A exists, and
    // creates B when it does not.
    const bool exists = call.tree.IsLogicalGroup(group);
    StoreGroup(call, exists ? group : "", name, body, exists ? 200 : 201);
}

void DeleteGroup(Call& call)
{
    const std::string& group = call.Param("group");
    RequireGroup(call.tree, group);
    // A refusal after the existence check is a conflict (409), not a 404.
    if (!call.tree.DelLogicalGroup(group))
        throw Error(409, "The logical group could not be removed.");
    call.NoContent();
}

// ----- computers

void ListComputers(Call& call)
{
    const std::string& group = call.Param("group");
    RequireGroup(call.tree, group);
    Json list = Json::array();
    const LONG count = call.tree.GetLogicalGroupSize(group);
    for (LONG i = 0; i < count; ++i) {
        CProperties bag;
        // Each computer goes through ComputerJson, which looks it up again by name and reads its
        // maintenance.
        if (call.tree.GetComputerProperties(group, i, bag))
            list.push_back(ComputerJson(call.tree, group, bag.GetStringValue("Name")));
    }
    call.Reply(200, Json{{"computers", list}});
}

void GetComputer(Call& call)
{
    call.Reply(200, ComputerJson(call.tree, call.Param("group"), call.Param("computer")));
}

void StoreComputer(Call& call, const std::string& group, const std::string& nameAtLoad,
                   const std::string& name, const Json& body, int status)
{
    // Unlike StoreGroup, errors from maintenance and from "properties" are gathered and thrown
    // together. The existing computer is looked up first, so an unknown one gives 404 before any
    // field error.
    Json fieldErrors = Json::object();
    std::optional<std::string> maintenance = TakeMaintenance(body, fieldErrors);
    CProperties bag;
    if (nameAtLoad.empty())
        bag = CComputer().GetProperties();
    else if (!call.tree.GetComputerProperties(group, nameAtLoad, bag))
        throw Error(404, "No computer named \"" + nameAtLoad + "\" in this group.");
    // Body properties are merged over the starting bag, so properties the body leaves out keep
    // their stored or default values.
    if (auto properties = body.find("properties"); properties != body.end())
        JsonToBag(*properties, bag, "properties", fieldErrors);
    ThrowIfFieldErrors(fieldErrors);
    // Name is set after the merge, so a "Name" inside "properties" is overwritten; renaming goes
    // only through "name".
    bag.SetStringProperty("Name", name);
    // Renaming to the same name skips this check; otherwise a name already in the group is refused
    // before storing.
    if (name != nameAtLoad && call.tree.GetComputerIndex(group, name) >= 0)
        throw Error(409, "A computer named \"" + name + "\" is already in this group.");
    if (!call.tree.SetComputerProperties(group, nameAtLoad, bag))
        throw Error(409, "The computer could not be stored (its name may be taken).");
    // Set under the new name, because the computer is stored under it by now.
    SetMaintenance(maintenance, [&](const std::string& text, std::string& reason) {
        BOOL done = FALSE;
        call.tree.UseComputer(group, name,
                              [&](CComputer& object) { done = object.SetMaintenance(text, reason); });
        return done;
    });
    call.Reply(status, ComputerJson(call.tree, group, name));
}

void CreateComputer(Call& call)
{
    const std::string& group = call.Param("group");
    // The group must exist: computers are only created inside an existing group.
    RequireGroup(call.tree, group);
    const Json body = call.Body();
    const std::string name = TakeNewName(body);
    // Checked here because StoreComputer's own check relies on name differing from nameAtLoad.
    if (call.tree.GetComputerIndex(group, name) >= 0)
        throw Error(409, "A computer named \"" + name + "\" is already in this group.");
    StoreComputer(call, group, "", name, body, 201);
    call.response.headers.emplace_back("Location", "/api/v1/groups/" + PathSegment(group) + "/computers/" +
                                                       PathSegment(name));
}

void PutComputer(Call& call)
{
    const std::string& group = call.Param("group");
    const std::string& computer = call.Param("computer");
    // An unknown group is rejected, but an unknown computer is not: it is created under the body's
    // name with 201.
    RequireGroup(call.tree, group);
    const Json body = call.Body();
    Json fieldErrors = Json::object();
    std::string name = computer;
    TakeString(body, "name", name, fieldErrors);
    CheckName(name, "name", fieldErrors);
    ThrowIfFieldErrors(fieldErrors);
    const bool exists = call.tree.GetComputerIndex(group, computer) >= 0;
    StoreComputer(call, group, exists ? computer : "", name, body, exists ? 200 : 201);
}

void DeleteComputer(Call& call)
{
    const std::string& group = call.Param("group");
    const std::string& computer = call.Param("computer");
    RequireComputer(call.tree, group, computer);
    if (!call.tree.DelComputer(group, computer))
        throw Error(409, "The computer could not be removed.");
    call.NoContent();
}

// ----- monitors

void ListAllMonitors(Call& call)
{
    // Each query filter is an exact match, and an absent or empty one matches everything. The walk
    // still visits every monitor in the tree; the filters only skip entries.
    const std::string group = call.request.query.count("group") ? call.request.query.at("group") : "";
    const std::string computer =
        call.request.query.count("computer") ? call.request.query.at("computer") : "";
    const std::string result = call.request.query.count("result") ? call.request.query.at("result") : "";
    Json list = Json::array();
    // Taken once, so every entry's state is computed against the same time.
    const std::time_t now = platform::GetCurrentTime();
    call.tree.VisitMonitors([&](CLogicalGroup& g, CComputer& c, CMonitorEntry& m) {
        if (!group.empty() && g.GetName() != group)
            return;
        if (!computer.empty() && c.GetName() != computer)
            return;
        // The entry is built before the result filter, because the result is compared against the
        // state MonitorJson computes.
        Json entry = MonitorJson(m, now);
        if (!result.empty() && entry["state"]["result"] != Json(result))
            return;
        entry["group"] = g.GetName();
        entry["computer"] = c.GetName();
        list.push_back(std::move(entry));
    });
    call.Reply(200, Json{{"monitors", list}});
}

void ListMonitors(Call& call)
{
    const std::string& group = call.Param("group");
    const std::string& computer = call.Param("computer");
    // Checked first, so an unknown computer gives an error instead of an empty list.
    RequireComputer(call.tree, group, computer);
    Json list = Json::array();
    const std::time_t now = platform::GetCurrentTime();
    call.tree.VisitMonitors([&](CLogicalGroup& g, CComputer& c, CMonitorEntry& m) {
        if (g.GetName() == group && c.GetName() == computer)
            list.push_back(MonitorJson(m, now));
    });
    call.Reply(200, Json{{"monitors", list}});
}

void GetMonitor(Call& call)
{
    const std::string& group = call.Param("group");
    const std::string& computer = call.Param("computer");
    const std::string& monitor = call.Param("monitor");
    RequireComputer(call.tree, group, computer);
    Json out = ReadMonitorJson(call.tree, group, computer, monitor);
    out["items"] = ItemList(call.tree, group, computer, monitor);
    call.Reply(200, out);
}

// A field is set only when the body held a valid value for it. ApplyMonitorFields changes only the
// set fields, so an absent field keeps its stored value.
struct MonitorFields
{
    std::optional<std::string> name, description, op, maintenance;
    std::optional<bool> enabled, exitOnTrue;
    std::optional<long long> interval, retries;
};

// Every field is read before returning, so one response lists all bad fields. The scratch
// variables are reused, but each is only read after its Take call succeeds.
MonitorFields TakeMonitorFields(const Json& body, Json& fieldErrors)
{
    MonitorFields fields;
    std::string text;
    bool flag = false;
    long long number = 0;
    // The name is kept only when CheckName also accepts it.
    if (TakeString(body, "name", text, fieldErrors) && CheckName(text, "name", fieldErrors))
        fields.name = text;
    if (TakeString(body, "description", text, fieldErrors))
        fields.description = text;
    if (TakeString(body, "operator", text, fieldErrors)) {
        // The comparison is case-sensitive: "and" is rejected.
        if (text == "AND" || text == "OR")
            fields.op = text;
        else
            fieldErrors["operator"] = "must be \"AND\" or \"OR\"";
    }
    if (TakeBool(body, "enabled", flag, fieldErrors))
        fields.enabled = flag;
    if (TakeBool(body, "exitOnTrue", flag, fieldErrors))
        fields.exitOnTrue = flag;
    // The console's form allows one second to one week.
    if (TakeInteger(body, "interval", 1, 7 * 24 * 3600, number, fieldErrors))
        fields.interval = number;
    // With at most 100 retries and an interval of at most 604800 seconds, the LONG casts in
    // ApplyMonitorFields keep the values intact.
    if (TakeInteger(body, "retries", 0, 100, number, fieldErrors))
        fields.retries = number;
    fields.maintenance = TakeMaintenance(body, fieldErrors);
    return fields;
}

// The interval is not a bag property. It goes to the out parameter, which callers pass to
// SetFilterGroup separately. Booleans are stored as 1 or 0.
void ApplyMonitorFields(const MonitorFields& fields, CProperties& bag, LONG& interval)
{
    if (fields.name)
        bag.SetStringProperty("Name", *fields.name);
    if (fields.description)
        bag.SetStringProperty("Description", *fields.description);
    if (fields.op)
        bag.SetStringProperty("Operator", *fields.op);
    if (fields.enabled)
        bag.SetBoolProperty("Enabled", *fields.enabled ? 1 : 0);
    if (fields.exitOnTrue)
        bag.SetBoolProperty("ExitOnTrue", *fields.exitOnTrue ? 1 : 0);
    if (fields.retries)
        bag.SetLongProperty("RetryCount", static_cast<LONG>(*fields.retries));
    if (fields.interval)
        interval = static_cast<LONG>(*fields.interval);
}

// Maintenance is kept on the live monitor's alerting, not in the property bag, so it can only be
// set after the monitor is stored. If the UseMonitor callback does not run, done stays false and
// SetMaintenance throws 400.
void SetMonitorMaintenance(CMainThread& tree, const std::string& group, const std::string& computer,
                           const std::string& monitor, const std::optional<std::string>& text)
{
    SetMaintenance(text, [&](const std::string& windows, std::string& reason) {
        bool done = false;
        tree.UseMonitor(group, computer, monitor, [&](CMonitorInterface& live) {
            done = live.GetAlerting().SetMaintenance(windows, reason);
        });
        return done;
    });
}

void CreateMonitor(Call& call)
{
    const std::string& group = call.Param("group");
    const std::string& computer = call.Param("computer");
    RequireComputer(call.tree, group, computer);
    const Json body = call.Body();
    Json fieldErrors = Json::object();
    MonitorFields fields = TakeMonitorFields(body, fieldErrors);
    // TakeMonitorFields treats the name as optional; creating a monitor requires one, unless the
    // name already has its own error.
    if (!fields.name && !fieldErrors.contains("name"))
        fieldErrors["name"] = "is required";
    std::vector<PluginRequest> items;
    if (auto found = body.find("items"); found != body.end())
        items = TakePluginRequests(*found, "items", PluginKind::Monitor, fieldErrors);
    ThrowIfFieldErrors(fieldErrors);
    // fields.name is set here: if it had been missing, that was recorded as a field error and
    // thrown just above.
    const std::string& name = *fields.name;
    CProperties existing;
    if (call.tree.GetFilterGroup(group, computer, name, existing))
        throw Error(409, "A monitor named \"" + name + "\" is already on this computer.");

    // Starts from a fresh entry's default filter-group properties. The interval is 10 seconds
    // unless the body gives one.
    CProperties bag = *CMonitorEntry().GetFilterGroup().GetProperties();
    bag.SetLongProperty("Type", OBJECT_TYPE_MONITOR);
    LONG interval = 10;
    ApplyMonitorFields(fields, bag, interval);
    // An absent "enabled" means enabled.
    const bool enabled = !fields.enabled || *fields.enabled;
    // Stored stopped until its items are in, so its first check sees all of them.
    bag.SetBoolProperty("Enabled", 0);
    // An empty old name makes SetFilterGroup create the monitor. FALSE is the scheduled flag,
    // which ChangeMonitor passes through from IsMonitorScheduled.
    if (!call.tree.SetFilterGroup(group, computer, "", bag, interval, FALSE))
        throw Error(409, "The monitor could not be stored.");
    // The new run policy is set before the items are stored and before the monitor is enabled.
    call.tree.UseMonitor(group, computer, name, [](CMonitorInterface& live) {
        live.GetAlerting().SetPolicy(core::NewMonitorRunPolicy());
    });
    for (const PluginRequest& item : items)
        StorePlugin(call.tree, group, computer, name, "", "", item);
    SetMonitorMaintenance(call.tree, group, computer, name, fields.maintenance);
    // Stored again under its name, with Enabled set to 1 only now, after its items and maintenance
    // are in place.
    if (enabled) {
        bag.SetBoolProperty("Enabled", 1);
        call.tree.SetFilterGroup(group, computer, name, bag, interval, FALSE);
    }
    Json out = ReadMonitorJson(call.tree, group, computer, name);
    out["items"] = ItemList(call.tree, group, computer, name);
    call.Reply(201, out);
    // Added after Reply, onto the same response object.
    call.response.headers.emplace_back("Location", MonitorPath(group, computer, name));
}

void ChangeMonitor(Call& call, const MonitorFields& fields)
{
    const std::string& group = call.Param("group");
    const std::string& computer = call.Param("computer");
    const std::string& monitor = call.Param("monitor");
    CProperties bag;
    // RequireMonitor fills the bag with the stored properties, so only the given fields change.
    RequireMonitor(call.tree, group, computer, monitor, bag);
    if (fields.name && *fields.name != monitor) {
        CProperties other;
        if (call.tree.GetFilterGroup(group, computer, *fields.name, other))
            throw Error(409, "A monitor named \"" + *fields.name + "\" is already on this computer.");
    }
    // Starting from the current timer means an absent interval keeps its value.
    LONG interval = call.tree.GetMonitorTimer(group, computer, monitor);
    const BOOL scheduled = call.tree.IsMonitorScheduled(group, computer, monitor);
    // A scheduled monitor may not take an interval. Its scheduled flag is passed back unchanged so
    // the store keeps the schedule.
    if (fields.interval && scheduled)
        throw Error(400, "Some fields are not valid.",
                    Json{{"interval", "this monitor runs on a weekly schedule; change it on its page"}});
    bag.SetLongProperty("Type", OBJECT_TYPE_MONITOR);
    ApplyMonitorFields(fields, bag, interval);
    if (!call.tree.SetFilterGroup(group, computer, monitor, bag, interval, scheduled))
        throw Error(409, "The monitor could not be stored.");
    // Read back from the bag: the new name after a rename, otherwise the path's name. Maintenance
    // and the reply must use the name the monitor is now stored under.
    const std::string name = bag.GetStringValue("Name");
    SetMonitorMaintenance(call.tree, group, computer, name, fields.maintenance);
    Json out = ReadMonitorJson(call.tree, group, computer, name);
    out["items"] = ItemList(call.tree, group, computer, name);
    call.Reply(200, out);
}

void PutMonitor(Call& call)
{
    Json fieldErrors = Json::object();
    // Every field is validated before anything is looked up or changed.
    MonitorFields fields = TakeMonitorFields(call.Body(), fieldErrors);
    ThrowIfFieldErrors(fieldErrors);
    ChangeMonitor(call, fields);
}

void EnableMonitor(Call& call)
{
    MonitorFields fields;
    // Only enabled is set, so nothing else changes. A scheduled monitor is accepted because no
    // interval is given.
    fields.enabled = true;
    ChangeMonitor(call, fields);
}

void DisableMonitor(Call& call)
{
    MonitorFields fields;
    fields.enabled = false;
    ChangeMonitor(call, fields);
}

void DeleteMonitor(Call& call)
{
    const std::string& group = call.Param("group");
    const std::string& computer = call.Param("computer");
    const std::string& monitor = call.Param("monitor");
    CProperties bag;
    RequireMonitor(call.tree, group, computer, monitor, bag);
    if (!call.tree.DelFilterGroup(group, computer, monitor))
        throw Error(409, "The monitor could not be removed.");
    call.NoContent();
}

void CheckMonitorNow(Call& call)
{
    const std::string& group = call.Param("group");
    const std::string& computer = call.Param("computer");
    const std::string& monitor = call.Param("monitor");
    CProperties bag;
    RequireMonitor(call.tree, group, computer, monitor, bag);
    BOOL started = FALSE;
    // The check is started through the monitor entry. CheckNow returning FALSE is reported as a
    // monitor that is not running.
    call.tree.ReadMonitorEntry(group, computer, monitor,
                               [&](CMonitorEntry& entry) { started = entry.GetMonitor().CheckNow(); });
    if (!started)
        throw Error(409, "The monitor is not running: enable it to check it.");
    // 202 says a check was started; the result is not in this reply.
    call.Reply(202, Json{{"checking", true}});
}

void AcknowledgeMonitor(Call& call)
{
    const std::string& group = call.Param("group");
    const std::string& computer = call.Param("computer");
    const std::string& monitor = call.Param("monitor");
    const Json body = call.Body();
    Json fieldErrors = Json::object();
    std::string comment;
    // The comment is optional and defaults to empty.
    TakeString(body, "comment", comment, fieldErrors);
    // size() counts bytes, not characters, so the limit is 1000 bytes of encoded text.
    if (comment.size() > 1000)
        fieldErrors["comment"] = "must be at most 1000 bytes";
    ThrowIfFieldErrors(fieldErrors);
    CProperties bag;
    // The body is validated before the monitor lookup, so a bad comment gives 400 even for an
    // unknown monitor.
    RequireMonitor(call.tree, group, computer, monitor, bag);
    BOOL done = FALSE;
    call.tree.UseMonitor(group, computer, monitor, [&](CMonitorInterface& live) {
        // The acknowledgement records the calling user along with the comment.
        done = live.Acknowledge(call.caller.user, comment);
    });
    if (!done)
        throw Error(409, "Only a monitor whose last result is FALSE or ERROR can be acknowledged.");
    call.Reply(200, ReadMonitorJson(call.tree, group, computer, monitor));
}

// Body shapes shown in the route table for the create and change routes; each lists the fields the
// handlers read.
constexpr const char* kGroupBody = "{\"name\": string, \"maintenance\": [window text]}";
constexpr const char* kComputerBody =
    "{\"name\": string, \"properties\": {name: value}, \"maintenance\": [window text]}";
constexpr const char* kMonitorBody =
    "{\"name\": string, \"description\": string, \"enabled\": bool, \"interval\": seconds, \"operator\": "
    "\"AND\"|\"OR\", \"exitOnTrue\": bool, \"retries\": int, \"maintenance\": [window text], \"items\": "
    "[{\"plugin\": file, \"name\": string, \"properties\": {name: value}}]}";

} // namespace

const std::vector<Route>& TreeRoutes()
{
    // Built once on the first call and returned by reference after that. Each entry gives the
    // method, the path template, the access it needs, the handler, a summary, a tag, and
    // optionally the body shape and the status codes it can return. Path parameters in braces are
    // the names the handlers read with Param.
    static const std::vector<Route> routes = {
        {"GET", "/api/v1/groups", Access::Read, ListGroups, "List the logical groups", "groups"},
        {"POST", "/api/v1/groups", Access::Change, CreateGroup, "Create a logical group", "groups",
         kGroupBody, "201 400 409"},
        {"GET", "/api/v1/groups/{group}", Access::Read, GetGroup, "Read a logical group", "groups", nullptr,
         "200 404"},
        {"PUT", "/api/v1/groups/{group}", Access::Change, PutGroup,
         "Create or change (rename) a logical group", "groups", kGroupBody, "200 201 400 409"},
        {"DELETE", "/api/v1/groups/{group}", Access::Change, DeleteGroup, "Remove a logical group", "groups",
         nullptr, "204 404"},
        {"GET", "/api/v1/groups/{group}/computers", Access::Read, ListComputers, "List a group's computers",
         "computers", nullptr, "200 404"},
        {"POST", "/api/v1/groups/{group}/computers", Access::Change, CreateComputer,
         "Add a computer to a group", "computers", kComputerBody, "201 400 404 409"},
        {"GET", "/api/v1/groups/{group}/computers/{computer}", Access::Read, GetComputer, "Read a computer",
         "computers", nullptr, "200 404"},
        {"PUT", "/api/v1/groups/{group}/computers/{computer}", Access::Change, PutComputer,
         "Create or change (rename) a computer", "computers", kComputerBody, "200 201 400 404 409"},
        {"DELETE", "/api/v1/groups/{group}/computers/{computer}", Access::Change, DeleteComputer,
         "Remove a computer", "computers", nullptr, "204 404"},
        {"GET", "/api/v1/monitors", Access::Read, ListAllMonitors,
         "Every monitor with its state (query: group, computer, result)", "monitors"},
        {"GET", "/api/v1/groups/{group}/computers/{computer}/monitors", Access::Read, ListMonitors,
         "A computer's monitors with their state", "monitors", nullptr, "200 404"},
        {"POST", "/api/v1/groups/{group}/computers/{computer}/monitors", Access::Change, CreateMonitor,
         "Create a monitor with its filter items", "monitors", kMonitorBody, "201 400 404 409"},
        {"GET", "/api/v1/groups/{group}/computers/{computer}/monitors/{monitor}", Access::Read, GetMonitor,
         "Read a monitor with its state and items", "monitors", nullptr, "200 404"},
        {"PUT", "/api/v1/groups/{group}/computers/{computer}/monitors/{monitor}", Access::Change, PutMonitor,
         "Change a monitor (the members given)", "monitors", kMonitorBody, "200 400 404 409"},
        {"DELETE", "/api/v1/groups/{group}/computers/{computer}/monitors/{monitor}", Access::Change,
         DeleteMonitor, "Remove a monitor", "monitors", nullptr, "204 404"},
        {"POST", "/api/v1/groups/{group}/computers/{computer}/monitors/{monitor}/enable", Access::Change,
         EnableMonitor, "Enable a monitor", "monitors", nullptr, "200 404"},
        {"POST", "/api/v1/groups/{group}/computers/{computer}/monitors/{monitor}/disable", Access::Change,
         DisableMonitor, "Disable a monitor", "monitors", nullptr, "200 404"},
        {"POST", "/api/v1/groups/{group}/computers/{computer}/monitors/{monitor}/check", Access::Change,
         CheckMonitorNow, "Check a monitor now", "monitors", nullptr, "202 404 409"},
        {"POST", "/api/v1/groups/{group}/computers/{computer}/monitors/{monitor}/acknowledge", Access::Change,
         AcknowledgeMonitor, "Acknowledge a monitor's FALSE or ERROR result", "monitors",
         "{\"comment\": string}", "200 400 404 409"},
    };
    return routes;
}

} // namespace apiv1
