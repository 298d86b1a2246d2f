/*
 * Drives a platform::Service through stop and start with bounded polling. WaitForServiceState
 * queries the status every wait.poll until the target state is reached, a query fails, or
 * wait.limit passes. StopServiceForChange and StartServiceAndWait send a control only when one is
 * needed, then wait and map the result to an outcome. ServiceGuard adds consent and a message for
 * each failing outcome, and remembers in m_stoppedIt whether it did the stopping, so Restore
 * starts only a service that this guard stopped.
 */
#include "tools/common/ServiceSupport.h"

#include <string>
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
        // The state is checked before the deadline, so reaching the target on the last poll still
        // counts: with poll 1000 ms and limit 60000 ms there are about 61 queries at most.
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
    // A failed query ends the stop before any question is asked.
    if (!service.QueryStatus(status))
        return StopOutcome::Refused;
    if (status.currentState == ServiceState::Stopped)
        return StopOutcome::WasStopped;
    // A service that is stopping is asked about too; only a stopped one skips the question.
    if (!dialog.Ask(kStopQuestion, "Warning"))
        return StopOutcome::Declined;
    // A service already on its way down needs no second stop control.
    if (status.currentState != ServiceState::StopPending && !service.Stop()) {
        // A stop refused because the service is no longer active, such as one that stopped after
        // the query, is not a failure: the wait then sees Stopped.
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
    // Start has no such tolerance; a service already starting is only waited for.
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

ServiceGuard::ServiceGuard(platform::Service* service, Dialog& dialog, const ServiceWait& wait)
    : m_service(service), m_dialog(dialog), m_wait(wait)
{}

bool ServiceGuard::Stop(const std::string& failure)
{
    // Without a service there is nothing to stop, and the change may go ahead.
    if (!m_service)
        return true;
    switch (StopServiceForChange(*m_service, m_dialog, m_wait)) {
    case StopOutcome::WasStopped:
        return true;
    case StopOutcome::Stopped:
        // Set only when this guard did the stopping, so a service found stopped stays stopped on
        // Restore.
        m_stoppedIt = true;
        return true;
    case StopOutcome::Declined:
        m_dialog.Message("Nothing was changed: Pellion Pro Service keeps running (the answer was No).");
        return false;
    case StopOutcome::Refused:
        m_dialog.Message(failure + "\n" + platform::FormatServiceError(platform::GetServiceError()) +
                         "\nNothing was changed.");
        return false;
    case StopOutcome::TimedOut:
        m_dialog.Message(failure + "\n" + kServiceWaitTimedOut + "\nNothing was changed.");
        return false;
    }
    return false;
}

bool ServiceGuard::Restore()
{
    if (!m_service || !m_stoppedIt)
        return true;
    // Cleared before starting, so a second Restore does nothing even if this start fails.
    m_stoppedIt = false;
    switch (StartServiceAndWait(*m_service, m_wait)) {
    case StartOutcome::WasRunning:
    case StartOutcome::Started:
        return true;
    case StartOutcome::Refused:
        m_dialog.Message("Could not start Pellion Pro Service again: " +
                         platform::FormatServiceError(platform::GetServiceError()) +
                         "\nStart it with: PellionConfig start");
        return false;
    case StartOutcome::TimedOut:
        m_dialog.Message(std::string("Could not start Pellion Pro Service again: ") + kServiceWaitTimedOut +
                         "\nCheck it with: PellionConfig status");
        return false;
    }
    return false;
}

std::string DescribeState(const ServiceStatus& status)
{
    std::string text;
    switch (status.currentState) {
    case ServiceState::Stopped:
        // A stopped service is described without a process id.
        return "stopped";
    case ServiceState::StartPending:
        text = "starting";
        break;
    case ServiceState::StopPending:
        text = "stopping";
        break;
    case ServiceState::Running:
        text = "running";
        break;
    }
    // The process id is appended only when non-zero, as in "running (process 123)".
    if (status.processId != 0)
        text += " (process " + std::to_string(status.processId) + ")";
    return text;
}

} // namespace tools
