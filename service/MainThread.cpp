#include "service/MainThread.h"

#include "core/DllManager.h"
#include "core/KeyScheme.h"
#include "foundation/SettingsFile.h"
#include "platform/Profile.h"
#include "service/ServiceSettings.h"

CMainThread* g_pMainThread = nullptr;

namespace {

constexpr const char* kServiceSection = "PellionProService";
constexpr const char* kApplicationPathKey = "ApplicationPath";
constexpr std::size_t kMaxApplicationPath = 1023;

} // namespace

CMainThread::CMainThread() : CMainThread(service::ServiceFiles::ForProgram()) {}

CMainThread::CMainThread(service::ServiceFiles files)
    : CWorkerThread("Main thread"), m_files(std::move(files)), m_applicationPath(m_files.folder),
      m_accounts(m_files.accountsFile, m_files.folder),
      m_authorization(std::make_unique<CServiceAuthorization>(m_accounts)),
      m_serviceSettings(m_files.servicesFile)
{}

CMainThread::~CMainThread()
{
    m_authorization.reset();
    {
        platform::CriticalSectionLock lock(m_treeLock);
        for (auto& group : m_groups)
            group.reset();
        m_groups.clear();
    }
    Stop();
}

std::string CMainThread::GetApplicationPath() const
{
    std::lock_guard lock(m_pathLock);
    return m_applicationPath;
}

void CMainThread::SelectConfigurationFile()
{
    // This module's bags and the core's each save through their own settings-file object.
    for (CSettingsFile* settings : {&GetSettingsFile(), &GetCoreSettingsFile()}) {
        if (settings->GetFileName() != m_files.configurationFile)
            settings->SetFileName(m_files.configurationFile);
    }
}

BOOL CMainThread::LoadSettings()
{
    LoadAccounts();
    LoadServiceSettings();

    std::string path =
        platform::ReadProfileValue(m_files.configurationFile, kServiceSection, kApplicationPathKey)
            .value_or("");
    if (path.size() > kMaxApplicationPath)
        path.resize(kMaxApplicationPath);
    const bool read = !path.empty();
    {
        std::lock_guard lock(m_pathLock);
        if (read)
            m_applicationPath = path;
        path = m_applicationPath;
    }
    SetAppPath(path);
    LoadLogicalGroups();
    return read ? TRUE : FALSE;
}

BOOL CMainThread::SaveSettings()
{
    SaveAccounts();
    SaveServiceSettings();
    SaveLogicalGroups();
    return TRUE;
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
        for (int c = 0; CComputer* computer = group->GetComputerAt(c); ++c) {
            for (int m = 0; CMonitorEntry* monitor = computer->GetMonitorAt(m); ++m)
                action(*monitor);
        }
    }
}

BOOL CMainThread::SaveLogicalGroups()
{
    return Locked(FALSE, [&] {
        // Every monitor is told to stop before any is waited for, so checks under way end together
        // rather than one after another; the section is then written from a tree where no check
        // runs and no thread competes with the save.
        ForEachMonitor([](CMonitorEntry& monitor) { monitor.SignalStop(); });
        ForEachMonitor([](CMonitorEntry& monitor) { monitor.StopAndWait(); });
        SelectConfigurationFile();
        platform::DeleteProfileSection(m_files.configurationFile, core::kMonitorsSection);
        for (std::size_t i = 0; i < m_groups.size(); ++i)
            m_groups[i]->SaveSettings(core::GroupPrefix(static_cast<int>(i)));
        platform::FlushProfile(m_files.configurationFile);
        return TRUE;
    });
}
