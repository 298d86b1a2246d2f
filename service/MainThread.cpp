/*
 * Loads and saves the service's configuration: accounts, API tokens, database service settings,
 * the installation folder and the tree of logical groups. After StartSaving, the settings saver
 * calls SaveParts with the parts that changed. Those parts are either noted by the change
 * operations or found by PollChanges, which compares fresh descriptions with those recorded at the
 * last save. m_saveLock keeps the saver's saves, its polls and the stop-time save apart. The tree
 * is copied into one key list per group under the tree lock, and the section is then replaced and
 * flushed outside it.
 */
#include "service/MainThread.h"

#include "core/ConfigurationChange.h"
#include "core/DllManager.h"
#include "core/KeyScheme.h"
#include "core/MonitorScheduler.h"
#include "foundation/SettingsFile.h"
#include "platform/Profile.h"
#include "service/ServiceSettings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

CMainThread* g_pMainThread = nullptr;

namespace {

constexpr const char* kServiceSection = "PellionProService";
constexpr const char* kApplicationPathKey = "ApplicationPath";
// LoadSettings cuts a longer ApplicationPath value to this many characters.
constexpr std::size_t kMaxApplicationPath = 1023;
// The most threads that run checks at once (a check blocked on a slow host holds one); missing
// or 0 keeps the default.
constexpr const char* kCheckThreadsKey = "CheckThreads";
// The stop-time save writes every part.
constexpr unsigned kAllParts = service::kTreePart | service::kAccountsPart | service::kServicesPart;

std::string FileName(const std::string& path)
{
    // Only the last component, e.g. "/srv/app/settings.ini" gives "settings.ini", which prefixes a
    // failure reason.
    return std::filesystem::path(path).filename().string();
}

// The profile functions refuse changes to a file they could not write later, without a word: ask
// first, so that a read-only file or folder is a failed save with its reason.
bool CanWrite(const std::string& path, std::string& reason)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // The folder must be writable. An existing file must be writable too, while a file not yet
    // created passes on the folder alone. errno from the failing access call becomes the reason.
    const bool ok = access(folder.c_str(), W_OK) == 0 &&
                    (access(path.c_str(), F_OK) != 0 || access(path.c_str(), W_OK) == 0);
    if (!ok)
        reason = FileName(path) + ": " + std::strerror(errno);
    return ok;
}

std::size_t Bytes(const std::vector<platform::ProfileKeyList>& lists)
{
    // Recorded as m_savedTreeBytes to size the next copy's buffers.
    std::size_t bytes = 0;
    for (const platform::ProfileKeyList& keys : lists)
        bytes += keys.Bytes();
    return bytes;
}

bool Flush(const std::string& path, std::string& reason)
{
    // Cleared so that a failure setting no errno gives the generic text rather than a stale error.
    errno = 0;
    if (platform::FlushProfile(path))
        return true;
    reason = FileName(path) + ": " + (errno ? std::strerror(errno) : "the file could not be written");
    return false;
}

} // namespace

CMainThread::CMainThread() : CMainThread(service::ServiceFiles::ForProgram()) {}

// The application path starts as the files' folder and is kept when the configuration file names
// none. The saver's save keeps monitors running.
CMainThread::CMainThread(service::ServiceFiles files)
    : CWorkerThread("Main thread"), m_files(std::move(files)), m_applicationPath(m_files.folder),
      m_accounts(m_files.accountsFile, m_files.folder),
      m_authorization(std::make_unique<CServiceAuthorization>(m_accounts)), m_apiTokens(m_files.accountsFile),
      m_serviceSettings(m_files.servicesFile), m_saver(std::make_unique<service::SettingsSaver>(
                                                   [this](unsigned parts) {
                                                       // The same lock as SaveSettings and PollChanges, so
                                                       // a background save never overlaps them.
                                                       std::lock_guard lock(m_saveLock);
                                                       return SaveParts(parts, MonitorsAtSave::KeepRunning);
                                                   },
                                                   [this] { return PollChanges(); }))
{}

CMainThread::~CMainThread()
{
    // The saver is stopped first so that no background save runs while the groups are destroyed.
    // The handler is cleared so the core no longer calls into this object.
    m_saver->Stop();
    if (m_saving)
        core::SetConfigurationChangeHandler(nullptr);
    m_authorization.reset();
    {
        // Groups are released under the tree lock, since operations on other threads take it to
        // reach them.
        platform::CriticalSectionLock lock(m_treeLock);
        for (auto& group : m_groups)
            group.reset();
        m_groups.clear();
    }
    Stop();
}

std::string CMainThread::GetApplicationPath() const
{
    // A copy is taken under the lock because LoadSettings may replace the value.
    std::lock_guard lock(m_pathLock);
    return m_applicationPath;
}

void CMainThread::SelectConfigurationFile()
{
    // This module's bags and the core's each save through their own settings-file object.
    for (CSettingsFile* settings : {&GetSettingsFile(), &GetCoreSettingsFile()}) {
        // Each file object is set only when it names another file.
        if (settings->GetFileName() != m_files.configurationFile)
            settings->SetFileName(m_files.configurationFile);
    }
}

BOOL CMainThread::LoadSettings()
{
    // The stores load before the groups, which are read last under the tree lock.
    LoadAccounts();
    m_apiTokens.Load();
    LoadServiceSettings();

    std::string path =
        platform::ReadProfileValue(m_files.configurationFile, kServiceSection, kApplicationPathKey)
            .value_or("");
    // A value of 1500 characters keeps its first 1023.
    if (path.size() > kMaxApplicationPath)
        path.resize(kMaxApplicationPath);
    const bool read = !path.empty();
    {
        std::lock_guard lock(m_pathLock);
        // An empty or missing value keeps the folder default, and the result reports whether the
        // file named a folder.
        if (read)
            m_applicationPath = path;
        path = m_applicationPath;
    }
    SetAppPath(path);
    const std::string threads =
        platform::ReadProfileValue(m_files.configurationFile, kServiceSection, kCheckThreadsKey)
            .value_or("0");
    core::MonitorScheduler::Get().SetThreadLimit(
        static_cast<unsigned>(std::strtoul(threads.c_str(), nullptr, 10)));
    LoadLogicalGroups();
    return read ? TRUE : FALSE;
}

BOOL CMainThread::SaveSettings()
{
    // The saver and the change handler are stopped before the final save, so no note or background
    // save follows it. Clearing m_saving keeps the destructor from clearing the handler again.
    m_saver->Stop();
    if (m_saving)
        core::SetConfigurationChangeHandler(nullptr);
    m_saving = false;
    std::lock_guard lock(m_saveLock);
    // Everything is written with every monitor stopped. The outcome is recorded so that
    // GetSaveFailure reports it.
    const service::SaveOutcome outcome = SaveParts(kAllParts, MonitorsAtSave::Stop);
    m_saver->NoteOutcome(outcome);
    return outcome.failedParts ? FALSE : TRUE;
}

BOOL CMainThread::StartSaving()
{
    {
        std::lock_guard lock(m_saveLock);
        // Baselines are taken at start, so the settings just loaded do not count as a change at
        // the first poll.
        m_savedServiceSettings = m_serviceSettings.Describe();
        m_savedServiceSettingsWithout =
            m_serviceSettings.Describe(service::ServiceSettings::ReadPositions::LeftOut);
        m_servicesSavedAt = std::chrono::steady_clock::now();
        m_savedAccounts = DescribeAccounts();
    }
    m_saving = true;
    // A change a busy group refused is applied later on the monitor's thread.
    core::SetConfigurationChangeHandler([this] { m_saver->NoteChange(service::kTreePart); });
    return m_saver->Start() ? TRUE : FALSE;
}

std::string CMainThread::DescribeAccounts()
{
    std::string text;
    CAccountRecord record;
    // Accounts are read by index until GetUser fails. Each account gives one line per field, with
    // Enabled written as a number.
    for (LONG i = 0; m_accounts.GetUser(i, record); ++i) {
        const CProperties& bag = record.GetProperties();
        for (const char* name : {"Name", "Password", "RealName", "Description", "Rights"})
            text.append(bag.GetStringValue(name)).append("\n");
        text.append(std::to_string(bag.GetBoolValue("Enabled"))).append("\n");
    }
    return text;
}

unsigned CMainThread::PollChanges()
{
    // The console's viewer objects hand the database settings to the components directly, and a
    // sign-in may replace an account's password digest by its current form.
    std::lock_guard lock(m_saveLock);
    unsigned parts = 0;
    // The event-log read positions move while events flow: they alone are written now and then, not
    // at every move (a restart's consolidation leaves out what the table holds already).
    const auto now = std::chrono::steady_clock::now();
    // A change to anything but the read positions reports the services part at once. A change of
    // the read positions alone waits 60 seconds after the last services save: one saved at t=0
    // whose positions move at t=10 is reported at the first poll from t=60.
    if (m_serviceSettings.Describe(service::ServiceSettings::ReadPositions::LeftOut) !=
            m_savedServiceSettingsWithout ||
        (now - m_servicesSavedAt >= std::chrono::seconds(60) &&
         m_serviceSettings.Describe() != m_savedServiceSettings))
        parts |= service::kServicesPart;
    // Accounts are compared in full at every poll.
    if (DescribeAccounts() != m_savedAccounts)
        parts |= service::kAccountsPart;
    return parts;
}

service::SaveOutcome CMainThread::SaveParts(unsigned parts, MonitorsAtSave monitors)
{
    service::SaveOutcome outcome;
    // Only the first failure's reason is kept; later failures just add their bits. If accounts and
    // tree both fail, the reason is the accounts one and both bits are set.
    auto failed = [&](unsigned part, const std::string& reason) {
        if (!outcome.failedParts)
            outcome.reason = reason;
        outcome.failedParts |= part;
    };
    std::string reason;
    if (parts & service::kAccountsPart) {
        const std::string& accounts = m_accounts.GetFileName();
        // Described before saving, so the baseline is what was written. On failure the baseline
        // stays, the next poll still sees the change, and the save is tried again.
        const std::string described = DescribeAccounts();
        // Short-circuits in order: writability with its reason, then the store's own save, then
        // the disk write.
        if (CanWrite(accounts, reason) && SaveAccounts() && Flush(accounts, reason))
            m_savedAccounts = described;
        else
            failed(service::kAccountsPart, reason);
    }
    if (parts & service::kServicesPart) {
        const std::string& services = m_serviceSettings.GetFileName();
        const std::string described = m_serviceSettings.Describe();
        const std::string without =
            m_serviceSettings.Describe(service::ServiceSettings::ReadPositions::LeftOut);
        if (CanWrite(services, reason) && SaveServiceSettings() && Flush(services, reason)) {
            m_savedServiceSettings = described;
            m_savedServiceSettingsWithout = without;
            m_servicesSavedAt = std::chrono::steady_clock::now();
        } else
            failed(service::kServicesPart, reason);
    }
    // The tree is written only when asked for and sets its own reason.
    if ((parts & service::kTreePart) && !WriteLogicalGroups(monitors, reason))
        failed(service::kTreePart, reason);
    return outcome;
}

BOOL CMainThread::LoadServiceSettings()
{
    return m_serviceSettings.Load();
}

BOOL CMainThread::SaveServiceSettings()
{
    return m_serviceSettings.Save();
}

BOOL CMainThread::LoadLogicalGroups()
{
    return Locked(FALSE, [&] {
        SelectConfigurationFile();
        // One look at the file on disk for the whole tree, and every value from one version of it.
        platform::ProfileReadBatch batch(m_files.configurationFile);
        // Groups are read at prefixes 0, 1, 2… until the first one that fails to load. They are
        // appended to m_groups, which is not cleared.
        for (int i = 0;; ++i) {
            auto group = std::make_unique<CLogicalGroup>();
            if (!group->LoadSettings(core::GroupPrefix(i)))
                break;
            m_groups.push_back(std::move(group));
        }
        return TRUE;
    });
}

template <class Action> void CMainThread::ForEachMonitor(Action action)
{
    for (auto& group : m_groups) {
        // Each index loop ends at the first null computer or monitor.
        for (int c = 0; CComputer* computer = group->GetComputerAt(c); ++c) {
            for (int m = 0; CMonitorEntry* monitor = computer->GetMonitorAt(m); ++m)
                action(*monitor);
        }
    }
}

BOOL CMainThread::SaveLogicalGroups()
{
    std::string reason;
    // The reason is discarded; only success or failure is returned.
    return WriteLogicalGroups(MonitorsAtSave::Stop, reason) ? TRUE : FALSE;
}

bool CMainThread::WriteLogicalGroups(MonitorsAtSave monitors, std::string& reason)
{
    const std::string& file = m_files.configurationFile;
    // Checked before copying, so an unwritable file fails before any monitor is stopped.
    if (!CanWrite(file, reason))
        return false;
    TreeCopy copy;
    const BOOL copied = monitors == MonitorsAtSave::Stop ? CopyStoppedTree(copy) : CopyRunningTree(copy);
    // The file's image is rebuilt and written outside the tree lock: pages wait for the copy only.
    if (!copied || !platform::ReplaceProfileSection(file, core::kMonitorsSection, copy.keys)) {
        reason = FileName(file) + ": the settings could not be copied";
        return false;
    }
    return Flush(file, reason);
}

void CMainThread::BeginCopy(TreeCopy& copy)
{
    SelectConfigurationFile();
    // A snapshot of the group pointers: a group added after this is not in this save.
    copy.groups.reserve(m_groups.size());
    for (const auto& group : m_groups)
        copy.groups.push_back(group.get());
    copy.keys.resize(copy.groups.size());
    // Sized after the last save: growing a buffer of megabytes copies it over and over.
    if (!copy.groups.empty())
        copy.groupBytes = m_savedTreeBytes / copy.groups.size() * 9 / 8;
}

void CMainThread::CopyGroup(TreeCopy& copy, std::size_t index)
{
    // What the group writes to the section while the capture lives is taken as its key list.
    platform::ProfileSectionCapture capture(m_files.configurationFile, core::kMonitorsSection);
    capture.Reserve(copy.groupBytes);
    copy.groups[index]->SaveSettings(core::GroupPrefix(static_cast<int>(index)));
    copy.keys[index] = capture.Take();
    // A null marks the group as copied, so KeepForSave and CopyRunningTree skip it.
    copy.groups[index] = nullptr;
}

void CMainThread::KeepForSave(CLogicalGroup* group)
{
    // No background save is copying the tree.
    if (!m_treeCopy)
        return;
    std::vector<CLogicalGroup*>& groups = m_treeCopy->groups;
    const auto found = std::find(groups.begin(), groups.end(), group);
    // The group is outside this save's copy or has already been copied.
    if (found == groups.end())
        return;
    try {
        CopyGroup(*m_treeCopy, static_cast<std::size_t>(found - groups.begin()));
    } catch (...) {
        // The change goes ahead; this save fails and the next one writes it all.
        m_treeCopy->failed = true;
        *found = nullptr;
    }
}

BOOL CMainThread::CopyStoppedTree(TreeCopy& copy)
{
    return Locked(FALSE, [&] {
        // Every monitor is told to stop before any is waited for, so checks under way end
        // together rather than one after another.
        ForEachMonitor([](CMonitorEntry& monitor) { monitor.SignalStop(); });
        ForEachMonitor([](CMonitorEntry& monitor) { monitor.StopAndWait(); });
        BeginCopy(copy);
        for (std::size_t i = 0; i < copy.groups.size(); ++i)
            CopyGroup(copy, i);
        // The size is recorded for BeginCopy's next reservation.
        m_savedTreeBytes = Bytes(copy.keys);
        return TRUE;
    });
}

BOOL CMainThread::CopyRunningTree(TreeCopy& copy)
{
    // BeginCopy and publishing m_treeCopy happen in one hold of the lock, so every later change
    // sees the copy.
    if (!Locked(FALSE, [&] {
            BeginCopy(copy);
            m_treeCopy = &copy;
            return TRUE;
        }))
        return FALSE;
    BOOL copied = TRUE;
    for (std::size_t i = 0; copied && i < copy.groups.size(); ++i) {
        // A page waiting for the lock goes before each group. Groups already copied by KeepForSave
        // are null and skipped.
        LetWaitersIn();
        copied = Locked(FALSE, [&] {
            if (copy.groups[i])
                CopyGroup(copy, i);
            return TRUE;
        });
    }
    // Cleared under the lock because m_treeCopy points at this local copy, which is gone after
    // return.
    Locked(FALSE, [&] {
        m_treeCopy = nullptr;
        m_savedTreeBytes = Bytes(copy.keys);
        return TRUE;
    });
    // Fails when a group's copy threw, here or in KeepForSave.
    return copied && !copy.failed ? TRUE : FALSE;
}

void CMainThread::LetWaitersIn()
{
    // The loop re-reads because wait returns on any change of the count, not only at zero. Locked
    // notifies when its last waiter gets the lock.
    for (int waiting = m_treeWaiters.load(std::memory_order_acquire); waiting != 0;
         waiting = m_treeWaiters.load(std::memory_order_acquire))
        m_treeWaiters.wait(waiting, std::memory_order_acquire);
}
