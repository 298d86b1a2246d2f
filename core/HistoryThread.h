#pragma once

#include "core/ComponentAbi.h"
#include "core/CoreApi.h"
#include "platform/CriticalSection.h"
#include "platform/Library.h"
#include "platform/Types.h"

#include <string>

// Binding to the history component, "./History/PellionHistory.dll" relative to the current folder.
// An operation whose entry point is not bound does nothing and returns FALSE (or leaves its out
// value as documented), so a missing component never stops a monitor or a task.
class PELLION_CORE_API IHistoryThread
{
public:
    IHistoryThread() = default;
    virtual ~IHistoryThread();
    IHistoryThread(const IHistoryThread&) = delete;
    IHistoryThread& operator=(const IHistoryThread&) = delete;

    // FALSE when already loaded, when the library does not load, or when an export is missing
    // (the library is then unloaded and nothing stays bound).
    BOOL Init();

    BOOL Startup();
    BOOL Terminate();
    BOOL IsRunning();
    // Event types: 0 error, 1 warning, 2 information.
    void AddHistoryEvent(short eventType, const std::string& computer, const std::string& source,
                         const std::string& keywords, const std::string& description);
    BOOL SetEnableHistory(BOOL enable);
    BOOL IsEnabledHistory();
    BOOL SetHistoryDSN(const std::string& connectionString);
    void GetHistoryDSN(std::string& connectionString); // untouched when unbound
    void GetLatestEvents(std::string& text);           // empty when unbound
    BOOL DoDataBaseConnection();
    BOOL DoExecuteHistoryQuery(const std::string& query, std::string& result);

private:
    struct EntryPoints
    {
        PfnHistoryStartup startup = nullptr;
        PfnHistoryTerminate terminate = nullptr;
        PfnHistoryIsRunning isRunning = nullptr;
        PfnHistoryAddHistoryEvent addHistoryEvent = nullptr;
        PfnHistorySetEnableHistory setEnableHistory = nullptr;
        PfnHistoryIsEnabledHistory isEnabledHistory = nullptr;
        PfnHistorySetHistoryDSN setHistoryDSN = nullptr;
        PfnHistoryGetHistoryDSN getHistoryDSN = nullptr;
        PfnHistoryGetLatestEvents getLatestEvents = nullptr;
        PfnHistoryDoDataBaseConnection doDataBaseConnection = nullptr;
        PfnHistoryDoExecuteHistoryQuery doExecuteHistoryQuery = nullptr;
    };

    platform::CriticalSection m_lock; // guards the module and the entry points during Init
    platform::LibraryHandle m_module = nullptr;
    EntryPoints m_entry;
};

PELLION_CORE_API extern IHistoryThread iHistory;

// Held for the duration of every call into the history component's AddHistoryEvent.
PELLION_CORE_API extern platform::CriticalSection g_csDatabaseAccess;

namespace core {

// Second keyword of the event a monitor writes when its result changes.
inline constexpr const char* kResultKeyword = "RESULT";

// While one lives on a thread, the history events written on that thread (by the filter items and
// tasks of a check) carry the monitor's name as their first keyword, so the history can be
// searched by monitor. Events whose keywords already begin with the name are left as they are.
class PELLION_CORE_API HistoryMonitorScope
{
public:
    explicit HistoryMonitorScope(const std::string& monitorName);
    ~HistoryMonitorScope();
    HistoryMonitorScope(const HistoryMonitorScope&) = delete;
    HistoryMonitorScope& operator=(const HistoryMonitorScope&) = delete;

private:
    std::string m_previous;
};

} // namespace core
