// The installed service (cmake --install of this build into a temporary folder) with 1,000 monitors
// (10 logical groups x 10 computers x 10 monitors, each with a Wake-on-LAN task, checked hourly so
// none runs during a measurement). Goal: the console accepts connections within 1 s of the start.

#include "Loopback.h"
#include "ServiceInstallation.h"
#include "ServiceProcess.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace servicetest;
using namespace std::chrono_literals;

namespace {

std::string ThousandMonitors()
{
    std::string text;
    for (int g = 0; g < 10; ++g) {
        const std::string group = "Group" + std::to_string(g);
        text += group + "Name=Group " + std::to_string(g) + "\n";
        for (int c = 0; c < 10; ++c) {
            const std::string computer = group + "Computer" + std::to_string(c);
            text += computer + "Name=Computer " + std::to_string(c) + "\n";
            for (int m = 0; m < 10; ++m) {
                text += WakeOnLanMonitorKeys(computer + "Monitor" + std::to_string(m),
                                             "Monitor " + std::to_string(g * 100 + c * 10 + m),
                                             "0A1B2C3D4E5F", 3600);
            }
        }
    }
    return text;
}

ServiceInstallation& Installation()
{
    static ServiceInstallation installation;
    static const bool prepared = [] {
        std::string error;
        if (!installation.IsReady(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        installation.WriteConfiguration(ThousandMonitors());
        // One start for the first-start files and the history database, outside the measurements.
        ServiceProcess process;
        process.Start(installation.Program(), {}, installation.Environment());
        WaitForConnections(installation.ConsolePort(), 60s);
        process.Signal(SIGTERM);
        process.WaitForExit(60s);
        // The tree rewrites what it loaded at the stop: the last monitor shows all of them came up.
        if (installation.Read("PellionProService.ini")
                .find("Group9Computer9Monitor9FiltersName=Monitor 999") == std::string::npos) {
            std::fprintf(stderr, "the service did not load the 1,000 monitors\n%s", process.Output().c_str());
            std::exit(1);
        }
        return true;
    }();
    (void)prepared;
    return installation;
}

void StartToConsole(benchmark::State& state)
{
    ServiceInstallation& installation = Installation();
    for (auto _ : state) {
        ServiceProcess process;
        const auto start = std::chrono::steady_clock::now();
        if (!process.Start(installation.Program(), {}, installation.Environment()) ||
            !WaitForConnections(installation.ConsolePort(), 60s)) {
            state.SkipWithError("the console did not answer");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        process.Signal(SIGTERM);
        process.WaitForExit(60s);
    }
}

void StopToExit(benchmark::State& state)
{
    ServiceInstallation& installation = Installation();
    for (auto _ : state) {
        ServiceProcess process;
        if (!process.Start(installation.Program(), {}, installation.Environment()) ||
            !WaitForConnections(installation.ConsolePort(), 60s)) {
            state.SkipWithError("the console did not answer");
            break;
        }
        const auto stop = std::chrono::steady_clock::now();
        process.Signal(SIGTERM);
        if (process.WaitForExit(60s) != 0) {
            state.SkipWithError("the service did not stop cleanly");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count());
    }
}

} // namespace

BENCHMARK(StartToConsole)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(StopToExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
