// Threads: console threads and the service's load and save use the settings and the pair list (the
// consolidator serialises them); the consolidation thread runs a round every few seconds, at once
// again while a log has more to read; the viewer's queries have their own connection.
#include "EVConsolidation.h"

#include "EventLogConsolidator.h"
#include "platform/WaitableTimer.h"

namespace {

constexpr DWORD kRoundIntervalMs = 5000;

} // namespace

struct CEVConsolidationThread::Impl
{
    explicit Impl(const std::string& journalFolder) : consolidator(journalFolder) {}

    evlog::EventLogConsolidator consolidator;
    platform::Handle timer = platform::kNullHandle;
};

CEVConsolidationThread::CEVConsolidationThread() : CEVConsolidationThread(std::string()) {}

CEVConsolidationThread::CEVConsolidationThread(const std::string& journalFolder)
    : CWorkerThread("EVConsolidation"), m_impl(std::make_unique<Impl>(journalFolder))
{}

CEVConsolidationThread::~CEVConsolidationThread()
{
    // The thread uses m_impl until it ends: wait for it here, before the members go.
    if (!Stop())
        platform::WaitForSingleObject(GetThreadHandle(), platform::kInfinite);
}

void CEVConsolidationThread::SetEnableEVConsolidation(int enable)
{
    m_impl->consolidator.SetEnabled(enable != 0);
}

int CEVConsolidationThread::SetEVConsolidationDSN(const std::string& connectionString)
{
    m_impl->consolidator.SetConnectionString(connectionString);
    return TRUE;
}

int CEVConsolidationThread::IsEnableEVConsolidation()
{
    return m_impl->consolidator.IsEnabled() ? TRUE : FALSE;
}

std::string CEVConsolidationThread::GetDSN()
{
    return m_impl->consolidator.GetConnectionString();
}

int CEVConsolidationThread::AddElement(const std::string& computer, const std::string& eventLog,
                                       DWORD lastTime, DWORD lastId)
{
    return m_impl->consolidator.AddPair(computer, eventLog, lastTime, lastId) ? TRUE : FALSE;
}

int CEVConsolidationThread::DelElement(const std::string& computer, const std::string& eventLog)
{
    return m_impl->consolidator.DeletePair(computer, eventLog) ? TRUE : FALSE;
}

void CEVConsolidationThread::ClearArrays()
{
    m_impl->consolidator.ClearPairs();
}

LONG CEVConsolidationThread::GetElementCount()
{
    return m_impl->consolidator.GetPairCount();
}

int CEVConsolidationThread::GetElement(LONG index, std::string& computer, std::string& eventLog,
                                       DWORD& lastTime, DWORD& lastId)
{
    evlog::EventLogConsolidator::Pair pair;
    if (!m_impl->consolidator.GetPair(index, pair))
        return FALSE;
    computer = pair.computer;
    eventLog = pair.log;
    lastTime = pair.lastTime;
    lastId = pair.lastId;
    return TRUE;
}

int CEVConsolidationThread::DoDataBaseConnection()
{
    return m_impl->consolidator.Connect() ? TRUE : FALSE;
}

int CEVConsolidationThread::DoExecuteEVQuery(const std::string& sql, std::string& result)
{
    return m_impl->consolidator.ExecuteQuery(sql, result) ? TRUE : FALSE;
}

int CEVConsolidationThread::DoExecuteEVQuery(const std::string& sql,
                                             const std::vector<std::string>& parameters, std::string& result)
{
    const std::vector<db::Value> values(parameters.begin(), parameters.end());
    return m_impl->consolidator.ExecuteQuery(sql, values, result) ? TRUE : FALSE;
}

int CEVConsolidationThread::HasSiteColumn()
{
    return m_impl->consolidator.HasSiteColumn() ? TRUE : FALSE;
}

void CEVConsolidationThread::Run()
{
    m_impl->timer = platform::CreateWaitableTimer(platform::ResetMode::Auto);
    platform::SetWaitableTimer(m_impl->timer, 0, kRoundIntervalMs);
    AddWaitHandle(m_impl->timer, [this] {
        // A log with more to read gets the next round at once.
        if (m_impl->consolidator.Poll())
            platform::SetWaitableTimer(m_impl->timer, 0, kRoundIntervalMs);
    });
    CWorkerThread::Run();
    RemoveWaitHandle(m_impl->timer);
    platform::CloseHandle(m_impl->timer);
    m_impl->timer = platform::kNullHandle;
}

// Defined after everything it uses, which is initialised before it in this file.
CEVConsolidationThread EVConsolidation;
