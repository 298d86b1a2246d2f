#pragma once

#include "core/CoreApi.h"
#include "core/GroupInterface.h"
#include "core/MonitorAlerting.h"
#include "foundation/Properties.h"
#include "foundation/WorkerThread.h"
#include "platform/Handle.h"
#include "platform/Types.h"

#include <mutex>
#include <string>

// One scheduled check of one computer: a filter group whose result picks one of three task groups
// (True, False, Error), run on the monitor's own worker thread whenever its timer event fires.
//
// Threads: the monitor's thread runs Run, OnTimerEvent, OnPendingOperation, the timer re-arming and
// every evaluation, and alone changes the timer handle and its handler list while it runs. The
// service's threads call SetObject, DelObjectAt, loads, saves and Start/Stop. A change that a busy
// group refuses is queued (one at a time, admitted by the operation gate) and applied on the
// monitor's thread after the running check; m_pendingLock guards the queued change's fields.
// Stop ends the wait loop; a running check stops before its next attempt and no task group runs.
class PELLION_CORE_API CMonitorInterface : public CWorkerThread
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
    ~CMonitorInterface() override;
    CMonitorInterface& operator=(const CMonitorInterface& other);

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

protected:
    void Run() override;
    void OnPendingOperation();

private:
    void DefineProperties();
    bool IsStopping();
    void RunTaskGroup(ENUM_JOB_STATUS result);
    void TaskGroupChanged(int groupIndex);
    std::string CheckMessage();
    BOOL QueueChange(int kind, int groupIndex, const std::string& name, CPellionObjectInterface* object,
                     int itemIndex);

    CGroupInterface m_errorGroup;
    CGroupInterface m_trueGroup;
    CGroupInterface m_falseGroup;
    CGroupInterface m_filterGroup;
    CProperties m_properties;
    core::CMonitorAlerting m_alerting;
    platform::Handle m_timer = platform::kInvalidHandleValue;
    platform::Handle m_operationGate;
    platform::Handle m_pendingEvent;

    std::mutex m_pendingLock;
    int m_pendingKind = 0;  // 1 removal, 0 insertion
    int m_pendingGroup = -1;
    std::string m_pendingName;
    CPellionObjectInterface* m_pendingObject = nullptr;
    int m_pendingItem = -1;
    std::string m_pendingLibrary;  // kept loaded until a queued removal has destroyed its item
};
