#pragma once

// ComPellionGroup: one monitor of a computer. It carries a detached copy of the monitor's filter
// group bag (name, description, operator, switches), its timer value and schedule flag, and lists
// the installed monitor and task plug-ins for the page's choice lists.

#include "automation/Dispatch.h"
#include "foundation/Properties.h"
#include "service/PluginCatalogue.h"

class CMonitorInterface;

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace scripting {

class ComPellionGroup : public automation::DispatchImpl<ComPellionGroup>
{
public:
    static const automation::MemberTable kMembers;

    // Key: group "\r\n" computer "\r\n" selector (empty: a new monitor; "NR\r\n" + index or
    // "ST\r\n" + name; digits alone also select by index).
    automation::HRESULT FinalConstruct();

    automation::HRESULT Commit();
    automation::HRESULT GetFirstDLL(automation::Variant* file, automation::Variant* type,
                                    automation::Variant* version, automation::Variant* name);
    automation::HRESULT GetNextDll(automation::Variant* file, automation::Variant* type,
                                   automation::Variant* version, automation::Variant* name);
    automation::HRESULT get_bExitOnTrue(int32_t* value);
    automation::HRESULT put_bExitOnTrue(int32_t value);
    automation::HRESULT get_Operator(automation::BSTR* value);
    automation::HRESULT put_Operator(const std::string& value);
    automation::HRESULT get_bEnabled(int32_t* value);
    automation::HRESULT put_bEnabled(int32_t value);
    automation::HRESULT get_Name(automation::BSTR* value);
    automation::HRESULT put_Name(const std::string& value);
    automation::HRESULT get_Description(automation::BSTR* value);
    automation::HRESULT put_Description(const std::string& value);
    automation::HRESULT get_count(int32_t* count);
    automation::HRESULT GetItem(const automation::Variant& index, automation::IDispatch** result);
    automation::HRESULT NewItem(automation::IDispatch** result);
    automation::HRESULT NewTaskGroup(const std::string& forWhat, automation::IDispatch** result);
    automation::HRESULT GetTaskGroup(const std::string& forWhat, automation::IDispatch** result);
    automation::HRESULT get_TimerValue(int32_t* value);
    automation::HRESULT put_TimerValue(int32_t value);
    automation::HRESULT GetFirstTaskDll(automation::Variant* file, automation::Variant* type,
                                        automation::Variant* version, automation::Variant* name);
    automation::HRESULT GetNextTaskDll(automation::Variant* file, automation::Variant* type,
                                       automation::Variant* version, automation::Variant* name);
    automation::HRESULT Remove();
    automation::HRESULT get_bIsScheduled(int32_t* value);
    automation::HRESULT put_bIsScheduled(int32_t value);
    automation::HRESULT get_DayOfWeek(int32_t* value);
    automation::HRESULT get_Hour(int32_t* value);
    automation::HRESULT get_Minute(int32_t* value);
    automation::HRESULT get_bPendingOperation(int32_t* value);
    automation::HRESULT put_bPendingOperation(int32_t value);
    // The running monitor's status record (live, not the detached copy).
    automation::HRESULT get_LastResult(automation::Variant* value);
    automation::HRESULT get_LastCheckTime(automation::Variant* value);
    automation::HRESULT get_LastMessage(automation::Variant* value);
    automation::HRESULT get_StateSince(automation::Variant* value);
    automation::HRESULT get_NextCheckTime(automation::Variant* value);
    automation::HRESULT get_ResultCount(automation::Variant* value);
    // Asks the running monitor to check at once; fails when the monitor is not running.
    automation::HRESULT CheckNow();

    // Alerting, on the live monitor (a new one once committed).
    automation::HRESULT Acknowledge(const std::string& comment);
    automation::HRESULT get_AckBy(automation::BSTR* value);
    automation::HRESULT get_AckTime(automation::BSTR* value);
    automation::HRESULT get_AckComment(automation::BSTR* value);
    automation::HRESULT get_InMaintenance(int32_t* value);
    automation::HRESULT get_Maintenance(automation::BSTR* value);
    automation::HRESULT put_Maintenance(const std::string& value);
    automation::HRESULT GetRunMode(const std::string& forWhat, automation::BSTR* mode);
    automation::HRESULT GetRepeatMinutes(const std::string& forWhat, int32_t* minutes);
    automation::HRESULT SetRunPolicy(const std::string& forWhat, const std::string& mode,
                                     int32_t repeatMinutes);

private:
    enum class Step
    {
        First,
        Next,
    };
    automation::HRESULT Enumerate(const char* folder, Step step, automation::Variant* file,
                                  automation::Variant* type, automation::Variant* version,
                                  automation::Variant* name);
    // group "\r\n" computer "\r\n" monitor: the front of every item and task-group key.
    std::string MonitorKey() const;
    automation::HRESULT CreateTaskGroup(const std::string& key, automation::IDispatch** result);
    automation::HRESULT Status(int field, automation::Variant* value);
    // Runs `use` on the live monitor; FALSE when it is not in the tree.
    bool UseLive(const std::function<void(CMonitorInterface&)>& use);
    // A look that changes nothing stored.
    bool ReadLive(const std::function<void(CMonitorInterface&)>& read);

    CProperties m_bag;
    std::atomic<LONG> m_timerValue{10};
    std::atomic<LONG> m_scheduled{0};
    // The monitor's own Pending flag as loaded; written back by Commit only when the page set it.
    std::atomic<LONG> m_pending{0};
    std::atomic<bool> m_pendingWritten{false};
    std::mutex m_catalogueLock;
    CPluginCatalogue m_catalogue;
    // Set by FinalConstruct only.
    bool m_new = false;
    std::string m_group;
    std::string m_computer;
    std::string m_monitorAtLoad;
};

} // namespace scripting
