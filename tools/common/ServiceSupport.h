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

} // namespace tools
