#pragma once

#include "TestHistory.h"

#include <string>
#include <vector>

// A temporary installation folder for one test program: History/PellionHistory.dll (the test
// history component), Monitors/TestMonitor.dll, Monitors/NoEntry.dll and Tasks/TestTask.dll. The
// process works in it (the history binding loads relative to the current folder) and the core's
// installation folder points at it. Made once per program; removed at exit.
class TestInstallation
{
public:
    static TestInstallation& Get();

    const std::string& Folder() const { return m_folder; }
    // A second folder whose history component lacks DoExecuteHistoryQuery.
    const std::string& PartialHistoryFolder() const { return m_partialFolder; }

    // Binds the process-wide history (and, when the timer component sits beside the program, the
    // timer) once.
    void BindComponents();
    // Events the test history component recorded since the last call.
    std::vector<RecordedHistoryEvent> TakeEvents();
    // Waits (generously) until `count` events are recorded in total since the last take.
    std::vector<RecordedHistoryEvent> WaitForEvents(std::size_t count);

private:
    TestInstallation();
    ~TestInstallation();

    std::string m_folder;
    std::string m_partialFolder;
    std::vector<RecordedHistoryEvent> m_waiting;
};
