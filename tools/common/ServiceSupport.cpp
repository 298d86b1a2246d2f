#include "tools/common/ServiceSupport.h"

#include <thread>

namespace tools {

using platform::ServiceState;
using platform::ServiceStatus;

WaitResult WaitForServiceState(const platform::Service& service, ServiceState target, const ServiceWait& wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait.limit;
    for (;;) {
        ServiceStatus status;
        if (!service.QueryStatus(status))
            return WaitResult::Failed;
        if (status.currentState == target)
            return WaitResult::Reached;
        if (std::chrono::steady_clock::now() >= deadline)
            return WaitResult::TimedOut;
        std::this_thread::sleep_for(wait.poll);
    }
}

bool IsServiceStopped(const platform::Service& service)
{
    ServiceStatus status;
    return service.QueryStatus(status) && status.currentState == ServiceState::Stopped;
}

StopOutcome StopServiceForChange(platform::Service& service, Dialog& dialog, const ServiceWait& wait)
{
    ServiceStatus status;
    if (!service.QueryStatus(status))
        return StopOutcome::Refused;
    if (status.currentState == ServiceState::Stopped)
        return StopOutcome::WasStopped;
    if (!dialog.Ask(kStopQuestion, "Warning"))
        return StopOutcome::Declined;
    // A service already on its way down needs no second stop control.
    if (status.currentState != ServiceState::StopPending && !service.Stop()) {
        if (platform::GetServiceError() != platform::kErrorServiceNotActive)
            return StopOutcome::Refused;
    }
    switch (WaitForServiceState(service, ServiceState::Stopped, wait)) {
    case WaitResult::Reached:
        return StopOutcome::Stopped;
    case WaitResult::TimedOut:
        return StopOutcome::TimedOut;
    case WaitResult::Failed:
        return StopOutcome::Refused;
    }
    return StopOutcome::Refused;
}

StartOutcome StartServiceAndWait(platform::Service& service, const ServiceWait& wait)
{
    ServiceStatus status;
    if (!service.QueryStatus(status))
        return StartOutcome::Refused;
    if (status.currentState == ServiceState::Running)
        return StartOutcome::WasRunning;
    if (status.currentState != ServiceState::StartPending && !service.Start())
        return StartOutcome::Refused;
    switch (WaitForServiceState(service, ServiceState::Running, wait)) {
    case WaitResult::Reached:
        return StartOutcome::Started;
    case WaitResult::TimedOut:
        return StartOutcome::TimedOut;
    case WaitResult::Failed:
        return StartOutcome::Refused;
    }
    return StartOutcome::Refused;
}

} // namespace tools
