/*
 * Loads the history component, binds its eleven exports into a table of function pointers, and
 * forwards each operation through that table. Before a successful Init every entry is null, so
 * each forward returns FALSE or does nothing. HistoryMonitorScope sets a thread-local monitor name
 * that AddHistoryEvent puts in front of the keywords, and g_csDatabaseAccess is held around each
 * AddHistoryEvent call into the component.
 */
#include "core/HistoryThread.h"

#include <filesystem>

IHistoryThread iHistory;
platform::CriticalSection g_csDatabaseAccess;

namespace {

// Resolved against the current folder when Init runs: the loader matches an already loaded
// library by the text of a relative name, which could be another folder's component.
std::string HistoryLibraryPath()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    // When the current folder cannot be read, the relative text is used as it is.
    return error ? std::string("./History/PellionHistory.dll")
                 : (folder / "History" / "PellionHistory.dll").string();
}

} // namespace

IHistoryThread::~IHistoryThread()
{
    // The module is set only by a successful Init, so after a failed or skipped Init nothing is
    // freed.
    if (m_module)
        platform::FreeLibrary(m_module);
}

BOOL IHistoryThread::Init()
{
    platform::CriticalSectionLock lock(m_lock);
    // A second Init keeps the existing binding and reports FALSE rather than loading again.
    if (m_module)
        return FALSE;
    platform::LibraryHandle module = platform::LoadLibrary(HistoryLibraryPath());
    if (!module)
        return FALSE;

    // Entries are gathered locally and stored only after all eleven resolve, so a missing export
    // leaves m_entry fully unbound rather than half filled.
    EntryPoints entry;
    void* found[11] = {};
    for (int i = 0; i < 11; ++i) {
        found[i] = platform::GetProcAddress(module, core::kHistoryFunctionNames[i]);
        if (!found[i]) {
            platform::FreeLibrary(module);
            return FALSE;
        }
    }
    // Each index must match the position of the export's name in kHistoryFunctionNames, since the
    // cast gives it the type of that slot.
    entry.startup = reinterpret_cast<PfnHistoryStartup>(found[0]);
    entry.terminate = reinterpret_cast<PfnHistoryTerminate>(found[1]);
    entry.isRunning = reinterpret_cast<PfnHistoryIsRunning>(found[2]);
    entry.addHistoryEvent = reinterpret_cast<PfnHistoryAddHistoryEvent>(found[3]);
    entry.setEnableHistory = reinterpret_cast<PfnHistorySetEnableHistory>(found[4]);
    entry.isEnabledHistory = reinterpret_cast<PfnHistoryIsEnabledHistory>(found[5]);
    entry.setHistoryDSN = reinterpret_cast<PfnHistorySetHistoryDSN>(found[6]);
    entry.getHistoryDSN = reinterpret_cast<PfnHistoryGetHistoryDSN>(found[7]);
    entry.getLatestEvents = reinterpret_cast<PfnHistoryGetLatestEvents>(found[8]);
    entry.doDataBaseConnection = reinterpret_cast<PfnHistoryDoDataBaseConnection>(found[9]);
    entry.doExecuteHistoryQuery = reinterpret_cast<PfnHistoryDoExecuteHistoryQuery>(found[10]);
    m_module = module;
    m_entry = entry;
    return TRUE;
}

BOOL IHistoryThread::Startup()
{
    return m_entry.startup ? m_entry.startup() : FALSE;
}

BOOL IHistoryThread::Terminate()
{
    return m_entry.terminate ? m_entry.terminate() : FALSE;
}

BOOL IHistoryThread::IsRunning()
{
    return m_entry.isRunning ? m_entry.isRunning() : FALSE;
}

namespace {

thread_local std::string t_monitorName;

} // namespace

// The previous name is kept so that nested scopes restore the outer monitor's name when they end.
core::HistoryMonitorScope::HistoryMonitorScope(const std::string& monitorName) : m_previous(t_monitorName)
{
    t_monitorName = monitorName;
}

core::HistoryMonitorScope::~HistoryMonitorScope()
{
    t_monitorName = m_previous;
}

void IHistoryThread::AddHistoryEvent(short eventType, const std::string& computer, const std::string& source,
                                     const std::string& keywords, const std::string& description)
{
    if (!m_entry.addHistoryEvent)
        return;
    const std::string& monitor = t_monitorName;
    // Example: with monitor "Disk", the keywords "Disk" and "Disk,RESULT" count as tagged, but
    // "Diskspace" does not, since its next character is not a comma, and is sent as
    // "Disk,Diskspace". An empty monitor name means no prefix is ever added.
    const bool tagged =
        monitor.empty() || keywords == monitor ||
        (keywords.size() > monitor.size() && keywords.compare(0, monitor.size(), monitor) == 0 &&
         keywords[monitor.size()] == ',');
    platform::CriticalSectionLock lock(g_csDatabaseAccess);
    if (tagged)
        m_entry.addHistoryEvent(eventType, computer, source, keywords, description);
    else
        m_entry.addHistoryEvent(eventType, computer, source, monitor + "," + keywords, description);
}

BOOL IHistoryThread::SetEnableHistory(BOOL enable)
{
    if (!m_entry.setEnableHistory)
        return FALSE;
    // TRUE only says the entry was bound; the component's own result is not reported.
    m_entry.setEnableHistory(enable);
    return TRUE;
}

BOOL IHistoryThread::IsEnabledHistory()
{
    return m_entry.isEnabledHistory ? m_entry.isEnabledHistory() : FALSE;
}

BOOL IHistoryThread::SetHistoryDSN(const std::string& connectionString)
{
    return m_entry.setHistoryDSN ? m_entry.setHistoryDSN(connectionString) : FALSE;
}

void IHistoryThread::GetHistoryDSN(std::string& connectionString)
{
    if (m_entry.getHistoryDSN)
        m_entry.getHistoryDSN(connectionString);
}

void IHistoryThread::GetLatestEvents(std::string& text)
{
    if (m_entry.getLatestEvents)
        m_entry.getLatestEvents(text);
    else
        text.clear();
}

BOOL IHistoryThread::DoDataBaseConnection()
{
    return m_entry.doDataBaseConnection ? m_entry.doDataBaseConnection() : FALSE;
}

BOOL IHistoryThread::DoExecuteHistoryQuery(const std::string& query, std::string& result)
{
    return m_entry.doExecuteHistoryQuery ? m_entry.doExecuteHistoryQuery(query, result) : FALSE;
}
