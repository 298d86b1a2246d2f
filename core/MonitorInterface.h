#pragma once

#include "core/CoreApi.h"
#include "core/GroupInterface.h"
#include "core/MonitorAlerting.h"
#include "core/MonitorScheduler.h"
#include "core/MonitorStatus.h"
#include "core/PluginReference.h"
#include "foundation/Properties.h"
#include "platform/Handle.h"
#include "platform/Types.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// One scheduled check of one computer: a filter group whose result picks one of three task groups
// (True, False, Error), run whenever the monitor's timer event comes due.
//
// Threads: the monitor has no thread of its own. Its work (timer events, checks asked for, queued
// changes) runs on the pool of the process's MonitorScheduler, one piece at a time: the scheduler
// never runs two pieces of one monitor at once, so the monitor behaves as if it had its own thread
// ("the monitor's thread" below means whichever worker runs its work). The service's threads call
// SetObject, DelObjectAt, loads, saves and Start/Stop. A change that a busy group refuses is queued
// (one at a time, admitted by the operation gate) and applied as the monitor's next work, after
// the running check; m_pendingLock guards the queued change's fields. The status records are
// written by the monitor's work and read by any thread under m_statusLock.
// Stop takes the monitor out of the scheduler; a running check stops before its next attempt, no
// task group runs for it, and Stop waits up to 500 ms for it (the destructor without limit).
class PELLION_CORE_API CMonitorInterface : private core::ScheduledTarget
{
public:
    // Group indices callers pass to SetObject and DelObjectAt.
    static constexpr int kFilterGroup = 0;
    static constexpr int kTrueGroup = 1;
    static constexpr int kFalseGroup = 2;
    static constexpr int kErrorGroup = 3;

    CMonitorInterface();
    explicit CMonitorInterface(const std::string& name);
    CMonitorInterface(const CMonitorInterface& other);
    virtual ~CMonitorInterface();
    CMonitorInterface& operator=(const CMonitorInterface& other);

    // Puts the monitor into the scheduler and arms its timer. FALSE when it is started already or
    // the work of its last run still goes on.
    BOOL Start();
    // TRUE when no work of the monitor runs within 500 ms; otherwise FALSE, and the check under
    // way ends at its next attempt (GetThreadHandle is signalled then).
    BOOL Stop();
    // Stop without waiting: for telling many monitors to stop at once.
    void SignalStop();
    BOOL IsRunning();
    // Signalled while the monitor is stopped and none of its work runs; never null.
    platform::Handle GetThreadHandle() const { return m_idleEvent; }
    const std::string& GetName() const { return m_name; }

    virtual std::string ToString();

    // Arms the next timer event; FALSE when the timer component gives no handle.
    BOOL StartTimer();
    BOOL StopTimer();
    void OnTimerEvent();
    // Seconds until the next check if the timer were armed now: TimerValue, or for a scheduled
    // monitor the time to the next weekly occurrence of its weekday, hour and minute (local time).
    DWORD GetNextDelay();

    // Tried at once; when the group refuses, queued for the monitor's thread (TRUE, Pending 1, a
    // warning in the history). FALSE for a group index outside 0..3 or while another change waits.
    // On TRUE the monitor owns the object and the plug-in reference its DllName stands for, whether
    // it was appended, copied into an item of that name (then destroyed) or queued; on FALSE the
    // caller keeps both. A caller cannot tell a replacement from an append beforehand: a queued
    // removal may take the item away in between.
    BOOL SetObject(int groupIndex, const std::string& name, CPellionObjectInterface* object);
    BOOL DelObjectAt(int groupIndex, int itemIndex);

    // When the task groups run, maintenance windows and the acknowledgement (see MonitorAlerting.h).
    core::CMonitorAlerting& GetAlerting() { return m_alerting; }
    // Stops the repeats of the current FALSE or ERROR result until it changes, with a history
    // event; FALSE for any other result.
    BOOL Acknowledge(const std::string& by, const std::string& comment);

    // The group of an index 0..3, or null.
    CGroupInterface* GetGroup(int groupIndex);
    CProperties* GetProperties() { return &m_properties; }

    BOOL LoadSettings(const std::string& prefix);
    BOOL SaveSettings(const std::string& prefix);

    // The last check's result, time and message, since when it holds and when the next is due.
    core::StatusRecord GetStatus();
    // The same for one filter item, by name; FALSE when no check has evaluated an item of that name.
    BOOL GetItemStatus(const std::string& itemName, core::StatusRecord& record);
    // Runs a check on the monitor's thread as soon as it is free, instead of waiting for the timer
    // (the interval then runs from that check). FALSE when the thread does not run.
    BOOL CheckNow();
    // The computer the monitor's own history events name (the local computer's name until set).
    void SetComputerName(const std::string& name);

protected:
    void OnPendingOperation();

private:
    void RunWork(unsigned work) override;
    void DefineProperties();
    bool IsStopping();
    void RunTaskGroup(ENUM_JOB_STATUS result);
    void TaskGroupChanged(int groupIndex);
    std::string CheckMessage();
    enum class PendingKind
    {
        Insert,
        Remove
    };
    BOOL QueueChange(PendingKind kind, int groupIndex, const std::string& name,
                     CPellionObjectInterface* object, int itemIndex);
    void RecordCheck(ENUM_JOB_STATUS result, const std::vector<ItemOutcome>& outcomes);
    void SetNextCheck(std::time_t when);

    CGroupInterface m_errorGroup;
    CGroupInterface m_trueGroup;
    CGroupInterface m_falseGroup;
    CGroupInterface m_filterGroup;
    CProperties m_properties;
    core::CMonitorAlerting m_alerting;
    std::string m_name;
    platform::Handle m_operationGate;
    platform::Handle m_stopEvent; // signalled while a stop waits for a check; the groups poll it
    platform::Handle m_idleEvent;
    core::ScheduleSlot m_slot;

    std::mutex m_pendingLock;
    PendingKind m_pendingKind = PendingKind::Insert;
    int m_pendingGroup = -1;
    std::string m_pendingName;
    CPellionObjectInterface* m_pendingObject = nullptr;
    int m_pendingItem = -1;
    CPluginReference m_pendingLibrary; // kept loaded until a queued removal has destroyed its item

    std::mutex m_statusLock;
    core::StatusRecord m_status;
    std::map<std::string, core::StatusRecord> m_itemStatus;
    std::string m_computerName;
};
