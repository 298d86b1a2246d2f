#include "service/program/ServiceModule.h"

#include "platform/EventLog.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "platform/Trace.h"
#include "service/program/ServiceRegistration.h"

#include <cstdarg>
#include <cstdio>

namespace service {

CServiceModule g_ServiceModule;

namespace {

BOOL IsRegisteredAsService()
{
    auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kAppIdKey);
    std::string name;
    return key && key->QueryValue("LocalService", name);
}

} // namespace

int CServiceModule::Start(const RunRoutine& run)
{
    // A service only when registered as one and started by a service manager (the managers here say
    // so through the environment). A registered program started by hand, or one started from a
    // shell that inherited a manager's variables, runs as a plain process with its lines on
    // standard output.
    const bool service = IsRegisteredAsService() && platform::GetServiceNameFromEnvironment();
    return Start(service ? RunMode::Service : RunMode::Process, run);
}

int CServiceModule::Start(RunMode mode, const RunRoutine& run)
{
    m_service = mode == RunMode::Service;
    platform::SetEventSource(m_service ? m_serviceName : std::string());
    if (m_service) {
        ServiceMain(run);
    } else {
        // A plain process stops on Ctrl-C or SIGTERM the same way; without the watcher the signals
        // keep their default action.
        m_signals.Start([this](int) { Handler(kServiceControlStop); });
        run();
    }
    m_signals.Stop();
    return static_cast<int>(GetServiceStatus().exitCode);
}

void CServiceModule::ServiceMain(const RunRoutine& run)
{
    SetServiceStatus(platform::ServiceState::StartPending);
    if (!m_signals.Start([this](int) { Handler(kServiceControlStop); })) {
        LogEvent("Handler not installed");
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_status.exitCode = 0;
        m_status.checkPoint = 0;
        m_status.waitHint = 0;
    }
    SetServiceStatus(platform::ServiceState::StartPending);
    run();
    SetServiceStatus(platform::ServiceState::Stopped);
    LogEvent("Service stopped");
}

void CServiceModule::Handler(DWORD control)
{
    switch (control) {
    case kServiceControlStop:
        SetServiceStatus(platform::ServiceState::StopPending);
        PostQuitToMainThread();
        break;
    case kServiceControlPause:
    case kServiceControlContinue:
    case kServiceControlInterrogate:
    case kServiceControlShutdown:
        break;
    default:
        LogEvent("Bad service request");
    }
}

void CServiceModule::LogEvent(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    platform::ReportEvent(platform::EventType::Information, text);
}

void CServiceModule::SetMainThread()
{
    std::lock_guard lock(m_lock);
    m_mainThreadId = platform::GetCurrentThreadId();
    if (m_quitRequested)
        platform::PostThreadMessage(m_mainThreadId, platform::kWmQuit, 0, 0);
}

DWORD CServiceModule::GetMainThreadId() const
{
    std::lock_guard lock(m_lock);
    return m_mainThreadId;
}

void CServiceModule::PostQuitToMainThread()
{
    std::lock_guard lock(m_lock);
    m_quitRequested = true;
    if (m_mainThreadId != 0)
        platform::PostThreadMessage(m_mainThreadId, platform::kWmQuit, 0, 0);
}

void CServiceModule::SetServiceStatus(platform::ServiceState state)
{
    std::lock_guard lock(m_lock);
    m_status.currentState = state;
    platform::Trace("%s: service state %u", m_serviceName.c_str(), static_cast<unsigned>(state));
}

ServiceStatusRecord CServiceModule::GetServiceStatus() const
{
    std::lock_guard lock(m_lock);
    return m_status;
}

} // namespace service
