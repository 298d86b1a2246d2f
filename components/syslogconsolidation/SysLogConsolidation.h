#pragma once

// The syslog consolidation component (libPellionSysLogConsolidation.so, linked by the service). The
// syslog receiver hands it each message; while consolidation is enabled the messages are written
// to the SysLog table in batches. The service starts and stops its thread with CWorkerThread's
// Start and Stop; the console's viewer reads the table through DoExecuteSysLogQuery.

#include "foundation/WorkerThread.h"

#include <memory>
#include <string>
#include <vector>

class CSysLogConsolidationThread : public CWorkerThread
{
public:
    CSysLogConsolidationThread();
    ~CSysLogConsolidationThread() override;

    void SetEnableSysLogConsolidation(int enable);
    int SetSysLogConsolidationDSN(const std::string& connectionString);
    int IsEnableSysLogConsolidation();
    std::string GetDSN();
    // Non-zero when the viewer's connection to the database works.
    int DoDataBaseConnection();
    // The rows of the query as "<tr><td>...</td>...</tr>", values HTML-escaped, the key column left out.
    int DoExecuteSysLogQuery(const std::string& sql, std::string& result);
    // The parameters are bound, as texts, to the query's ? marks.
    int DoExecuteSysLogQuery(const std::string& sql, const std::vector<std::string>& parameters,
                             std::string& result);
    // Non-zero when SysLog has the site column (tables made before sites lack it).
    int HasSiteColumn();

    // One received message (severity 0-7, facility 0-23; source: the sending host). Never waits for
    // the database; kept only while consolidation is enabled.
    void AddSysLogMessage(int severity, int facility, const std::string& source, const std::string& message);

    // Rows written and dropped so far, for diagnostics.
    unsigned long long GetWrittenCount();
    unsigned long long GetDroppedCount();

    void Run() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

extern CSysLogConsolidationThread SysLogConsolidation;
