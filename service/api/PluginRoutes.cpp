// A monitor's filter items and the tasks of its three task groups: plug-in objects whose
// properties the request gives as a JSON object, checked against the plug-in's own properties.
#include "core/MonitorAlerting.h"
#include "core/MonitorInterface.h"
#include "core/TaskRunPolicy.h"
#include "scripting/PluginItem.h"
#include "service/MainThread.h"
#include "service/MonitorEntry.h"
#include "service/api/ApiRoutes.h"
#include "service/api/TreeAccess.h"

namespace apiv1 {

namespace {

struct MonitorPathParams
{
    std::string group, computer, monitor;
};

// Reads the group, computer and monitor path parameters and calls RequireMonitor, which throws 404
// at the first of the three that is missing. The filled bag is thrown away; only the existence
// check matters here, and the names are returned for the helpers below.
MonitorPathParams RequireMonitorOf(Call& call)
{
    MonitorPathParams path{call.Param("group"), call.Param("computer"), call.Param("monitor")};
    CProperties bag;
    RequireMonitor(call.tree, path.group, path.computer, path.monitor, bag);
    return path;
}

// "true", "false", "error" in a path; the tree's group names.
const char* TaskGroupOf(const std::string& when)
{
    // Maps the path word to the tree's task-group name. For example, "false" becomes "OnFalse",
    // which GetTaskGroupSize, GetTaskItem and StorePlugin then take as forWhat.
    if (when == "true")
        return "OnTrue";
    if (when == "false")
        return "OnFalse";
    if (when == "error")
        return "OnError";
    // Any other word fails here with 404, so every task route rejects a bad {when} before it reads
    // the body or touches the tree.
    throw Error(404, "No task group \"" + when + "\": use true, false or error.");
}

// Does no checking of its own: any word other than "true" or "false" maps to the error slot.
// Callers therefore pass {when} through TaskGroupOf first, as TaskGroupJson and PutTaskGroup do.
int ResultIndexOf(const std::string& when)
{
    return when == "true" ? JOB_STATUS_TRUE : when == "false" ? JOB_STATUS_FALSE : JOB_STATUS_ERROR;
}

// ----- filter items

CProperties RequireItem(Call& call, const MonitorPathParams& path)
{
    // Returns the item's stored bag, or throws 404. PutItem uses the bag as the base for its
    // changes, and DeleteItem uses it to release the plug-in.
    CProperties bag;
    if (!call.tree.GetFilterItem(path.group, path.computer, path.monitor, call.Param("item"), bag))
        throw Error(404, "No filter item named \"" + call.Param("item") + "\" in this monitor.");
    return bag;
}

void ListItems(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    call.Reply(200, Json{{"items", ItemList(call.tree, path.group, path.computer, path.monitor)}});
}

// Searches a freshly built ItemList for the name, so the reply carries the item's state as well as
// its properties. Each call rebuilds the whole list.
Json FindItem(Call& call, const MonitorPathParams& path, const std::string& name)
{
    for (const Json& item : ItemList(call.tree, path.group, path.computer, path.monitor))
        if (item["name"] == name)
            return item;
    throw Error(404, "No filter item named \"" + name + "\" in this monitor.");
}

void GetItem(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    // Called only for its 404 when the item is missing; the bag it returns is not needed.
    RequireItem(call, path);
    call.Reply(200, FindItem(call, path, call.Param("item")));
}

void CreateItem(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    // Collects one message per failing field. ThrowIfFieldErrors turns them into an error
    // response, so nothing is stored after a bad body.
    Json fieldErrors = Json::object();
    std::optional<PluginRequest> request =
        TakePluginRequest(call.Body(), "", PluginKind::Monitor, fieldErrors);
    ThrowIfFieldErrors(fieldErrors);
    // The name comes from the merged bag. It is the body's "name" if one was given, otherwise the
    // plug-in's default Name.
    const std::string name = request->bag.GetStringValue("Name");
    CProperties existing;
    // Refuses a duplicate name with 409 before anything is stored.
    if (call.tree.GetFilterItem(path.group, path.computer, path.monitor, name, existing))
        throw Error(409, "A filter item named \"" + name + "\" is already in this monitor.");
    // An empty forWhat stores a filter item, and an empty nameAtLoad appends a new item rather
    // than replacing one.
    StorePlugin(call.tree, path.group, path.computer, path.monitor, "", "", *request);
    call.Reply(201, FindItem(call, path, name));
}

void PutItem(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    // The stored bag is passed as the base. The body may then leave out "plugin", and its values
    // are laid over the current ones; naming a different plug-in gives a field error.
    const CProperties stored = RequireItem(call, path);
    Json fieldErrors = Json::object();
    std::optional<PluginRequest> request =
        TakePluginRequest(call.Body(), "", PluginKind::Monitor, fieldErrors, &stored);
    ThrowIfFieldErrors(fieldErrors);
    const std::string name = request->bag.GetStringValue("Name");
    CProperties other;
    // The conflict check runs only on a rename, so a body that keeps the current name never
    // collides with itself.
    if (name != call.Param("item") &&
        call.tree.GetFilterItem(path.group, path.computer, path.monitor, name, other))
        throw Error(409, "A filter item named \"" + name + "\" is already in this monitor.");
    // Passing the current name as nameAtLoad makes the tree replace that item, even when the
    // request renames it.
    StorePlugin(call.tree, path.group, path.computer, path.monitor, "", call.Param("item"), *request);
    call.Reply(200, FindItem(call, path, name));
}

void DeleteItem(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    // The bag is copied before deletion so ReleasePluginOf can still use it after the tree has
    // dropped the item.
    const CProperties stored = RequireItem(call, path);
    const std::string& item = call.Param("item");
    // The item is un-initialised before it is deleted. If deletion then fails, the route answers
    // 409.
    call.tree.UnInitFilterItem(path.group, path.computer, path.monitor, item);
    if (!call.tree.DelFilterItem(path.group, path.computer, path.monitor, item))
        throw Error(409, "The filter item could not be removed (its monitor may be busy).");
    scripting::ReleasePluginOf(stored);
    call.NoContent();
}

// ----- tasks

Json TaskList(Call& call, const MonitorPathParams& path, const char* forWhat)
{
    // Walks the group by index. A task whose bag cannot be read is skipped, so the list may be
    // shorter than count.
    Json list = Json::array();
    const LONG count = call.tree.GetTaskGroupSize(path.group, path.computer, path.monitor, forWhat);
    for (LONG i = 0; i < count; ++i) {
        CProperties bag;
        if (call.tree.GetTaskItem(path.group, path.computer, path.monitor, forWhat, i, bag))
            list.push_back(PluginObjectJson(bag));
    }
    return list;
}

Json TaskGroupJson(Call& call, const MonitorPathParams& path, const std::string& when)
{
    Json out;
    // TaskGroupOf throws 404 here for a bad {when}, before ResultIndexOf is used below.
    out["tasks"] = TaskList(call, path, TaskGroupOf(when));
    core::RunPolicy policy;
    // The policy is copied out inside the tree's read callback. If the callback does not run, the
    // default-constructed policy is what gets reported.
    call.tree.ReadMonitorEntry(path.group, path.computer, path.monitor, [&](CMonitorEntry& entry) {
        policy = entry.GetMonitor().GetAlerting().GetPolicy();
    });
    const core::GroupRunPolicy& group = policy.byResult[ResultIndexOf(when)];
    // Any mode other than OnChange is reported as "EveryCheck".
    out["runMode"] = group.mode == core::RunMode::OnChange ? "OnChange" : "EveryCheck";
    out["repeatMinutes"] = group.repeatMinutes;
    return out;
}

void ListTasks(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    Json out;
    // The reply has three keys, "true", "false" and "error", each holding that group's tasks and
    // run policy.
    for (const char* when : {"true", "false", "error"})
        out[when] = TaskGroupJson(call, path, when);
    call.Reply(200, out);
}

void GetTaskGroup(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    call.Reply(200, TaskGroupJson(call, path, call.Param("when")));
}

void PutTaskGroup(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    const std::string& when = call.Param("when");
    // Called only to reject a bad {when} with 404 before the body is read.
    TaskGroupOf(when);
    const Json body = call.Body();
    Json fieldErrors = Json::object();
    std::string mode;
    long long repeat = 0;
    core::RunMode runMode = core::RunMode::EveryCheck;
    // runMode is required. A missing value gets "is required" unless TakeString already recorded
    // its own error. A value that is present must then parse as one of the two modes.
    if (!TakeString(body, "runMode", mode, fieldErrors) && !fieldErrors.contains("runMode"))
        fieldErrors["runMode"] = "is required";
    else if (!fieldErrors.contains("runMode") && !core::ParseRunMode(mode, runMode))
        fieldErrors["runMode"] = "must be \"EveryCheck\" or \"OnChange\"";
    // repeatMinutes is limited to the range 0 to 100000.
    TakeInteger(body, "repeatMinutes", 0, 100000, repeat, fieldErrors);
    ThrowIfFieldErrors(fieldErrors);
    // The whole policy is read, changed in one slot and written back, so the other two groups'
    // settings are kept.
    call.tree.UseMonitor(path.group, path.computer, path.monitor, [&](CMonitorInterface& live) {
        core::CMonitorAlerting& alerting = live.GetAlerting();
        core::RunPolicy policy = alerting.GetPolicy();
        // A repeat interval is kept only for OnChange. For example,
        // {"runMode":"EveryCheck","repeatMinutes":30} stores 0, and the reply shows 0.
        policy.byResult[ResultIndexOf(when)] = {
            runMode, runMode == core::RunMode::OnChange ? static_cast<long>(repeat) : 0L};
        alerting.SetPolicy(policy);
    });
    // The reply is read back from the tree, so it shows what was actually stored.
    call.Reply(200, TaskGroupJson(call, path, when));
}

CProperties RequireTask(Call& call, const MonitorPathParams& path, const char* forWhat)
{
    CProperties bag;
    // Looks the task up by name within the one task group named by forWhat.
    if (!call.tree.GetTaskItem(path.group, path.computer, path.monitor, forWhat, call.Param("task"), bag))
        throw Error(404, "No task named \"" + call.Param("task") + "\" in this task group.");
    return bag;
}

void GetTask(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    call.Reply(200, PluginObjectJson(RequireTask(call, path, TaskGroupOf(call.Param("when")))));
}

void CreateTask(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    const char* forWhat = TaskGroupOf(call.Param("when"));
    Json fieldErrors = Json::object();
    std::optional<PluginRequest> request = TakePluginRequest(call.Body(), "", PluginKind::Task, fieldErrors);
    ThrowIfFieldErrors(fieldErrors);
    const std::string name = request->bag.GetStringValue("Name");
    CProperties existing;
    // Duplicate names are checked only within this task group. The same task name may appear in
    // another group of the same monitor.
    if (call.tree.GetTaskItem(path.group, path.computer, path.monitor, forWhat, name, existing))
        throw Error(409, "A task named \"" + name + "\" is already in this task group.");
    // A non-empty forWhat stores a task in that group, and an empty nameAtLoad appends it.
    StorePlugin(call.tree, path.group, path.computer, path.monitor, forWhat, "", *request);
    CProperties stored;
    // The task is read back by its new name so the reply shows the stored properties.
    call.tree.GetTaskItem(path.group, path.computer, path.monitor, forWhat, name, stored);
    call.Reply(201, PluginObjectJson(stored));
}

void PutTask(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    const char* forWhat = TaskGroupOf(call.Param("when"));
    const CProperties stored = RequireTask(call, path, forWhat);
    Json fieldErrors = Json::object();
    std::optional<PluginRequest> request =
        TakePluginRequest(call.Body(), "", PluginKind::Task, fieldErrors, &stored);
    ThrowIfFieldErrors(fieldErrors);
    const std::string name = request->bag.GetStringValue("Name");
    CProperties other;
    // As with items, the duplicate check applies only when the task is being renamed.
    if (name != call.Param("task") &&
        call.tree.GetTaskItem(path.group, path.computer, path.monitor, forWhat, name, other))
        throw Error(409, "A task named \"" + name + "\" is already in this task group.");
    // Passing the task's current name as nameAtLoad replaces that task in place.
    StorePlugin(call.tree, path.group, path.computer, path.monitor, forWhat, call.Param("task"), *request);
    CProperties now;
    call.tree.GetTaskItem(path.group, path.computer, path.monitor, forWhat, name, now);
    call.Reply(200, PluginObjectJson(now));
}

void DeleteTask(Call& call)
{
    const MonitorPathParams path = RequireMonitorOf(call);
    const char* forWhat = TaskGroupOf(call.Param("when"));
    // The bag is copied before deletion so the plug-in can be released after the tree has removed
    // the task.
    const CProperties stored = RequireTask(call, path, forWhat);
    if (!call.tree.DelTaskItem(path.group, path.computer, path.monitor, forWhat, call.Param("task")))
        throw Error(409, "The task could not be removed (its monitor may be busy).");
    scripting::ReleasePluginOf(stored);
    call.NoContent();
}

// The body description shown for the routes that create or change an item or a task.
constexpr const char* kPluginBody = "{\"plugin\": file, \"name\": string, \"properties\": {name: value}}";
constexpr const char* kItemBase = "/api/v1/groups/{group}/computers/{computer}/monitors/{monitor}/items";
constexpr const char* kTaskBase = "/api/v1/groups/{group}/computers/{computer}/monitors/{monitor}/tasks";

} // namespace

// The path strings are function-local statics, so the c_str() pointers held in the route table
// stay valid for as long as the table does. All of them are built once, on the first call.
const std::vector<Route>& PluginRoutes()
{
    static const std::string items = kItemBase;
    static const std::string item = items + "/{item}";
    static const std::string tasks = kTaskBase;
    static const std::string group = tasks + "/{when}";
    static const std::string task = group + "/{task}";
    // The {when} path serves three routes: GET reads the group, PUT sets its run policy and POST
    // adds a task. The item and task paths each serve GET, PUT and DELETE. The last string of each
    // entry lists the status codes that route can return.
    static const std::vector<Route> routes = {
        {"GET", items.c_str(), Access::Read, ListItems, "A monitor's filter items with their state", "items",
         nullptr, "200 404"},
        {"POST", items.c_str(), Access::Change, CreateItem, "Add a filter item", "items", kPluginBody,
         "201 400 404 409"},
        {"GET", item.c_str(), Access::Read, GetItem, "Read a filter item", "items", nullptr, "200 404"},
        {"PUT", item.c_str(), Access::Change, PutItem, "Change a filter item's name or properties", "items",
         kPluginBody, "200 400 404 409"},
        {"DELETE", item.c_str(), Access::Change, DeleteItem, "Remove a filter item", "items", nullptr,
         "204 404 409"},
        {"GET", tasks.c_str(), Access::Read, ListTasks, "The three task groups of a monitor", "tasks",
         nullptr, "200 404"},
        {"GET", group.c_str(), Access::Read, GetTaskGroup, "One task group (when: true, false or error)",
         "tasks", nullptr, "200 404"},
        {"PUT", group.c_str(), Access::Change, PutTaskGroup, "Set a task group's run policy", "tasks",
         "{\"runMode\": \"EveryCheck\"|\"OnChange\", \"repeatMinutes\": int}", "200 400 404"},
        {"POST", group.c_str(), Access::Change, CreateTask, "Add a task to a task group", "tasks",
         kPluginBody, "201 400 404 409"},
        {"GET", task.c_str(), Access::Read, GetTask, "Read a task", "tasks", nullptr, "200 404"},
        {"PUT", task.c_str(), Access::Change, PutTask, "Change a task's name or properties", "tasks",
         kPluginBody, "200 400 404 409"},
        {"DELETE", task.c_str(), Access::Change, DeleteTask, "Remove a task", "tasks", nullptr,
         "204 404 409"},
    };
    return routes;
}

} // namespace apiv1
