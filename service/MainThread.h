#pragma once

// CMainThread: the one owner of the service's configuration: the ordered list of logical groups
// (computers and monitors below them), the user accounts, the installation folder and the database
// service settings. The console's scripting objects change the configuration by calling the
// operations below directly, from whatever console worker thread runs their page.
//
// Threads: every tree operation holds the tree lock for its whole run (lock order: tree lock, then
// a logical group's lock); the account operations hold the account store's own lock and never the
// tree lock. Monitor threads never take the tree lock; a monitor is stopped, and its thread waited
// for, before a tree operation changes its groups' timer or destroys it. Loading runs on the
// service's main thread at start-up. Once StartSaving was called, every change is written soon
// after on the settings saver's thread: the tree is copied into the file's image under the tree
// lock, without stopping any monitor, and written to disk outside it; m_saveLock keeps two saves
// apart. That copy takes the tree lock one logical group at a time and lets any thread waiting for
// the lock in between, so a page never waits for more than one group's copy; a change copies each
// group it reaches first, so the save still holds the tree as it stood when the save began. The
// stop-time save runs on the main thread after the saver has stopped, and stops every monitor
// first. The worker thread of the base class only waits for its stop event.
//
// Results follow the system's convention: 1 success, 0 failure; counts and indices -1 for a path
// that does not exist. An exception raised inside an operation is caught there and turned into the
// operation's failure result.

#include "core/ObjectInterface.h"
#include "foundation/Properties.h"
#include "foundation/WorkerThread.h"
#include "platform/CriticalSection.h"
#include "platform/Profile.h"
#include "platform/Types.h"
#include "service/AccountStore.h"
#include "service/ApiToken.h"
#include "service/LogicalGroup.h"
#include "service/ServiceAuthorization.h"
#include "service/ServiceFiles.h"
#include "service/ServiceSettings.h"
#include "service/SettingsSaver.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CGroupInterface;
class CMonitorInterface;

// The syslog receiver's three entry points: all bound or all null.
struct SysLogReceiverEntries
{
    int (*Startup)() = nullptr;
    int (*Terminate)() = nullptr;
    int (*IsRunning)() = nullptr;
};

class CMainThread : public CWorkerThread
{
public:
    // Settings files beside the running program.
    CMainThread();
    // Settings files of another installation folder (which is also the installation folder used
    // when the configuration file names none).
    explicit CMainThread(service::ServiceFiles files);
    ~CMainThread() override;

    SysLogReceiverEntries& GetSysLogReceiver() { return m_sysLogReceiver; }
    std::string GetApplicationPath() const;
    // The console's authorization object; owned here, handed to the console at start-up.
    IAuthorizationObj* GetAuthorizationObject() { return m_authorization.get(); }
    const service::ServiceFiles& GetServiceFiles() const { return m_files; }

    // Logical groups.
    LONG GetLogicalGroupCount();
    BOOL IsLogicalGroup(const std::string& group);
    BOOL GetLogicalGroupProperties(const std::string& group, CProperties& properties);
    BOOL GetLogicalGroupProperties(LONG index, CProperties& properties);
    // Number of computers; 0 also when the group does not exist.
    LONG GetLogicalGroupSize(const std::string& group);
    // Updates the group named `group` (keeping or changing its name) or appends a new one;
    // 0 when the bag's Name belongs to another group.
    BOOL SetLogicalGroup(const std::string& group, const CProperties& properties);
    BOOL DelLogicalGroup(const std::string& group);

    // Computers.
    LONG GetComputerIndex(const std::string& group, const std::string& computer);
    BOOL GetComputerProperties(const std::string& group, LONG index, CProperties& properties);
    // By name in one hold of the tree lock: an index looked up first may name another computer by
    // the time it is used, once a change elsewhere has moved the group's computers.
    BOOL GetComputerProperties(const std::string& group, const std::string& computer,
                               CProperties& properties);
    BOOL SetComputerProperties(const std::string& group, const std::string& computer,
                               const CProperties& properties);
    // Number of monitors, -1 when missing.
    LONG GetComputerSize(const std::string& group, const std::string& computer);
    BOOL DelComputer(const std::string& group, const std::string& computer);

    // Monitors, by the name of their filter group or by index.
    BOOL IsMonitorScheduled(const std::string& group, const std::string& computer,
                            const std::string& monitor);
    BOOL IsMonitorScheduled(const std::string& group, const std::string& computer, LONG index);
    LONG GetMonitorTimer(const std::string& group, const std::string& computer, const std::string& monitor);
    LONG GetMonitorTimer(const std::string& group, const std::string& computer, LONG index);
    BOOL GetFilterGroup(const std::string& group, const std::string& computer, const std::string& monitor,
                        CProperties& properties);
    BOOL GetFilterGroup(const std::string& group, const std::string& computer, LONG index,
                        CProperties& properties);
    // Updates the monitor or, with an empty monitor name, appends a new one; then starts or stops it
    // according to the bag's Enabled.
    BOOL SetFilterGroup(const std::string& group, const std::string& computer, const std::string& monitor,
                        const CProperties& properties, LONG timerValue, BOOL scheduled);
    // The monitor's own Pending flag (1 while a change waits for its thread), -1 when missing.
    LONG GetMonitorPending(const std::string& group, const std::string& computer, const std::string& monitor);
    BOOL SetMonitorPending(const std::string& group, const std::string& computer, const std::string& monitor,
                           BOOL pending);
    // Monitors of every computer whose filter group is enabled, counted in one pass.
    LONG GetEnabledMonitorCount();
    // Number of filter items, -1 when missing.
    LONG GetFilterGroupSize(const std::string& group, const std::string& computer,
                            const std::string& monitor);
    // 1 whenever the group and the computer exist, whether or not the monitor did.
    BOOL DelFilterGroup(const std::string& group, const std::string& computer, const std::string& monitor);

    // Filter items.
    BOOL GetFilterItem(const std::string& group, const std::string& computer, const std::string& monitor,
                       const std::string& item, CProperties& properties);
    BOOL GetFilterItem(const std::string& group, const std::string& computer, const std::string& monitor,
                       LONG index, CProperties& properties);
    // Runs `use` on the live filter-item object under the tree lock, so the object cannot be
    // destroyed meanwhile. 0 when there is no such item.
    BOOL UseFilterItemObject(const std::string& group, const std::string& computer,
                             const std::string& monitor, const std::string& item,
                             const std::function<void(CPellionObjectInterface&)>& use);
    // Shuts the live item down (UnInit) before a page removes it. 0 when there is no such item.
    BOOL UnInitFilterItem(const std::string& group, const std::string& computer, const std::string& monitor,
                          const std::string& item);
    // With an empty item name appends the object; with the name of an item that exists the item
    // takes a copy of it. A group busy with a check queues the change on the monitor's thread. On 1
    // the tree owns the object and its plug-in reference (a copied one is destroyed); on 0 the
    // caller keeps both.
    BOOL SetFilterItem(const std::string& group, const std::string& computer, const std::string& monitor,
                       const std::string& item, CPellionObjectInterface* object);
    BOOL DelFilterItem(const std::string& group, const std::string& computer, const std::string& monitor,
                       const std::string& item);

    // Task groups, selected by forWhat: exactly "OnTrue", "OnFalse" or "OnError".
    BOOL GetTaskGroup(const std::string& group, const std::string& computer, const std::string& monitor,
                      const std::string& forWhat, CProperties& properties);
    LONG GetTaskGroupSize(const std::string& group, const std::string& computer, const std::string& monitor,
                          const std::string& forWhat);
    BOOL SetTaskGroup(const std::string& group, const std::string& computer, const std::string& monitor,
                      const std::string& forWhat, const CProperties& properties);
    BOOL GetTaskItem(const std::string& group, const std::string& computer, const std::string& monitor,
                     const std::string& forWhat, LONG index, CProperties& properties);
    BOOL GetTaskItem(const std::string& group, const std::string& computer, const std::string& monitor,
                     const std::string& forWhat, const std::string& task, CProperties& properties);
    // As SetFilterItem, on the task group (appends only under a new name; replaces by name).
    BOOL SetTaskItem(const std::string& group, const std::string& computer, const std::string& monitor,
                     const std::string& forWhat, const std::string& task, CPellionObjectInterface* object);
    // Removes the task directly; 0 when there is none or the group stays busy.
    BOOL DelTaskItem(const std::string& group, const std::string& computer, const std::string& monitor,
                     const std::string& forWhat, const std::string& task);

    // Runs `use` on the live monitor, computer or logical group under the tree lock (alerting
    // settings, acknowledgements, maintenance windows). 0 when there is no such object.
    BOOL UseMonitor(const std::string& group, const std::string& computer, const std::string& monitor,
                    const std::function<void(CMonitorInterface&)>& use);
    BOOL UseComputer(const std::string& group, const std::string& computer,
                     const std::function<void(CComputer&)>& use);
    BOOL UseLogicalGroup(const std::string& group, const std::function<void(CLogicalGroup&)>& use);
    // Reads without counting as a change (no save follows): every monitor in tree order with its
    // group and computer, or one monitor, under the tree lock.
    void VisitMonitors(const std::function<void(CLogicalGroup&, CComputer&, CMonitorEntry&)>& visit);
    BOOL ReadMonitorEntry(const std::string& group, const std::string& computer, const std::string& monitor,
                          const std::function<void(CMonitorEntry&)>& read);
    // The same for a look that changes nothing stored (status, acknowledgement, windows read back):
    // it does not make the configuration be saved.
    BOOL ReadMonitor(const std::string& group, const std::string& computer, const std::string& monitor,
                     const std::function<void(CMonitorInterface&)>& read);
    BOOL ReadComputer(const std::string& group, const std::string& computer,
                      const std::function<void(CComputer&)>& read);
    BOOL ReadLogicalGroup(const std::string& group, const std::function<void(CLogicalGroup&)>& read);

    // Accounts (the account store's lock, never the tree lock).
    LONG GetUserCount() { return m_accounts.GetUserCount(); }
    BOOL GetUser(LONG index, CAccountRecord& record) { return m_accounts.GetUser(index, record); }
    BOOL GetUser(const std::string& login, CAccountRecord& record)
    {
        return m_accounts.GetUser(login, record);
    }
    BOOL SetUser(const CAccountRecord& record)
    {
        return Changed(service::kAccountsPart, m_accounts.SetUser(record));
    }
    BOOL DelUser(const std::string& login)
    {
        // A removed account's API tokens go with it, so a new account of that name cannot inherit them.
        m_apiTokens.RemoveAccount(login);
        return Changed(service::kAccountsPart, m_accounts.DelUser(login));
    }
    service::ApiTokenStore& GetApiTokens() { return m_apiTokens; }
    BOOL UserExists(const std::string& login) { return m_accounts.UserExists(login); }
    BOOL Authorize(const std::string& login, const std::string& password, LONG& rights)
    {
        return m_accounts.Authorize(login, password, rights);
    }
    BOOL LoadAccounts() { return m_accounts.LoadAccounts(); }
    BOOL SaveAccounts() { return m_accounts.SaveAccounts(); }

    // Start-up: accounts, database service settings, installation folder, logical groups (every
    // enabled monitor starts as it loads). 1 when the configuration file named the folder.
    BOOL LoadSettings();
    // Shut-down: stops the saver, then writes accounts, database service settings and logical
    // groups (every monitor is told to stop). 0 when a file could not be written (reported as a
    // failed save is).
    BOOL SaveSettings();
    // From now on every change of the tree, the accounts or the database service settings is
    // written soon after, on the saver's thread.
    BOOL StartSaving();
    // Why the last save failed ("PellionProService.ini: No space left on device"); empty when it
    // succeeded.
    std::string GetSaveFailure() const { return m_saver->GetFailure(); }
    // Appends the groups of the configuration file's [Monitors] section.
    BOOL LoadLogicalGroups();
    // Stops every monitor (all told at once, then each waited for), then rebuilds the [Monitors]
    // section from the tree. 0 when the file could not be written.
    BOOL SaveLogicalGroups();
    BOOL LoadServiceSettings();
    BOOL SaveServiceSettings();

private:
    // Finds group, computer and monitor (by name or, with an empty name and index >= 0, by index)
    // under the tree lock; null members for the levels that are missing.
    CLogicalGroup* FindGroup(const std::string& group);
    CComputer* FindComputer(const std::string& group, const std::string& computer);
    CMonitorEntry* FindMonitor(const std::string& group, const std::string& computer,
                               const std::string& monitor);
    CMonitorEntry* FindMonitor(const std::string& group, const std::string& computer, LONG index);
    CGroupInterface* FindTaskGroup(const std::string& group, const std::string& computer,
                                   const std::string& monitor, const std::string& forWhat);

    // Runs an operation under the tree lock; an exception yields the failure result.
    template <class Result, class Operation> Result Locked(Result failure, Operation operation);
    // A successful change is saved soon after.
    BOOL Changed(unsigned parts, BOOL result)
    {
        if (result)
            m_saver->NoteChange(parts);
        return result;
    }
    // Runs a change of the tree under the tree lock (every group it finds is copied first by a
    // save under way) and has it saved soon after.
    template <class Operation> BOOL Change(Operation operation);
    // Marks what runs meanwhile under the tree lock as a change.
    class ChangeScope
    {
    public:
        explicit ChangeScope(bool& changing) : m_changing(changing), m_outer(std::exchange(changing, true)) {}
        ~ChangeScope() { m_changing = m_outer; }
        ChangeScope(const ChangeScope&) = delete;
        ChangeScope& operator=(const ChangeScope&) = delete;

    private:
        bool& m_changing;
        const bool m_outer;
    };

    // A save's copy of the [Monitors] section, one key list per logical group, taken from the
    // groups as they were when it began. Tree lock.
    struct TreeCopy
    {
        std::vector<CLogicalGroup*> groups; // null once copied
        std::vector<platform::ProfileKeyList> keys;
        std::size_t groupBytes = 0; // room to reserve per group
        bool failed = false;
    };
    void BeginCopy(TreeCopy& copy);
    void CopyGroup(TreeCopy& copy, std::size_t index);
    // Before a change reaches the group: a save under way copies it first, if it has not yet.
    void KeepForSave(CLogicalGroup* group);
    // The whole tree in one hold of the tree lock (the stop-time save), or group by group.
    BOOL CopyStoppedTree(TreeCopy& copy);
    BOOL CopyRunningTree(TreeCopy& copy);
    // Waits until every thread that was waiting for the tree lock has had it.
    void LetWaitersIn();

    enum class MonitorsAtSave
    {
        KeepRunning,
        Stop,
    };
    // Writes the parts asked for (service::SettingsPart bits); called with m_saveLock held.
    service::SaveOutcome SaveParts(unsigned parts, MonitorsAtSave monitors);
    // The tree into the configuration file's image under the tree lock, the image to disk outside.
    bool WriteLogicalGroups(MonitorsAtSave monitors, std::string& reason);
    // Database service settings or accounts changed since the last save without passing through
    // the operations above.
    unsigned PollChanges();
    // The accounts as they would be written, for telling whether they changed.
    std::string DescribeAccounts();

    // Points this module's and the core's settings files at the configuration file.
    void SelectConfigurationFile();
    // Runs `action` on every monitor entry of the tree. Call with the tree lock held.
    template <class Action> void ForEachMonitor(Action action);

    SysLogReceiverEntries m_sysLogReceiver;
    service::ServiceFiles m_files;
    mutable std::mutex m_pathLock;
    std::string m_applicationPath;

    service::AccountStore m_accounts;
    std::unique_ptr<CServiceAuthorization> m_authorization;
    service::ApiTokenStore m_apiTokens;
    service::ServiceSettings m_serviceSettings;

    platform::CriticalSection m_treeLock;
    std::atomic<int> m_treeWaiters{0}; // threads waiting for the tree lock
    std::vector<std::unique_ptr<CLogicalGroup>> m_groups;
    TreeCopy* m_treeCopy = nullptr; // the background save's copy while it is taken; tree lock
    bool m_changing = false;        // a change runs; tree lock

    std::mutex m_saveLock;
    std::string m_savedServiceSettings; // what the last save wrote, as ServiceSettings::Describe gives it
    std::string m_savedServiceSettingsWithout; // the same without the read positions
    std::chrono::steady_clock::time_point m_servicesSavedAt{};
    std::string m_savedAccounts;      // and as DescribeAccounts gives it
    std::size_t m_savedTreeBytes = 0; // the size of the last save's copy of the tree; tree lock
    bool m_saving = false;            // StartSaving called; main thread only
    std::unique_ptr<service::SettingsSaver> m_saver;
};

template <class Result, class Operation> Result CMainThread::Locked(Result failure, Operation operation)
{
    m_treeWaiters.fetch_add(1, std::memory_order_relaxed);
    platform::CriticalSectionLock lock(m_treeLock);
    if (m_treeWaiters.fetch_sub(1, std::memory_order_acq_rel) == 1)
        m_treeWaiters.notify_all();
    try {
        return operation();
    } catch (...) {
        return failure;
    }
}

template <class Operation> BOOL CMainThread::Change(Operation operation)
{
    return Changed(service::kTreePart, Locked(FALSE, [&] {
                       ChangeScope changing(m_changing);
                       return static_cast<BOOL>(operation());
                   }));
}

// The process's configuration tree, as the scripting objects reach it; set by the service program.
extern CMainThread* g_pMainThread;
