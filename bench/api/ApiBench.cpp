// Reads the state of 10,000 monitors (100 groups x 10 computers x 10 monitors, stopped, so the
// machine's cores go to the requests) through the HTTP API of a console listening on loopback in
// this process, with a Bearer token, on keep-nothing HTTP/1.0 connections as scripts make them.
//
// Phases: one monitor's state (GET .../monitors/{name}) from several client threads; then the
// whole list (GET /api/v1/monitors, every monitor with its state in one answer).
//
// usage: api_bench [seconds per phase] [client threads]
#include "HttpConfigMaster.h"
#include "core/DllManager.h"
#include "core/TimerThread.h"
#include "platform/Profile.h"
#include "service/Computer.h"
#include "service/LogicalGroup.h"
#include "service/MainThread.h"
#include "service/MonitorEntry.h"
#include "service/api/ApiServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 100 x 10 x 10 gives the 10,000 monitors built in main and the index range used by the first
// phase.
constexpr int kGroups = 100;
constexpr int kComputers = 10;
constexpr int kMonitors = 10;

// Binding to port 0 of the zeroed address lets the system choose a free loopback port, which
// getsockname then reads back before the socket is closed.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// One request; the status, and the body's size in bytes.
int Get(int port, const std::string& request, size_t& bytes)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection returns status 0, which Phase counts as a failure.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return 0;
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[65536];
    // The HTTP/1.0 request keeps no connection open, so the answer is read until the server closes
    // and recv returns 0.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    bytes = answer.size();
    // In "HTTP/1.0 200 OK" the status code starts at byte 9; requiring more than 12 bytes ensures
    // all three digits are present before atoi reads them.
    return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

struct Result
{
    // failures counts every answer whose status is not 200, including status 0 from a refused
    // connection or an empty answer.
    long requests = 0, failures = 0;
    double seconds = 0;
    std::vector<double> latencies; // milliseconds
    // Largest answer size seen, not a sum, so the report shows how big one answer is.
    size_t bytes = 0;
};

// Each client thread writes only its own Result slot, so no locking is needed; the slots are
// merged after every thread has joined.
template <class Target>
Result Phase(int port, const std::string& token, int threads, double seconds, Target target)
{
    Result total;
    std::vector<Result> results(static_cast<size_t>(threads));
    std::vector<std::thread> clients;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int t = 0; t < threads; ++t) {
        clients.emplace_back([&, t] {
            Result& mine = results[static_cast<size_t>(t)];
            // A request still in flight at the deadline is allowed to finish, which is why the
            // elapsed time is measured after the joins.
            for (long n = 0; Clock::now() < end; ++n) {
                const std::string request =
                    "GET " + target(t, n) + " HTTP/1.0\r\nAuthorization: Bearer " + token + "\r\n\r\n";
                const Clock::time_point sent = Clock::now();
                size_t bytes = 0;
                const int status = Get(port, request, bytes);
                mine.latencies.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                ++mine.requests;
                mine.bytes = bytes;
                if (status != 200)
                    ++mine.failures;
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const Result& r : results) {
        total.requests += r.requests;
        total.failures += r.failures;
        total.latencies.insert(total.latencies.end(), r.latencies.begin(), r.latencies.end());
        total.bytes = std::max(total.bytes, r.bytes);
    }
    // Sorted so that Report can read percentiles by index.
    std::sort(total.latencies.begin(), total.latencies.end());
    return total;
}

void Report(const char* name, const Result& result)
{
    // Percentile by nearest lower index: with 1001 latencies, q = 0.99 reads index 990.
    auto at = [&](double q) {
        return result.latencies.empty()
                   ? 0.0
                   : result.latencies[static_cast<size_t>(q * (result.latencies.size() - 1))];
    };
    std::printf("%s: %ld requests in %.1f s = %.1f req/s; latency p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
                "%ld failed; answer %.1f KB\n",
                name, result.requests, result.seconds, result.requests / result.seconds, at(0.5), at(0.99),
                result.latencies.empty() ? 0.0 : result.latencies.back(), result.failures,
                result.bytes / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // The phase length is at least 1 s (default 10) and the thread count at least 1 (default 4).
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10;
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name.
    std::string pattern = (fs::temp_directory_path() / "pellion-api-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path root(pattern);
    fs::create_directories(root / "Monitors");
    fs::create_directories(root / "Tasks");
    fs::create_directories(root / "site");
    // Both variables are set before the tree is created and loads its settings.
    setenv("PELLION_REGISTRY", (root / "registry.ini").c_str(), 1);
    setenv("PELLION_ADMIN_PASSWORD", "bench", 1);
    SetAppPath(root.string());
    if (!iTimer.Init()) {
        std::fprintf(stderr, "the timer component PellionTimers.DLL must sit beside the program\n");
        return 1;
    }
    const service::ServiceFiles files = service::ServiceFiles::InFolder(root.string());
    auto tree = std::make_unique<CMainThread>(files);
    // The global must point at the tree before LoadSettings; it is cleared only after the tree is
    // destroyed.
    g_pMainThread = tree.get();
    tree->LoadSettings();
    for (int g = 0; g < kGroups; ++g) {
        CProperties group = CLogicalGroup().GetProperties();
        const std::string groupName = "Group " + std::to_string(g);
        group.SetStringProperty("Name", groupName);
        tree->SetLogicalGroup("", group);
        for (int c = 0; c < kComputers; ++c) {
            CProperties computer = CComputer().GetProperties();
            const std::string computerName = "host-" + std::to_string(g) + "-" + std::to_string(c);
            computer.SetStringProperty("Name", computerName);
            // Each computer is added under the group created just above, so groupName must already
            // exist.
            tree->SetComputerProperties(groupName, "", computer);
            for (int m = 0; m < kMonitors; ++m) {
                CProperties monitor = *CMonitorEntry().GetFilterGroup().GetProperties();
                monitor.SetStringProperty("Name", "monitor-" + std::to_string(m));
                // Every monitor is created disabled.
                monitor.SetBoolProperty("Enabled", 0);
                tree->SetFilterGroup(groupName, computerName, "", monitor, 60, FALSE);
            }
        }
    }
    CAccountRecord account;
    account.GetProperties().SetStringProperty("Name", "bench");
    account.GetProperties().SetStringProperty("Rights", kRightsReadOnlyText);
    tree->SetUser(account);
    std::string token;
    service::ApiTokenInfo info;
    // Make fills token, which every request then sends as its Bearer credential.
    tree->GetApiTokens().Make("bench", "reader", "read", token, info);

    // The server answers API requests from the tree it is given, so the tree must outlive the
    // serving phases.
    apiv1::ApiServer server(*tree);
    const int port = FreePort();
    gMaster.SetConfigRoot((root / "site").string());
    gMaster.SetConfigPort(port);
    gMaster.SetAuthorizationObj(tree->GetAuthorizationObject());
    gMaster.SetApiHandler(&server);
    // Root, port, authorization and API handler are all set before Start.
    gMaster.Start();
    // Gives the server time to begin listening; requests made earlier would be refused and counted
    // as failures.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("%d monitors, %d client threads, %.0f s per phase, %u cores\n",
                kGroups * kComputers * kMonitors, threads, seconds, std::thread::hardware_concurrency());

    Report("one monitor's state", Phase(port, token, threads, seconds, [](int t, long n) {
               // Spreads threads and iterations over the 10,000 monitors: t=1, n=0 gives i=7919,
               // so g=79, c=1, m=9, and the path ends
               // Group%2079/computers/host-79-1/monitors/monitor-9.
               const long i = (t * 7919 + n * 104729) % (kGroups * kComputers * kMonitors);
               const long g = i / (kComputers * kMonitors), c = (i / kMonitors) % kComputers,
                          m = i % kMonitors;
               // %20 encodes the space in the group name "Group 79".
               return "/api/v1/groups/Group%20" + std::to_string(g) + "/computers/host-" + std::to_string(g) +
                      "-" + std::to_string(c) + "/monitors/monitor-" + std::to_string(m);
           }));
    // Every request in this phase asks for the same path, the whole list.
    Report("all 10,000 monitors' states",
           Phase(port, token, threads, seconds, [](int, long) { return std::string("/api/v1/monitors"); }));

    // Authorization is removed before the server stops and the handler only after, so no request
    // finds either one missing.
    gMaster.SetAuthorizationObj(nullptr);
    gMaster.Stop();
    gMaster.SetApiHandler(nullptr);
    // Settings are saved into the temporary root, which is removed below.
    tree->SaveSettings();
    tree.reset();
    g_pMainThread = nullptr;
    fs::remove_all(root);
    return 0;
}
