#pragma once

// The run routine: brings the service up in a fixed order, waits in the main thread's message loop
// for the quit message and takes everything down in a fixed order. The start-up and shut-down
// lines are the administrator's record of both; their texts are what operators search for.
//
// Threads: everything here runs on the main thread. The components it starts (timer control,
// history, the two consolidation threads, the configuration tree and its monitors, the console
// master and its workers, the syslog receiver) run their own threads and are stopped here, the
// console first so that no page runs while the settings are saved.

#include "automation/Guid.h"
#include "service/program/ServiceModule.h"
#include "service/program/SysLogReceiverBinding.h"

#include <memory>
#include <vector>

class CMainThread;

namespace apiv1 {
class ApiServer;
}

namespace service {

// Logged once at start-up by a service running as root (started by hand): plug-ins, pages and
// parsers then run with every right on the computer.
inline constexpr const char* kRunsAsRootWarning =
    "Warning: the service runs as root, so every plug-in, page and parser has full power over this "
    "computer. Run it as its own account: the package's unit runs it as the user pellion with only "
    "the capabilities it needs.";

class ServiceRunRoutine
{
public:
    explicit ServiceRunRoutine(CServiceModule& module);
    ~ServiceRunRoutine();
    ServiceRunRoutine(const ServiceRunRoutine&) = delete;
    ServiceRunRoutine& operator=(const ServiceRunRoutine&) = delete;

    void Run();

private:
    // Steps up to the console and the syslog receiver; false when a step that must succeed failed
    // (its line is logged and nothing after it was started).
    bool StartUp();
    void MessageLoop();
    void ShutDown();

    void PrepareInstallation();
    void RegisterClassObjects();
    void RevokeClassObjects();
    void RegisterScriptObjects();
    void ConfigureConsole();
    // The HTTP API and metrics, answered through the console.
    void ConfigureApi();
    // HTTPS settings of the console; makes a self-signed certificate when none is configured.
    void ConfigureConsoleTls(const std::string& file);

    CServiceModule& m_module;
    std::unique_ptr<CMainThread> m_tree;
    std::unique_ptr<apiv1::ApiServer> m_api;
    SysLogReceiverBinding m_sysLogReceiver;
    std::vector<automation::CLSID> m_registeredClasses;
};

} // namespace service
