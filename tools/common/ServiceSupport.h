#pragma once

// The monitoring service as the administration programs see it: stopped before they change its
// files (it rewrites them when it stops), started again afterwards. Waits are bounded.

#include "platform/ServiceControl.h"
#include "tools/common/Dialog.h"

#include <chrono>

namespace tools {

inline constexpr const char* kServiceName = "PellionPro";
inline constexpr const char* kStopQuestion = "This will stop Pellion-Pro Service. Do you want to continue ?";
inline constexpr const char* kServiceWaitTimedOut = "timed out waiting for the service";

struct ServiceWait
{
    std::chrono::milliseconds poll{1000};
    std::chrono::milliseconds limit{60000};
};

enum class WaitResult
{
    Reached,
    TimedOut,
    Failed, // the state could not be queried
};

WaitResult WaitForServiceState(const platform::Service& service, platform::ServiceState target,
                               const ServiceWait& wait = {});

enum class StopOutcome
{
    WasStopped,
    Stopped,
    Declined, // the question was answered No
    Refused,  // the stop control failed
    TimedOut,
};

// Asks kStopQuestion when the service is not stopped, then stops it and waits until it is.
StopOutcome StopServiceForChange(platform::Service& service, Dialog& dialog, const ServiceWait& wait = {});

enum class StartOutcome
{
    WasRunning,
    Started,
    Refused,
    TimedOut,
};

// Starts the service unless it runs, and waits until it runs.
StartOutcome StartServiceAndWait(platform::Service& service, const ServiceWait& wait = {});

bool IsServiceStopped(const platform::Service& service);

// Stops the service for a change (after asking) and, when the change does not happen, puts it
// back as it was found: a failed run leaves a running service running.
class ServiceGuard
{
public:
    ServiceGuard(platform::Service* service, Dialog& dialog, const ServiceWait& wait = {});

    // TRUE when the service is stopped (or there is none); otherwise says why, in the words of the
    // program (failure names its stop message, such as "Could not stop the Pellion Pro service!").
    bool Stop(const std::string& failure);
    bool StoppedIt() const { return m_stoppedIt; }
    // Starts the service again when this guard stopped it; FALSE (after a message) when it does not
    // start.
    bool Restore();

private:
    platform::Service* m_service;
    Dialog& m_dialog;
    ServiceWait m_wait;
    bool m_stoppedIt = false;
};

// "running (process 123)", "stopped"...
std::string DescribeState(const platform::ServiceStatus& status);

} // namespace tools
