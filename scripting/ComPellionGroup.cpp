/*
 * Gives script pages one monitor of a computer in a logical group: a detached bag plus its timer
 * value, schedule flag and pending flag. FinalConstruct parses a key of group, computer and an
 * optional selector. None starts a new monitor; digits pick one by index; other text picks one by
 * name. The load-time name keys Commit, Remove, the status reads and the child keys. Commit writes
 * the bag, timer and schedule together, and the pending flag only if it was set. Acknowledgement,
 * maintenance, run policy and CheckNow act on the running monitor at once. Plugin enumeration
 * steps through a catalogue under a lock.
 */
#include "scripting/ComPellionGroup.h"

#include "core/MonitorAlerting.h"
#include "core/MonitorInterface.h"
#include "core/WeeklySchedule.h"
#include "platform/CallerContext.h"
#include "platform/LocalTime.h"
#include "scripting/ClassIds.h"
#include "scripting/MonitorStatusValues.h"
#include "scripting/ObjectCreation.h"
#include "scripting/ObjectKey.h"
#include "scripting/ScriptErrors.h"
#include "service/MainThread.h"
#include "service/MonitorEntry.h"

#include <algorithm>

namespace scripting {

using namespace automation;

namespace {

HRESULT Fail(std::string_view text)
{
    return Report(IID_IComPellionGroup, text);
}

// Copies the text into a new BSTR and returns S_OK, which the getters below pass straight back.
HRESULT Text(const std::string& text, BSTR* out)
{
    *out = SysAllocString(text);
    return S_OK;
}

// The local date and time a scheduled monitor's timer value packs, as the platform reads it back.
std::tm ScheduledTime(LONG timerValue)
{
    // The packed timer value is spread into std::tm fields, and tm_isdst -1 is the std::tm value
    // for daylight saving unknown. Converting to an instant and back fills tm_wday. When the
    // conversion gives -1, the unconverted fields are returned, and their tm_wday stays 0 from the
    // zero initialisation.
    const core::PackedDateTime packed = core::UnpackTimerValue(timerValue);
    std::tm local{};
    local.tm_year = packed.year - 1900;
    local.tm_mon = packed.month - 1;
    local.tm_mday = packed.day;
    local.tm_hour = packed.hour;
    local.tm_min = packed.minute;
    local.tm_isdst = -1;
    const std::time_t instant = platform::FromLocalTime(local);
    return instant == -1 ? local : platform::ToLocalTime(instant);
}

} // namespace

HRESULT ComPellionGroup::FinalConstruct()
{
    // These defaults are set before the parameter is read, so a new monitor keeps a timer value of
    // 10 and not scheduled, and so does a failed load.
    m_timerValue = 10;
    m_scheduled = 0;
    m_new = false;
    const Variant* parameter = GetConstructionParameter();
    // The parameter must be a string key: the group, the computer, then an optional monitor
    // selector, each field taken in turn by TakeKeyField.
    if (!parameter || parameter->vt != VT_BSTR)
        return Fail("Error in parameters - ComPellionGroup.FinalConstruct");
    std::string_view rest = parameter->StringView();
    if (!TakeKeyField(rest, m_group))
        return Fail("Parameter missing - logical group name - in ComPellionGroup.FinalConstruct");
    if (!TakeKeyField(rest, m_computer))
        return Fail("Parameter missing - computer name - in ComPellionGroup.FinalConstruct");
    // Nothing after the computer means a new monitor. It starts from the filter group bag of a
    // default CMonitorEntry, with Type set to monitor and an empty load-time name.
    if (rest.empty()) {
        m_new = true;
        m_bag = *CMonitorEntry().GetFilterGroup().GetProperties();
        m_bag.SetLongProperty("Type", OBJECT_TYPE_MONITOR);
        return S_OK;
    }
    const bool byName = rest.substr(0, kByNamePrefix.size()) == kByNamePrefix;
    rest.remove_prefix(std::min(rest.size(), kByNamePrefix.size()));
    CMainThread* tree = g_pMainThread;
    BOOL found = FALSE;
    // Digits without the by-name prefix select by index; any other text, prefixed or not, is
    // looked up by name. Timer and schedule are read only after the bag is found.
    if (tree && !byName && IsDigitsOnly(rest)) {
        const LONG index = DigitsValue(rest);
        found = tree->GetFilterGroup(m_group, m_computer, index, m_bag);
        if (found) {
            m_timerValue = tree->GetMonitorTimer(m_group, m_computer, index);
            m_scheduled = tree->IsMonitorScheduled(m_group, m_computer, index);
        }
    } else if (tree) {
        const std::string name(rest);
        found = tree->GetFilterGroup(m_group, m_computer, name, m_bag);
        if (found) {
            m_timerValue = tree->GetMonitorTimer(m_group, m_computer, name);
            m_scheduled = tree->IsMonitorScheduled(m_group, m_computer, name);
        }
    }
    if (!found)
        return Fail("Couldn't get properties for Pellion Filter Group");
    // found can be true only with a tree, so tree is not null below. Type is forced to monitor in
    // the bag, and a negative pending reply is raised to 0.
    m_monitorAtLoad = m_bag.GetStringValue("Name");
    m_bag.SetLongProperty("Type", OBJECT_TYPE_MONITOR);
    m_pending = std::max<LONG>(0, tree->GetMonitorPending(m_group, m_computer, m_monitorAtLoad));
    return S_OK;
}

// Group, computer and load-time monitor name joined by kKeySeparator; for a new monitor the last
// field is empty. Child keys and the item count build on this.
std::string ComPellionGroup::MonitorKey() const
{
    const std::string separator(kKeySeparator);
    return m_group + separator + m_computer + separator + m_monitorAtLoad;
}

HRESULT ComPellionGroup::Commit()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComPellionGroup); FAILED(hr))
        return hr;
    // Type is set again before the write, which is keyed by the load-time name and carries the
    // bag, the timer value and the schedule flag.
    m_bag.SetLongProperty("Type", OBJECT_TYPE_MONITOR);
    if (!g_pMainThread || !g_pMainThread->SetFilterGroup(m_group, m_computer, m_monitorAtLoad, m_bag,
                                                         m_timerValue, m_scheduled))
        return Fail("Error setting properties for Pellion Group Filter");
    // The monitor now carries the bag's name, a new one as well.
    if (m_pendingWritten)
        g_pMainThread->SetMonitorPending(m_group, m_computer, m_bag.GetStringValue("Name"), m_pending);
    return S_OK;
}

// Shared by the four DLL readers: Step::First or Step::Next picks the catalogue call for the
// folder. The lock covers only the catalogue call, and the outs are filled after it is released.
HRESULT ComPellionGroup::Enumerate(const char* folder, Step step, Variant* file, Variant* type,
                                   Variant* version, Variant* name)
{
    std::string fileName, typeName, versionText, displayName;
    BOOL found;
    {
        std::lock_guard lock(m_catalogueLock);
        found = step == Step::First
                    ? m_catalogue.GetFirstPlugin(folder, fileName, typeName, versionText, displayName)
                    : m_catalogue.GetNextPlugin(folder, fileName, typeName, versionText, displayName);
    }
    if (!found) {
        // The page loops until the file name is empty; the other outs keep what they held.
        *file = Variant("");
        return S_OK;
    }
    *file = Variant(fileName);
    *type = Variant(typeName);
    *version = Variant(versionText);
    *name = Variant(displayName);
    return S_OK;
}

HRESULT ComPellionGroup::GetFirstDLL(Variant* file, Variant* type, Variant* version, Variant* name)
{
    return Enumerate("Monitors", Step::First, file, type, version, name);
}

HRESULT ComPellionGroup::GetNextDll(Variant* file, Variant* type, Variant* version, Variant* name)
{
    return Enumerate("Monitors", Step::Next, file, type, version, name);
}

HRESULT ComPellionGroup::GetFirstTaskDll(Variant* file, Variant* type, Variant* version, Variant* name)
{
    return Enumerate("Tasks", Step::First, file, type, version, name);
}

HRESULT ComPellionGroup::GetNextTaskDll(Variant* file, Variant* type, Variant* version, Variant* name)
{
    return Enumerate("Tasks", Step::Next, file, type, version, name);
}

HRESULT ComPellionGroup::get_bExitOnTrue(int32_t* value)
{
    *value = m_bag.GetBoolValue("ExitOnTrue");
    return S_OK;
}

HRESULT ComPellionGroup::put_bExitOnTrue(int32_t value)
{
    // Passes the raw value on, unlike put_bEnabled, which turns any non-zero value into 1.
    m_bag.SetBoolProperty("ExitOnTrue", value);
    return S_OK;
}

HRESULT ComPellionGroup::get_Operator(BSTR* value)
{
    return Text(m_bag.GetStringValue("Operator"), value);
}

HRESULT ComPellionGroup::put_Operator(const std::string& value)
{
    m_bag.SetStringProperty("Operator", value);
    return S_OK;
}

HRESULT ComPellionGroup::get_bEnabled(int32_t* value)
{
    *value = m_bag.GetBoolValue("Enabled");
    return S_OK;
}

HRESULT ComPellionGroup::put_bEnabled(int32_t value)
{
    m_bag.SetBoolProperty("Enabled", value ? 1 : 0);
    return S_OK;
}

HRESULT ComPellionGroup::get_Name(BSTR* value)
{
    return Text(m_bag.GetStringValue("Name"), value);
}

HRESULT ComPellionGroup::put_Name(const std::string& value)
{
    m_bag.SetStringProperty("Name", value);
    return S_OK;
}

HRESULT ComPellionGroup::get_Description(BSTR* value)
{
    return Text(m_bag.GetStringValue("Description"), value);
}

HRESULT ComPellionGroup::put_Description(const std::string& value)
{
    m_bag.SetStringProperty("Description", value);
    return S_OK;
}

// -1 without a main thread, where ComLogicalGroup's count gives 0. The size is looked up under the
// load-time name.
HRESULT ComPellionGroup::get_count(int32_t* count)
{
    *count = g_pMainThread ? g_pMainThread->GetFilterGroupSize(m_group, m_computer, m_monitorAtLoad) : -1;
    return S_OK;
}

HRESULT ComPellionGroup::GetItem(const Variant& index, IDispatch** result)
{
    const ItemSelector selector = SelectItem(index);
    // Filter item keys extend MonitorKey: a name is tagged "FILTER" and an index "FILTER2", each
    // followed by the separator and the selector.
    std::string key = MonitorKey() + std::string(kKeySeparator);
    switch (selector.kind) {
    case ItemSelector::Kind::Name:
        key += "FILTER" + std::string(kKeySeparator) + selector.name;
        break;
    case ItemSelector::Kind::Index:
        key += "FILTER2" + std::string(kKeySeparator) + std::to_string(selector.index);
        break;
    case ItemSelector::Kind::New:
        break; // the item refuses a key without its kind
    case ItemSelector::Kind::Invalid:
        return FailSilently();
    }
    if (!CreateChild(CLSID_ComPellionObject, IID_IComPellionObject, key, result))
        return Fail("Couldn't create ComPellionObject object");
    return S_OK;
}

HRESULT ComPellionGroup::NewItem(IDispatch** result)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComPellionGroup); FAILED(hr))
        return hr;
    // The key ends with the "FILTER" tag and an empty name field.
    const std::string key = MonitorKey() + std::string(kKeySeparator) + "FILTER" + std::string(kKeySeparator);
    if (!CreateChild(CLSID_ComPellionObject, IID_IComPellionObject, key, result))
        return Fail("Couldn't create ComPellionObject object");
    return S_OK;
}

// Common creation step for both task group methods; only NewTaskGroup checks change permission
// first.
HRESULT ComPellionGroup::CreateTaskGroup(const std::string& key, IDispatch** result)
{
    if (!CreateChild(CLSID_ComTaskGroup, IID_IComTaskGroup, key, result))
        return Fail("Couldn't create ComTaskGroup object");
    return S_OK;
}

HRESULT ComPellionGroup::NewTaskGroup(const std::string& forWhat, IDispatch** result)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComPellionGroup); FAILED(hr))
        return hr;
    const std::string separator(kKeySeparator);
    return CreateTaskGroup(MonitorKey() + separator + forWhat + separator, result);
}

HRESULT ComPellionGroup::GetTaskGroup(const std::string& forWhat, IDispatch** result)
{
    const std::string separator(kKeySeparator);
    // The two keys differ only in the last field: empty in NewTaskGroup, "GET" here.
    return CreateTaskGroup(MonitorKey() + separator + forWhat + separator + "GET", result);
}

HRESULT ComPellionGroup::get_TimerValue(int32_t* value)
{
    *value = m_timerValue;
    return S_OK;
}

HRESULT ComPellionGroup::put_TimerValue(int32_t value)
{
    // Stored as given. DayOfWeek, Hour and Minute decode this same packed value, and Commit writes
    // it.
    m_timerValue = value;
    return S_OK;
}

HRESULT ComPellionGroup::Remove()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComPellionGroup); FAILED(hr))
        return hr;
    // Deletes under the load-time name; for a monitor never committed that name is empty.
    if (!g_pMainThread || !g_pMainThread->DelFilterGroup(m_group, m_computer, m_monitorAtLoad))
        return Fail("Error removing filter-item!");
    return S_OK;
}

HRESULT ComPellionGroup::get_bIsScheduled(int32_t* value)
{
    *value = m_scheduled;
    return S_OK;
}

HRESULT ComPellionGroup::put_bIsScheduled(int32_t value)
{
    m_scheduled = value ? 1 : 0;
    return S_OK;
}

// tm_wday counts Sunday as 0, so the value runs 1..7 with Sunday as 1.
HRESULT ComPellionGroup::get_DayOfWeek(int32_t* value)
{
    *value = ScheduledTime(m_timerValue).tm_wday + 1;
    return S_OK;
}

HRESULT ComPellionGroup::get_Hour(int32_t* value)
{
    *value = ScheduledTime(m_timerValue).tm_hour;
    return S_OK;
}

HRESULT ComPellionGroup::get_Minute(int32_t* value)
{
    *value = ScheduledTime(m_timerValue).tm_min;
    return S_OK;
}

HRESULT ComPellionGroup::get_bPendingOperation(int32_t* value)
{
    *value = m_pending;
    return S_OK;
}

HRESULT ComPellionGroup::put_bPendingOperation(int32_t value)
{
    m_pending = value ? 1 : 0;
    // Marks the value as written so that Commit stores it; without a put, Commit leaves the tree's
    // pending flag alone.
    m_pendingWritten = true;
    return S_OK;
}

// Each status getter makes its own read of the status record for the load-time name and picks one
// field from it.
HRESULT ComPellionGroup::Status(int field, Variant* value)
{
    *value = StatusValue(ReadStatusRecord(m_group, m_computer, m_monitorAtLoad, {}),
                         static_cast<StatusField>(field));
    return S_OK;
}

HRESULT ComPellionGroup::get_LastResult(Variant* value)
{
    return Status(static_cast<int>(StatusField::Result), value);
}

HRESULT ComPellionGroup::get_LastCheckTime(Variant* value)
{
    return Status(static_cast<int>(StatusField::Time), value);
}

HRESULT ComPellionGroup::get_LastMessage(Variant* value)
{
    return Status(static_cast<int>(StatusField::Message), value);
}

HRESULT ComPellionGroup::get_StateSince(Variant* value)
{
    return Status(static_cast<int>(StatusField::Since), value);
}

HRESULT ComPellionGroup::get_NextCheckTime(Variant* value)
{
    return Status(static_cast<int>(StatusField::NextCheck), value);
}

HRESULT ComPellionGroup::get_ResultCount(Variant* value)
{
    return Status(static_cast<int>(StatusField::Count), value);
}

HRESULT ComPellionGroup::CheckNow()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComPellionGroup); FAILED(hr))
        return hr;
    BOOL started = FALSE;
    // Needs a load-time name. A monitor never committed, one not found, and one whose CheckNow
    // answers false all get the same message.
    if (g_pMainThread && !m_monitorAtLoad.empty())
        g_pMainThread->UseMonitor(m_group, m_computer, m_monitorAtLoad,
                                  [&](CMonitorInterface& live) { started = live.CheckNow(); });
    if (!started)
        return Fail("The monitor is not running: enable it to check it.");
    return S_OK;
}

bool ComPellionGroup::UseLive(const std::function<void(CMonitorInterface&)>& use)
{
    // Before the first commit there is no load-time name, so the bag's Name is used to find the
    // live monitor; a new monitor committed through this object is then reachable without
    // reloading.
    const std::string monitor = m_monitorAtLoad.empty() ? m_bag.GetStringValue("Name") : m_monitorAtLoad;
    return g_pMainThread && g_pMainThread->UseMonitor(m_group, m_computer, monitor, use);
}

bool ComPellionGroup::ReadLive(const std::function<void(CMonitorInterface&)>& read)
{
    const std::string monitor = m_monitorAtLoad.empty() ? m_bag.GetStringValue("Name") : m_monitorAtLoad;
    // Same name choice as UseLive, through ReadMonitor; false when there is no main thread or no
    // monitor matched.
    return g_pMainThread && g_pMainThread->ReadMonitor(m_group, m_computer, monitor, read);
}

namespace {

constexpr const char* kNoMonitorText = "The monitor is not in the configuration (commit it first).";

// The result a page word names: "TRUE", "FALSE", "ERROR"; -1 for another word.
int ResultOf(const std::string& forWhat)
{
    // Exact, case-sensitive match. The JOB_STATUS value returned is the index into
    // RunPolicy::byResult.
    if (forWhat == "ERROR")
        return JOB_STATUS_ERROR;
    if (forWhat == "FALSE")
        return JOB_STATUS_FALSE;
    if (forWhat == "TRUE")
        return JOB_STATUS_TRUE;
    return -1;
}

std::string LocalText(std::time_t when)
{
    // 0 stands for no time and gives an empty text. Otherwise the local time is written as
    // "%Y-%m-%d %H:%M", 16 characters, well within the 32-byte buffer.
    if (when == 0)
        return std::string();
    const std::tm local = platform::ToLocalTime(when);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

} // namespace

HRESULT ComPellionGroup::Acknowledge(const std::string& comment)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComPellionGroup); FAILED(hr))
        return hr;
    const platform::CallerContext* caller = platform::GetCallerContext();
    // The acknowledger is the calling user's name, or "service" when there is no caller context or
    // it has no name.
    const std::string by = caller && !caller->userName.empty() ? caller->userName : "service";
    BOOL done = FALSE;
    // A false from UseLive means no live monitor; a false done means the monitor refused the
    // acknowledgement.
    if (!UseLive([&](CMonitorInterface& monitor) { done = monitor.Acknowledge(by, comment); }))
        return Fail(kNoMonitorText);
    if (!done)
        return Fail("Only a monitor whose last result is FALSE or ERROR can be acknowledged.");
    return S_OK;
}

HRESULT ComPellionGroup::get_AckBy(BSTR* value)
{
    // Without a live monitor the default Acknowledgement is returned; each Ack getter makes its
    // own read.
    core::Acknowledgement ack;
    ReadLive([&](CMonitorInterface& monitor) { ack = monitor.GetAlerting().GetAcknowledgement(); });
    return Text(ack.by, value);
}

HRESULT ComPellionGroup::get_AckTime(BSTR* value)
{
    core::Acknowledgement ack;
    ReadLive([&](CMonitorInterface& monitor) { ack = monitor.GetAlerting().GetAcknowledgement(); });
    return Text(LocalText(ack.at), value);
}

HRESULT ComPellionGroup::get_AckComment(BSTR* value)
{
    core::Acknowledgement ack;
    ReadLive([&](CMonitorInterface& monitor) { ack = monitor.GetAlerting().GetAcknowledgement(); });
    return Text(ack.comment, value);
}

HRESULT ComPellionGroup::get_InMaintenance(int32_t* value)
{
    bool held = false;
    ReadLive([&](CMonitorInterface& monitor) {
        // Judged against the current time on each call; 0 without a live monitor.
        held = monitor.GetAlerting().IsInMaintenance(platform::GetCurrentTime());
    });
    *value = held ? 1 : 0;
    return S_OK;
}

HRESULT ComPellionGroup::get_Maintenance(BSTR* value)
{
    std::string text;
    ReadLive([&](CMonitorInterface& monitor) { text = monitor.GetAlerting().GetMaintenance(); });
    return Text(text, value);
}

HRESULT ComPellionGroup::put_Maintenance(const std::string& value)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComPellionGroup); FAILED(hr))
        return hr;
    bool done = false;
    std::string reason;
    // Applied to the live monitor at once, not held for Commit; on refusal the monitor's own
    // reason is reported.
    if (!UseLive(
            [&](CMonitorInterface& monitor) { done = monitor.GetAlerting().SetMaintenance(value, reason); }))
        return Fail(kNoMonitorText);
    if (!done)
        return Fail(reason);
    return S_OK;
}

HRESULT ComPellionGroup::GetRunMode(const std::string& forWhat, BSTR* mode)
{
    const int result = ResultOf(forWhat);
    if (result < 0)
        return Fail("Invalid parameter: give TRUE, FALSE or ERROR.");
    core::RunPolicy policy;
    // Without a live monitor the defaults for a new monitor are shown, so a page can display a
    // policy before the first commit.
    if (!ReadLive([&](CMonitorInterface& monitor) { policy = monitor.GetAlerting().GetPolicy(); }))
        policy = core::NewMonitorRunPolicy();
    return Text(core::RunModeText(policy.byResult[result].mode), mode);
}

HRESULT ComPellionGroup::GetRepeatMinutes(const std::string& forWhat, int32_t* minutes)
{
    const int result = ResultOf(forWhat);
    if (result < 0)
        return Fail("Invalid parameter: give TRUE, FALSE or ERROR.");
    core::RunPolicy policy;
    if (!ReadLive([&](CMonitorInterface& monitor) { policy = monitor.GetAlerting().GetPolicy(); }))
        policy = core::NewMonitorRunPolicy();
    *minutes = static_cast<int32_t>(policy.byResult[result].repeatMinutes);
    return S_OK;
}

HRESULT ComPellionGroup::SetRunPolicy(const std::string& forWhat, const std::string& mode,
                                      int32_t repeatMinutes)
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComPellionGroup); FAILED(hr))
        return hr;
    const int result = ResultOf(forWhat);
    core::RunMode runMode;
    // Checks run in order: permission, then the result word and the mode, then the repeat range
    // 0..100000.
    if (result < 0 || !core::ParseRunMode(mode, runMode))
        return Fail("Invalid parameter: give TRUE, FALSE or ERROR and EveryCheck or OnChange.");
    if (repeatMinutes < 0 || repeatMinutes > 100000)
        return Fail("The repeat interval must be 0 (off) to 100000 minutes.");
    // Read-modify-write of the live policy, so the other two results keep theirs. The repeat is
    // kept only for OnChange: ("FALSE", "OnChange", 30) stores OnChange with 30, while ("TRUE",
    // "EveryCheck", 30) stores EveryCheck with 0.
    if (!UseLive([&](CMonitorInterface& monitor) {
            core::CMonitorAlerting& alerting = monitor.GetAlerting();
            core::RunPolicy policy = alerting.GetPolicy();
            policy.byResult[result] = {runMode, runMode == core::RunMode::OnChange ? repeatMinutes : 0};
            alerting.SetPolicy(policy);
        }))
        return Fail(kNoMonitorText);
    return S_OK;
}

namespace {

// Dispatch ids 1..29 cover the bag, DLL, child and status members; 60..68 cover acknowledgement,
// maintenance and run policy.
const Member kRows[] = {
    Method<&ComPellionGroup::Commit>("Commit", 1),
    Method<&ComPellionGroup::GetFirstDLL>("GetFirstDLL", 2),
    Method<&ComPellionGroup::GetNextDll>("GetNextDll", 3),
    PropGet<&ComPellionGroup::get_bExitOnTrue>("bExitOnTrue", 4),
    PropPut<&ComPellionGroup::put_bExitOnTrue>("bExitOnTrue", 4),
    PropGet<&ComPellionGroup::get_Operator>("Operator", 5),
    PropPut<&ComPellionGroup::put_Operator>("Operator", 5),
    PropGet<&ComPellionGroup::get_bEnabled>("bEnabled", 6),
    PropPut<&ComPellionGroup::put_bEnabled>("bEnabled", 6),
    PropGet<&ComPellionGroup::get_Name>("Name", 7),
    PropPut<&ComPellionGroup::put_Name>("Name", 7),
    PropGet<&ComPellionGroup::get_Description>("Description", 8),
    PropPut<&ComPellionGroup::put_Description>("Description", 8),
    PropGet<&ComPellionGroup::get_count>("count", 9),
    Method<&ComPellionGroup::GetItem>("GetItem", 10),
    Method<&ComPellionGroup::NewItem>("NewItem", 11),
    Method<&ComPellionGroup::NewTaskGroup>("NewTaskGroup", 12),
    Method<&ComPellionGroup::GetTaskGroup>("GetTaskGroup", 13),
    PropGet<&ComPellionGroup::get_TimerValue>("TimerValue", 14),
    PropPut<&ComPellionGroup::put_TimerValue>("TimerValue", 14),
    Method<&ComPellionGroup::GetFirstTaskDll>("GetFirstTaskDll", 15),
    Method<&ComPellionGroup::GetNextTaskDll>("GetNextTaskDll", 16),
    Method<&ComPellionGroup::Remove>("Remove", 17),
    PropGet<&ComPellionGroup::get_bIsScheduled>("bIsScheduled", 18),
    PropPut<&ComPellionGroup::put_bIsScheduled>("bIsScheduled", 18),
    PropGet<&ComPellionGroup::get_DayOfWeek>("DayOfWeek", 19),
    PropGet<&ComPellionGroup::get_Hour>("Hour", 20),
    PropGet<&ComPellionGroup::get_Minute>("Minute", 21),
    PropGet<&ComPellionGroup::get_bPendingOperation>("bPendingOperation", 22),
    PropPut<&ComPellionGroup::put_bPendingOperation>("bPendingOperation", 22),
    PropGet<&ComPellionGroup::get_LastResult>("LastResult", 23),
    PropGet<&ComPellionGroup::get_LastCheckTime>("LastCheckTime", 24),
    PropGet<&ComPellionGroup::get_LastMessage>("LastMessage", 25),
    PropGet<&ComPellionGroup::get_StateSince>("StateSince", 26),
    PropGet<&ComPellionGroup::get_NextCheckTime>("NextCheckTime", 27),
    PropGet<&ComPellionGroup::get_ResultCount>("ResultCount", 28),
    Method<&ComPellionGroup::CheckNow>("CheckNow", 29),
    Method<&ComPellionGroup::Acknowledge>("Acknowledge", 60),
    PropGet<&ComPellionGroup::get_AckBy>("AckBy", 61),
    PropGet<&ComPellionGroup::get_AckTime>("AckTime", 62),
    PropGet<&ComPellionGroup::get_AckComment>("AckComment", 63),
    PropGet<&ComPellionGroup::get_InMaintenance>("InMaintenance", 64),
    PropGet<&ComPellionGroup::get_Maintenance>("Maintenance", 65),
    PropPut<&ComPellionGroup::put_Maintenance>("Maintenance", 65),
    Method<&ComPellionGroup::GetRunMode>("GetRunMode", 66),
    Method<&ComPellionGroup::GetRepeatMinutes>("GetRepeatMinutes", 67),
    Method<&ComPellionGroup::SetRunPolicy>("SetRunPolicy", 68),
};

} // namespace

const MemberTable ComPellionGroup::kMembers = MakeMemberTable(kRows, &IID_IComPellionGroup);

} // namespace scripting
