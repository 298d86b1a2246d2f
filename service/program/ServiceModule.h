#pragma once

// The service module: the one process-wide object that knows whether the program runs as a service,
// holds the status it reports, the identity of the main thread (the thread of the run routine and
// its message loop) and the control handler through which stop requests reach that thread.
//
// Threads: the run routine runs on the main thread. Stop requests arrive on the "Stop Signals"
// thread (SIGTERM, SIGINT) or on a console worker (the console's stop method) and reach the main
// thread only as a posted quit message. m_lock guards the main thread identifier and the record of
// a stop that arrived before that identifier was known.

#include "platform/ServiceControl.h"
#include "platform/Types.h"
#include "service/program/StopSignals.h"

#include <functional>
#include <mutex>
#include <string>

namespace service {

inline constexpr const char* kServiceName = "PellionPro";

// Control codes the handler receives.
inline constexpr DWORD kServiceControlStop = 1;
inline constexpr DWORD kServiceControlPause = 2;
inline constexpr DWORD kServiceControlContinue = 3;
inline constexpr DWORD kServiceControlInterrogate = 4;
inline constexpr DWORD kServiceControlShutdown = 5;

inline constexpr DWORD kServiceWin32OwnProcess = 0x10;
inline constexpr DWORD kServiceAcceptStop = 1;

struct ServiceStatusRecord
{
    DWORD serviceType = kServiceWin32OwnProcess;
    platform::ServiceState currentState = platform::ServiceState::Stopped;
    DWORD controlsAccepted = kServiceAcceptStop;
    DWORD exitCode = 0;
    DWORD specificExitCode = 0;
    DWORD checkPoint = 0;
    DWORD waitHint = 0;
};

// How the process came to run.
enum class RunMode
{
    // Started by a service manager: lines go to the event log, the status is reported.
    Service,
    // Started by hand: lines go to standard output.
    Process,
};

class CServiceModule
{
public:
    using RunRoutine = std::function<void()>;

    CServiceModule() = default;
    CServiceModule(const CServiceModule&) = delete;
    CServiceModule& operator=(const CServiceModule&) = delete;

    const std::string& GetServiceName() const { return m_serviceName; }

    // Decides the run mode (a service when registered as one and started by a service manager), installs the
    // stop control and calls the run routine; returns the process exit code (the status record's).
    int Start(const RunRoutine& run);
    // Start with the mode given; the test seam for both modes.
    int Start(RunMode mode, const RunRoutine& run);

    BOOL IsService() const { return m_service; }

    // The control handler.
    void Handler(DWORD control);

    // A line for the administrator, printf-style, at most 255 characters: the event log when the
    // program runs as a service, standard output otherwise.
    void LogEvent(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Makes the calling thread the main thread. A quit requested before is posted to it now, so it
    // waits in the thread's queue until the message loop runs.
    void SetMainThread();
    DWORD GetMainThreadId() const;
    // Posts the quit message to the main thread, or records it until the main thread is known.
    void PostQuitToMainThread();

    void SetServiceStatus(platform::ServiceState state);
    ServiceStatusRecord GetServiceStatus() const;

private:
    void ServiceMain(const RunRoutine& run);

    const std::string m_serviceName = kServiceName;
    bool m_service = false;
    StopSignalWatcher m_signals;

    mutable std::mutex m_lock;
    ServiceStatusRecord m_status;
    DWORD m_mainThreadId = 0;
    bool m_quitRequested = false;
};

// The program's service module.
extern CServiceModule g_ServiceModule;

} // namespace service
