// Threads: the receiver's thread calls AddSysLogMessage; console threads call the settings and the
// query; the consolidation thread (started by the service) runs the row writer's thread for as long
// as it runs itself. The writer and the query runner serialise their own work.
#include "SysLogConsolidation.h"

#include "common/Database.h"
#include "common/RowWriter.h"
#include "db/Schema.h"
#include "platform/ComputerName.h"
#include "platform/DatabaseRows.h"

#include <atomic>

namespace {

const components::TableLayout kSysLogTable{
    "SysLog",
    {{"sdate", 0}, {"severity", 0}, {"facility", 0}, {"source", 50}, {"message", 1024}, {"site", 50, true}},
    "id"};

components::Row DropWarning(uint64_t dropped)
{
    // Severity 4 (warning), facility 5 (messages of the syslog service itself).
    return {
        platform::Now(),
        {4, 5, platform::GetComputerName(),
         std::to_string(dropped) + " syslog messages were dropped because the database could not keep up.",
         platform::GetSiteName()}};
}

components::RowWriterSettings WriterSettings()
{
    components::RowWriterSettings settings;
    settings.spoolFile = components::SpoolFileFor("SysLog");
    return settings;
}

components::Row RefusalWarning(const std::string& reason)
{
    return {platform::Now(),
            {4, 5, platform::GetComputerName(),
             "A syslog message was refused by the database and dropped: " + reason, platform::GetSiteName()}};
}

} // namespace

struct CSysLogConsolidationThread::Impl
{
    Impl() : writer("SysLog writer", kSysLogTable, WriterSettings(), DropWarning, RefusalWarning), query("id")
    {}

    std::atomic<bool> enabled{false};
    components::RowWriter writer;
    components::QueryRunner query;
};

CSysLogConsolidationThread::CSysLogConsolidationThread()
    : CWorkerThread("SysLogConsolidation"), m_impl(std::make_unique<Impl>())
{}

CSysLogConsolidationThread::~CSysLogConsolidationThread()
{
    // The thread uses m_impl until it ends: wait for it here, before the members go.
    if (!Stop())
        platform::WaitForSingleObject(GetThreadHandle(), platform::kInfinite);
    m_impl->writer.Stop();
}

void CSysLogConsolidationThread::SetEnableSysLogConsolidation(int enable)
{
    m_impl->enabled = enable != 0;
}

int CSysLogConsolidationThread::SetSysLogConsolidationDSN(const std::string& connectionString)
{
    m_impl->writer.SetConnectionString(connectionString);
    return TRUE;
}

int CSysLogConsolidationThread::IsEnableSysLogConsolidation()
{
    return m_impl->enabled ? TRUE : FALSE;
}

std::string CSysLogConsolidationThread::GetDSN()
{
    return m_impl->writer.GetConnectionString();
}

int CSysLogConsolidationThread::DoDataBaseConnection()
{
    return m_impl->query.Connect(GetDSN()) ? TRUE : FALSE;
}

int CSysLogConsolidationThread::DoExecuteSysLogQuery(const std::string& sql, std::string& result)
{
    return m_impl->query.Run(GetDSN(), sql, result) ? TRUE : FALSE;
}

int CSysLogConsolidationThread::DoExecuteSysLogQuery(const std::string& sql,
                                                     const std::vector<std::string>& parameters,
                                                     std::string& result)
{
    const std::vector<db::Value> values(parameters.begin(), parameters.end());
    return m_impl->query.Run(GetDSN(), sql, values, result) ? TRUE : FALSE;
}

int CSysLogConsolidationThread::HasSiteColumn()
{
    return m_impl->query.HasColumn(GetDSN(), "SysLog", db::kSiteColumn) ? TRUE : FALSE;
}

void CSysLogConsolidationThread::AddSysLogMessage(int severity, int facility, const std::string& source,
                                                  const std::string& message)
{
    if (!m_impl->enabled)
        return;
    m_impl->writer.Push(std::make_shared<const components::Row>(
        components::Row{platform::Now(), {severity, facility, source, message, platform::GetSiteName()}}));
}

unsigned long long CSysLogConsolidationThread::GetWrittenCount()
{
    return m_impl->writer.GetStatistics().written;
}

unsigned long long CSysLogConsolidationThread::GetDroppedCount()
{
    return m_impl->writer.GetStatistics().dropped;
}

void CSysLogConsolidationThread::Run()
{
    m_impl->writer.SetSpoolLimit(platform::GetRowSpoolLimit());
    m_impl->writer.Start();
    CWorkerThread::Run();
    // Writes what is queued (while the database answers) before the thread ends.
    m_impl->writer.Stop();
}

// Defined after everything it uses, which is initialised before it in this file.
CSysLogConsolidationThread SysLogConsolidation;
