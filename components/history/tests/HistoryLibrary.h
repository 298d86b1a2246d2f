#pragma once

#include "core/ComponentAbi.h"

#include <string>

// The history component loaded and bound the way the core binds it.
struct HistoryLibrary
{
    PfnHistoryStartup Startup = nullptr;
    PfnHistoryTerminate Terminate = nullptr;
    PfnHistoryIsRunning IsRunning = nullptr;
    PfnHistoryAddHistoryEvent AddHistoryEvent = nullptr;
    PfnHistorySetEnableHistory SetEnableHistory = nullptr;
    PfnHistoryIsEnabledHistory IsEnabledHistory = nullptr;
    PfnHistorySetHistoryDSN SetHistoryDSN = nullptr;
    PfnHistoryGetHistoryDSN GetHistoryDSN = nullptr;
    PfnHistoryGetLatestEvents GetLatestEvents = nullptr;
    PfnHistoryDoDataBaseConnection DoDataBaseConnection = nullptr;
    PfnHistoryDoExecuteHistoryQuery DoExecuteHistoryQuery = nullptr;

    // Loaded once per process; null when the library or one of the eleven functions is missing.
    static HistoryLibrary* Get(std::string& error);

    // Runs the query until it gives at least `rows` rows or the time is up; the rows of the last run.
    bool WaitForRows(const std::string& query, int rows, std::string& text, unsigned timeoutMs = 60000) const;
};

int CountRows(const std::string& text);
