/*
 * Runs one monitor: a filter group whose result chooses one of three task groups, driven by a slot
 * of the monitor scheduler. The scheduler calls RunWork, which first applies a queued group change
 * and then runs a check. OnTimerEvent runs the filter group, RecordCheck updates the status
 * records and writes a history event on a result change, and RunTaskGroup asks the alerting state
 * whether to run the task group for the result; the timer is then re-armed from the end of the
 * check. A group change that cannot be made at once is held as the single queued change, and a
 * manual-reset gate event stays reset until OnPendingOperation applies it. m_statusLock guards the
 * status records and computer name, and m_pendingLock guards the queued change.
 */
#include "core/MonitorInterface.h"

#include "core/AlertValues.h"
#include "core/ConfigurationChange.h"
#include "core/DllManager.h"
#include "core/HistoryThread.h"
#include "core/KeyScheme.h"
#include "core/MonitorMetrics.h"
#include "core/ResponseTimes.h"
#include "core/TimerThread.h"
#include "core/WeeklySchedule.h"
#include "foundation/DefinedOnce.h"
#include "platform/ComputerName.h"
#include "platform/Event.h"
#include "platform/LocalTime.h"
#include "platform/Trace.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

// How long QueueChange waits for an earlier queued change to finish before refusing a new one.
constexpr DWORD kGateWaitMs = 100;
// How long Stop waits for running work before reporting the monitor as still busy.
constexpr int kStopWaitMs = 500;
// A status message is for one line of a page; the history column holds 255 characters.
constexpr std::size_t kMaxStatusMessage = 1000;
constexpr std::size_t kMaxHistoryText = 255;

// Destroys an object handed to SetObject that no group kept, then releases the plug-in reference
// that came with it (the group's rule: monitors and tasks carry one for their DllName).
void DestroyHanded(CPellionObjectInterface* object)
{
    if (!object)
        return;
    // Released after the delete, which runs the plug-in's own code.
    CPluginReference held = CPluginReference::Adopt(HeldPluginLibrary(object));
    // Exceptions from the plug-in's destructor are swallowed, so the reference is still released.
    try {
        delete object;
    } catch (...) {
    }
}

// A queued insertion: whatever the group does not append (a clash, a copy into an item of that
// name) is destroyed here, since the caller gave it away when it was queued.
void ApplyQueuedInsertion(CGroupInterface* group, const std::string& name, CPellionObjectInterface* object)
{
    bool appended = false;
    // A missing group, a refused call, or an object copied into an existing item rather than
    // appended all leave the object with no owner.
    if (!group || !group->SetObject(name, object, &appended) || !appended)
        DestroyHanded(object);
}

// Cut to at most `limit` bytes without splitting a UTF-8 character.
std::string Shortened(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // The limit must be at least 3, and both callers pass larger ones; three bytes are kept for
    // "...". The cut moves back over continuation bytes (10xxxxxx) to the start of their
    // character: with limit 255 and a three-byte character at 251..253, the cut lands at 251,
    // giving 254 bytes.
    std::size_t end = limit - 3;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text + "...";
}

// The monitor's message: what the items that decided the result found.
std::string CombinedMessage(ENUM_JOB_STATUS result, const std::vector<ItemOutcome>& outcomes)
{
    if (outcomes.empty())
        return "No filter items: the filter comes out true.";
    std::string text;
    for (const ItemOutcome& outcome : outcomes) {
        // For a FALSE or ERROR result the items that came out TRUE are left out, so the message
        // names those that failed.
        if (result != JOB_STATUS_TRUE && outcome.status == JOB_STATUS_TRUE)
            continue;
        if (!text.empty())
            text += " ";
        text += outcome.name + ": " + (outcome.message.empty() ? "no message." : outcome.message);
    }
    if (text.empty())
        text = outcomes.back().name + ": " + outcomes.back().message;
    return Shortened(text, kMaxStatusMessage);
}

} // namespace

CMonitorInterface::CMonitorInterface() : CMonitorInterface(std::string("Monitor Interface")) {}

// The gate starts signalled, meaning no change is queued; the idle event also starts signalled,
// and the stop event starts clear.
CMonitorInterface::CMonitorInterface(const std::string& name)
    : m_name(name),
      m_operationGate(platform::CreateEvent(platform::ResetMode::Manual, platform::InitialState::Signalled)),
      m_stopEvent(platform::CreateEvent(platform::ResetMode::Manual, platform::InitialState::NotSignalled)),
      m_idleEvent(platform::CreateEvent(platform::ResetMode::Manual, platform::InitialState::Signalled)),
      m_slot(*this, m_idleEvent, m_stopEvent)
{
    DefineProperties();
    // Each group is handed the monitor's stop event; the loop relies on the group indices running
    // from kFilterGroup to kErrorGroup with no gap.
    for (int index = kFilterGroup; index <= kErrorGroup; ++index)
        GetGroup(index)->SetParentStopEvent(&m_stopEvent);
}

CMonitorInterface::CMonitorInterface(const CMonitorInterface& other) : CMonitorInterface()
{
    *this = other;
}

void CMonitorInterface::DefineProperties()
{
    // Every monitor of a load copies definitions made once.
    m_properties = DefinedOnce([](CProperties& bag) {
        bag.AddLongProperty("TimerValue", "Interval in seconds, to check the state of the object to monitor",
                            10);
        bag.AddBoolProperty(
            "IsScheduled",
            "True if the group of tasks attached to this monitor should be executed at the specified date/time",
            0);
        bag.AddBoolProperty("Pending", "Pending operation", 0);
    });
}

CMonitorInterface::~CMonitorInterface()
{
    // No work of the monitor may run once it is gone: wait for it however long its check takes.
    if (!Stop())
        core::MonitorScheduler::Get().WaitIdle(m_slot);
    // The groups drop their pointer to m_stopEvent before the handle is closed below.
    for (int index = kFilterGroup; index <= kErrorGroup; ++index)
        GetGroup(index)->SetParentStopEvent(nullptr);
    platform::CloseHandle(m_operationGate);
    platform::CloseHandle(m_stopEvent);
    platform::CloseHandle(m_idleEvent);
    // A change still queued at destruction is destroyed here, before its plug-in reference is
    // released.
    DestroyHanded(m_pendingObject);
    m_pendingObject = nullptr;
    m_pendingLibrary.Reset();
}

CMonitorInterface& CMonitorInterface::operator=(const CMonitorInterface& other)
{
    if (&other == this)
        return *this;
    m_properties = other.m_properties;
    m_filterGroup = other.m_filterGroup;
    m_trueGroup = other.m_trueGroup;
    m_falseGroup = other.m_falseGroup;
    m_errorGroup = other.m_errorGroup;
    m_alerting = other.m_alerting;
    // The copy's own slot is disarmed and its next check cleared; its name, status records and
    // queued change are not copied.
    StopTimer();
    return *this;
}

std::string CMonitorInterface::ToString()
{
    return {};
}

CGroupInterface* CMonitorInterface::GetGroup(int groupIndex)
{
    switch (groupIndex) {
    case kFilterGroup:
        return &m_filterGroup;
    case kTrueGroup:
        return &m_trueGroup;
    case kFalseGroup:
        return &m_falseGroup;
    case kErrorGroup:
        return &m_errorGroup;
    }
    // Any other index has no group, and callers treat null as failure.
    return nullptr;
}

DWORD CMonitorInterface::GetNextDelay()
{
    LONG value = m_properties.GetLongValue("TimerValue");
    // When not scheduled, TimerValue is the interval in seconds, used as it is.
    if (!m_properties.GetBoolValue("IsScheduled"))
        return static_cast<DWORD>(value);

    // When scheduled, TimerValue holds a packed date and time; only its weekday, hour and minute
    // count, so the run repeats each week.
    core::PackedDateTime when = core::UnpackTimerValue(value);
    std::tm local{};
    local.tm_year = when.year - 1900;
    local.tm_mon = when.month - 1;
    local.tm_mday = when.day;
    local.tm_hour = when.hour;
    local.tm_min = when.minute;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    // Normalised through local time: the weekday of the date, and the hour daylight saving gives it.
    std::time_t instant = platform::FromLocalTime(local);
    // If the conversion fails, the fields set above stay as they are, and tm_wday keeps 0 from
    // value initialisation.
    if (instant != -1)
        local = platform::ToLocalTime(instant);
    std::tm now = platform::ToLocalTime(platform::GetCurrentTime());
    core::WeekTime scheduled{local.tm_wday, local.tm_hour, local.tm_min, local.tm_sec};
    core::WeekTime current{now.tm_wday, now.tm_hour, now.tm_min, now.tm_sec};
    // Arm below takes this value as seconds.
    return static_cast<DWORD>(core::WeeklyDelay(scheduled, current));
}

// The timer events come from the scheduler's heap. A service without its timer component starts
// no monitor, and a monitor keeps refusing to arm without it, as it always has.
// Re-arming replaces the timer in place, so the next check time readers see never drops to 0.
BOOL CMonitorInterface::StartTimer()
{
    const DWORD delay = GetNextDelay();
    // On failure the slot is disarmed and the next check cleared, rather than left showing a stale
    // time.
    if (!iTimer.IsBound() || !core::MonitorScheduler::Get().Arm(m_slot, std::chrono::seconds(delay))) {
        StopTimer();
        return FALSE;
    }
    SetNextCheck(platform::GetCurrentTime() + static_cast<std::time_t>(delay));
    return TRUE;
}

BOOL CMonitorInterface::StopTimer()
{
    core::MonitorScheduler::Get().Disarm(m_slot);
    SetNextCheck(0);
    return TRUE;
}

bool CMonitorInterface::IsStopping()
{
    return platform::WaitForSingleObject(m_stopEvent, 0) == platform::kWaitObject0;
}

BOOL CMonitorInterface::Start()
{
    if (!core::MonitorScheduler::Get().Start(m_slot))
        return FALSE;
    {
        // A change queued before the start keeps the gate until it has been applied.
        std::lock_guard lock(m_pendingLock);
        if (m_pendingGroup < 0)
            platform::SetEvent(m_operationGate);
    }
    // Start reports success even when StartTimer cannot arm.
    StartTimer();
    return TRUE;
}

BOOL CMonitorInterface::Stop()
{
    // Returns FALSE when work is still running after 500 ms; the destructor then waits without
    // limit.
    const bool idle = core::MonitorScheduler::Get().Stop(m_slot, std::chrono::milliseconds(kStopWaitMs));
    SetNextCheck(0);
    return idle ? TRUE : FALSE;
}

void CMonitorInterface::SignalStop()
{
    // A zero wait: asks the slot to stop and returns at once.
    core::MonitorScheduler::Get().Stop(m_slot, std::chrono::milliseconds(0));
    SetNextCheck(0);
}

BOOL CMonitorInterface::IsRunning()
{
    return core::MonitorScheduler::Get().IsStarted(m_slot) ? TRUE : FALSE;
}

void CMonitorInterface::RunWork(unsigned work)
{
    try {
        // The queued change is applied before a check posted in the same batch, so the check sees
        // the changed groups.
        if (work & core::kWorkPending)
            OnPendingOperation();
        if (work & (core::kWorkTimer | core::kWorkCheckNow))
            OnTimerEvent();
    } catch (...) {
        platform::TraceText("Exception in CMonitorInterface::Run");
    }
}

void CMonitorInterface::OnTimerEvent()
{
    try {
        if (m_filterGroup.IsEnabled()) {
            std::vector<ItemOutcome> outcomes;
            ENUM_JOB_STATUS result;
            const auto started = std::chrono::steady_clock::now();
            {
                // The history and response-time scopes cover only the filter group's run and close
                // at the end of this block.
                const std::string monitorName = m_filterGroup.GetProperties()->GetStringValue("Name");
                std::string computer;
                {
                    std::lock_guard lock(m_statusLock);
                    computer = m_computerName;
                }
                core::HistoryMonitorScope scope(monitorName);
                core::ResponseTimeScope samples(computer, monitorName);
                result = m_filterGroup.PerformJob(&outcomes);
            }
            // A stop that arrived during the check discards its result and leaves the timer
            // unarmed.
            if (IsStopping())
                return;
            RecordCheck(result, outcomes);
            core::CountCheck(result);
            {
                std::lock_guard lock(m_statusLock);
                // The duration includes recording the result but not the task group's run.
                m_status.duration =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            }
            core::HistoryMonitorScope scope(m_filterGroup.GetProperties()->GetStringValue("Name"));
            RunTaskGroup(result);
        }
    } catch (...) {
        platform::TraceText("Exception in monitor::OnTimerEvent()");
    }
    // Re-armed from the end of the check, so checks never overlap.
    if (!IsStopping())
        StartTimer();
}

BOOL CMonitorInterface::CheckNow()
{
    // Returns FALSE when the scheduler does not accept the post.
    return core::MonitorScheduler::Get().Post(m_slot, core::kWorkCheckNow) ? TRUE : FALSE;
}

void CMonitorInterface::SetComputerName(const std::string& name)
{
    std::lock_guard lock(m_statusLock);
    m_computerName = name;
}

void CMonitorInterface::SetNextCheck(std::time_t when)
{
    std::lock_guard lock(m_statusLock);
    m_status.nextCheck = when;
}

core::StatusRecord CMonitorInterface::GetStatus()
{
    std::lock_guard lock(m_statusLock);
    return m_status;
}

BOOL CMonitorInterface::GetItemStatus(const std::string& itemName, core::StatusRecord& record)
{
    std::lock_guard lock(m_statusLock);
    auto found = m_itemStatus.find(itemName);
    if (found == m_itemStatus.end())
        return FALSE;
    record = found->second;
    // The item's record carries the monitor's next check, which items do not track themselves.
    record.nextCheck = m_status.nextCheck;
    return TRUE;
}

void CMonitorInterface::RecordCheck(ENUM_JOB_STATUS result, const std::vector<ItemOutcome>& outcomes)
{
    const std::time_t now = platform::GetCurrentTime();
    const std::string message = CombinedMessage(result, outcomes);
    std::string previous;
    bool changed;
    std::string computer;
    std::vector<std::string> known;
    {
        std::lock_guard lock(m_statusLock);
        // Read before RecordResult overwrites it; empty means there was no earlier result.
        previous = core::ResultWord(m_status);
        changed = core::RecordResult(m_status, result, message, now);
        for (const ItemOutcome& outcome : outcomes)
            core::RecordResult(m_itemStatus[outcome.name], outcome.status,
                               Shortened(outcome.message, kMaxStatusMessage), now);
        computer = m_computerName;
        for (const auto& entry : m_itemStatus)
            known.push_back(entry.first);
    }
    // Items renamed or removed since would otherwise keep their last record for ever.
    for (const std::string& name : known) {
        const bool present = std::any_of(outcomes.begin(), outcomes.end(),
                                         [&](const ItemOutcome& outcome) { return outcome.name == name; });
        // An item is dropped only when it is neither in this check's outcomes nor still in the
        // filter group; each erase takes the lock again.
        if (!present && m_filterGroup.GetItemIndex(name) < 0) {
            std::lock_guard lock(m_statusLock);
            m_itemStatus.erase(name);
        }
    }
    // A result change is the monitor's own event; a first result is news only when it is a problem.
    if (!changed || (previous.empty() && result == JOB_STATUS_TRUE))
        return;
    const std::string monitorName = m_filterGroup.GetProperties()->GetStringValue("Name");
    const std::string word = core::ResultWord(GetStatus());
    // History event types: 2 for TRUE, 1 for FALSE, 0 for any other result.
    const short eventType = result == JOB_STATUS_TRUE ? 2 : result == JOB_STATUS_FALSE ? 1 : 0;
    std::string description = "Result " + word;
    if (!previous.empty())
        description += " (was " + previous + ")";
    description += ": " + message;
    iHistory.AddHistoryEvent(
        eventType, computer.empty() ? platform::GetComputerName() : computer, monitorName,
        Shortened(monitorName + "," + core::kResultKeyword + "," + word, kMaxHistoryText),
        Shortened(description, kMaxHistoryText));
}

void CMonitorInterface::RunTaskGroup(ENUM_JOB_STATUS result)
{
    const std::time_t now = platform::GetCurrentTime();
    const core::RunDecision decision = m_alerting.OnCheck(result, now);
    // The alerting state weighs the run policy and maintenance; when it says no, no task group
    // runs.
    if (!decision.run)
        return;
    const std::tm since = platform::ToLocalTime(decision.since);
    char sinceText[32];
    // The buffer holds 32 bytes, and the format yields 19 characters.
    std::strftime(sinceText, sizeof sinceText, "%Y-%m-%d %H:%M:%S", &since);
    core::AlertValues values{m_filterGroup.GetProperties()->GetStringValue("Name"),
                             m_alerting.GetComputerName(),
                             core::JobStatusText(decision.oldResult),
                             core::JobStatusText(result),
                             sinceText,
                             CheckMessage(),
                             decision.recovery ? "true" : "false"};
    // The scope lasts through the task group's run below.
    core::AlertScope scope(values);
    // Any result other than TRUE or FALSE runs the error group.
    CGroupInterface& tasks = result == JOB_STATUS_TRUE    ? m_trueGroup
                             : result == JOB_STATUS_FALSE ? m_falseGroup
                                                          : m_errorGroup;
    std::vector<ItemOutcome> outcomes;
    tasks.PerformJob(&outcomes);
    for (const ItemOutcome& task : outcomes)
        core::CountTaskRun(result, task.status);
}

// The monitor's description. The items' own status texts are not read here: once the check has
// released the filter group, the service may remove an item at any moment.
std::string CMonitorInterface::CheckMessage()
{
    return m_filterGroup.GetProperties()->GetStringValue("Description");
}

BOOL CMonitorInterface::Acknowledge(const std::string& by, const std::string& comment)
{
    // Read before acknowledging, so the history event names the result that was acknowledged.
    const int result = m_alerting.LastResult();
    if (!m_alerting.Acknowledge(by, comment, platform::GetCurrentTime()))
        return FALSE;
    const std::string monitorName = m_filterGroup.GetProperties()->GetStringValue("Name");
    iHistory.AddHistoryEvent(2, m_alerting.GetComputerName(), monitorName, monitorName + ",ACKNOWLEDGED",
                             std::string(core::JobStatusText(result)) + " acknowledged by " + by +
                                 (comment.empty() ? "." : ": " + comment));
    return TRUE;
}

BOOL CMonitorInterface::SetObject(int groupIndex, const std::string& name, CPellionObjectInterface* object)
{
    CGroupInterface* group = GetGroup(groupIndex);
    if (!group)
        return FALSE;
    bool appended = false;
    // A FALSE return means the group could not take the object now; the change is then queued, and
    // the object is handed over with it.
    if (group->SetObject(name, object, &appended)) {
        // A copy into an existing item of that name leaves the handed object unused, so it is
        // destroyed.
        if (!appended)
            DestroyHanded(object);
        TaskGroupChanged(groupIndex);
        return TRUE;
    }
    // If the queue refuses, the object stays with the caller and FALSE is returned.
    if (!QueueChange(PendingKind::Insert, groupIndex, name, object, -1))
        return FALSE;
    // The group's run state hears of the change as soon as it is queued.
    TaskGroupChanged(groupIndex);
    return TRUE;
}

void CMonitorInterface::TaskGroupChanged(int groupIndex)
{
    // A filter group change reaches no run state.
    switch (groupIndex) {
    case kTrueGroup:
        m_alerting.OnGroupChanged(JOB_STATUS_TRUE);
        break;
    case kFalseGroup:
        m_alerting.OnGroupChanged(JOB_STATUS_FALSE);
        break;
    case kErrorGroup:
        m_alerting.OnGroupChanged(JOB_STATUS_ERROR);
        break;
    }
}

BOOL CMonitorInterface::DelObjectAt(int groupIndex, int itemIndex)
{
    CGroupInterface* group = GetGroup(groupIndex);
    if (!group)
        return FALSE;
    if (group->DelObjectAt(itemIndex))
        return TRUE;
    // Queued the same way as an insertion; the removal happens when the monitor's work runs.
    return QueueChange(PendingKind::Remove, groupIndex, {}, nullptr, itemIndex);
}

BOOL CMonitorInterface::QueueChange(PendingKind kind, int groupIndex, const std::string& name,
                                    CPellionObjectInterface* object, int itemIndex)
{
    {
        std::lock_guard lock(m_pendingLock);
        // While an earlier change is queued the gate stays reset, so only one change is held at a
        // time; the wait happens under m_pendingLock, so concurrent callers line up behind it.
        if (platform::WaitForSingleObject(m_operationGate, kGateWaitMs) != platform::kWaitObject0)
            return FALSE;
        m_pendingKind = kind;
        m_pendingGroup = groupIndex;
        m_properties.SetBoolProperty("Pending", 1);
        platform::ResetEvent(m_operationGate);
        m_pendingName = name;
        m_pendingObject = object;
        m_pendingItem = itemIndex;
        // The caller releases the item's plug-in as soon as we return; keep it loaded until the
        // queued removal has destroyed the item with the plug-in's own code.
        CPellionObjectInterface* item = nullptr;
        if (kind == PendingKind::Remove && GetGroup(groupIndex)->GetItemAt(itemIndex, item)) {
            std::string dll = HeldPluginLibrary(item);
            if (!dll.empty()) {
                platform::LibraryHandle module = nullptr;
                m_pendingLibrary =
                    CPluginReference::Load(item->GetProperties()->GetLongValue("Type"), dll, module);
            }
        }
    }
    // Posted after the lock is released, since OnPendingOperation takes the same lock.
    core::MonitorScheduler::Get().Post(m_slot, core::kWorkPending);
    std::string monitorName = m_filterGroup.GetProperties()->GetStringValue("Name");
    iHistory.AddHistoryEvent(1, monitorName, monitorName, monitorName + ",PENDING OPERATION",
                             "Operation would block - scheduling as pending operation.");
    return TRUE;
}

void CMonitorInterface::OnPendingOperation()
{
    PendingKind kind;
    int groupIndex;
    std::string name;
    CPellionObjectInterface* object;
    int itemIndex;
    CPluginReference library;
    {
        std::lock_guard lock(m_pendingLock);
        kind = m_pendingKind;
        groupIndex = m_pendingGroup;
        name = m_pendingName;
        object = m_pendingObject;
        itemIndex = m_pendingItem;
        // The plug-in reference moves out here, so it can be released below after the removal.
        library = std::move(m_pendingLibrary);
    }
    // Applied outside the lock, since the group's calls may run plug-in code.
    CGroupInterface* group = GetGroup(groupIndex);
    if (kind == PendingKind::Remove) {
        if (group)
            group->DelObjectAt(itemIndex);
    } else {
        ApplyQueuedInsertion(group, name, object);
    }
    // Released only after the removed item has been destroyed.
    library.Reset();
    {
        std::lock_guard lock(m_pendingLock);
        m_pendingObject = nullptr;
        m_pendingItem = -1;
        m_pendingName.clear();
        m_pendingKind = PendingKind::Insert;
        m_pendingGroup = -1;
        m_properties.SetBoolProperty("Pending", 0);
    }
    // The gate opens only after the fields are cleared, so a waiting QueueChange stores its change
    // into a cleared state.
    platform::SetEvent(m_operationGate);
    core::NoteConfigurationChange();
}

BOOL CMonitorInterface::SaveSettings(const std::string& prefix)
{
    m_properties.SetSection(core::kMonitorsSection);
    m_properties.SaveSettings(prefix);
    // Each group's keys use the monitor's prefix plus the group's suffix.
    for (int index = kFilterGroup; index <= kErrorGroup; ++index)
        GetGroup(index)->SaveSettings(prefix + core::kGroupSuffixes[index]);
    m_alerting.Save(prefix);
    return TRUE;
}

BOOL CMonitorInterface::LoadSettings(const std::string& prefix)
{
    m_properties.SetSection(core::kMonitorsSection);
    if (!m_properties.LoadSettings(prefix))
        return FALSE;
    for (int index = kFilterGroup; index <= kErrorGroup; ++index) {
        // The first group that fails to load stops the load, and the alerting settings are then
        // not read.
        if (!GetGroup(index)->LoadSettings(prefix + core::kGroupSuffixes[index]))
            return FALSE;
    }
    m_alerting.Load(prefix);
    return TRUE;
}
