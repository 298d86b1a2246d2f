#pragma once

// The event-log consolidation component (libPellionEVConsolidation.so, linked by the service). It
// keeps a list of (computer, event log) pairs, each with a read position, and on its own thread
// copies what each log gained into the Event_Log table. The service starts and stops the thread
// with CWorkerThread's Start and Stop, restores the pairs with their positions at start-up
// (AddElement) and saves them at shut-down (GetElement), so reading resumes where it stopped.
// Logs are read from this computer's systemd journal: "System" (the kernel and system services),
// "Application" (user sessions and programs, the user and local facilities) and "Security" (the
// auth facilities); pairs of other computers stay listed and report one error row each.

#include "foundation/WorkerThread.h"
#include "platform/Types.h"

#include <memory>
#include <string>
#include <vector>

class CEVConsolidationThread : public CWorkerThread
{
public:
    // Reads this computer's journal.
    CEVConsolidationThread();
    // Reads the journal files in a folder instead.
    explicit CEVConsolidationThread(const std::string& journalFolder);
    ~CEVConsolidationThread() override;

    void SetEnableEVConsolidation(int enable);
    int SetEVConsolidationDSN(const std::string& connectionString);
    int IsEnableEVConsolidation();
    std::string GetDSN();

    // A pair already listed (computer and log compared without letter case) is not added again.
    int AddElement(const std::string& computer, const std::string& eventLog, DWORD lastTime, DWORD lastId);
    int DelElement(const std::string& computer, const std::string& eventLog);
    void ClearArrays();
    LONG GetElementCount();
    // Non-zero when the index exists; lastTime and lastId are the pair's current read position.
    int GetElement(LONG index, std::string& computer, std::string& eventLog, DWORD& lastTime, DWORD& lastId);

    int DoDataBaseConnection();
    int DoExecuteEVQuery(const std::string& sql, std::string& result);
    // The parameters are bound, as texts, to the query's ? marks.
    int DoExecuteEVQuery(const std::string& sql, const std::vector<std::string>& parameters,
                         std::string& result);
    // Non-zero when Event_Log has the site column (tables made before sites lack it).
    int HasSiteColumn();

    void Run() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

extern CEVConsolidationThread EVConsolidation;
