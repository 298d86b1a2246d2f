// PellionProService: registers itself with "-RegServer", "-Service" or "-UnregServer"; otherwise
// runs the service, as a service when a service manager started it and as a plain process (lines on
// standard output, Ctrl-C to stop) when started by hand.

#include "platform/ProgramPath.h"
#include "platform/Thread.h"
#include "service/program/CommandLine.h"
#include "service/program/PrivateFiles.h"
#include "service/program/RunRoutine.h"
#include "service/program/ServiceModule.h"
#include "service/program/ServiceRegistration.h"
#include "service/program/StopSignals.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace service;

    // First, before any thread exists: the stop signals are taken by the service module's watcher
    // only, and one that arrives during start-up waits for it. (The registration switches are
    // short; they run with the signals held.)
    StopSignalWatcher::Block();
    platform::SetCurrentThreadName("PellionPro Main");

    // Components, plug-ins and the history database are found relative to the installation folder.
    const std::string folder = platform::GetProgramFolder();
    if (folder.empty() || ::chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot change to the program's folder \"%s\"\n", kServiceName,
                     folder.c_str());
        return 1;
    }

    switch (FindProgramSwitch(JoinArguments(argc, argv))) {
    // A registration says what it did: silence reads as nothing having happened.
    case ProgramSwitch::UnregServer:
        if (!UnregisterServer())
            return 1;
        std::printf("%s: the service and its registrations are removed.\n", kServiceName);
        return 0;
    case ProgramSwitch::RegServer:
        if (!RegisterServer(RegisterAs::LocalServer))
            return 1;
        std::printf("%s: registered as a local server; the service is removed.\n", kServiceName);
        return 0;
    case ProgramSwitch::Service:
        if (!RegisterServer(RegisterAs::Service))
            return 1;
        std::printf("%s: registered as the service %s. Next: ./Setup sets its account and starts it.\n",
                    kServiceName, kServiceName);
        return 0;
    case ProgramSwitch::None:
        break;
    }

    // Before the first file is made.
    UseOwnerOnlyFileMask();
    MakeDatabaseFilesPrivate(folder);
    for (const std::string& name : RemoveInterruptedSaves(folder))
        std::printf("Removed %s, left by an interrupted save.\n", name.c_str());
    std::fflush(stdout);

    ServiceRunRoutine routine(g_ServiceModule);
    return g_ServiceModule.Start([&routine] { routine.Run(); });
}
