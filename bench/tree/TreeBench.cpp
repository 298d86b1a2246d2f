// Loads and saves a configuration of 100 logical groups (settable) x 10 computers x 10 monitors
// (10,000 monitors, each with two filter items and one task, all enabled) through CMainThread's
// LoadSettings and SaveSettings, in a temporary installation folder.
//
// Load time runs until LoadSettings returns, by which time every monitor's thread has been started;
// save time covers SaveSettings (accounts, database settings, the [Monitors] section rebuilt and
// written to disk, every monitor told to stop).
//
// usage: tree_bench [runs] [monitors, a multiple of 100]
#include "core/DllManager.h"
#include "core/TimerThread.h"
#include "platform/Profile.h"
#include "service/MainThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int g_groups = 100;
constexpr int kComputers = 10;
constexpr int kMonitors = 10;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// CPU seconds (user + system) of the calling thread or of the whole process.
double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall-clock and CPU time of one step: the caller's thread, and the process (monitor threads too).
struct Step
{
    double wall = 0, threadCpu = 0, processCpu = 0, systemCpu = 0;
    long pageFaults = 0;
};

double SystemSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
}

long PageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

template <class Work> Step Measure(Work work)
{
    const double thread0 = CpuSeconds(RUSAGE_THREAD), process0 = CpuSeconds(RUSAGE_SELF);
    const double system0 = SystemSeconds();
    const long faults0 = PageFaults();
    const Clock::time_point t0 = Clock::now();
    work();
    const Clock::time_point t1 = Clock::now();
    return {Seconds(t0, t1), CpuSeconds(RUSAGE_THREAD) - thread0, CpuSeconds(RUSAGE_SELF) - process0,
            SystemSeconds() - system0, PageFaults() - faults0};
}

CPellionObjectInterface* MakeObject(const std::string& dll, LONG type, const std::string& name)
{
    platform::LibraryHandle library = nullptr;
    g_DllManager.LoadDLL(dll, GetPluginPath(type, dll), library);
    auto entry = platform::GetProcAddressAs<PfnGetObjectInterface>(library, kGetObjectInterfaceName);
    CPellionObjectInterface* object = entry ? entry() : nullptr;
    if (object)
        object->GetProperties()->SetStringProperty("Name", name);
    return object;
}

bool BuildConfiguration(const service::ServiceFiles& files)
{
    CMainThread tree(files);
    CLogicalGroup groupDefaults;
    CComputer computerDefaults;
    CMonitorEntry monitorDefaults;
    for (int g = 0; g < g_groups; ++g) {
        const std::string group = "Group " + std::to_string(g);
        CProperties bag = groupDefaults.GetProperties();
        bag.SetStringProperty("Name", group);
        tree.SetLogicalGroup(group, bag);
        for (int c = 0; c < kComputers; ++c) {
            const std::string computer = "host-" + std::to_string(g) + "-" + std::to_string(c);
            bag = computerDefaults.GetProperties();
            bag.SetStringProperty("Name", computer);
            tree.SetComputerProperties(group, computer, bag);
            for (int m = 0; m < kMonitors; ++m) {
                const std::string monitor = "Monitor " + std::to_string(m);
                bag = *monitorDefaults.GetFilterGroup().GetProperties();
                bag.SetStringProperty("Name", monitor);
                bag.SetLongProperty("Type", 1);
                bag.SetBoolProperty("Enabled", FALSE); // enabled in the file below, not while building
                if (!tree.SetFilterGroup(group, computer, "", bag, 10, FALSE))
                    return false;
                for (const char* item : {"first check", "second check"}) {
                    if (!tree.SetFilterItem(group, computer, monitor, "",
                                            MakeObject("TreeBenchMonitor.dll", 1, item)))
                        return false;
                }
                if (!tree.SetTaskItem(group, computer, monitor, "OnFalse", "",
                                      MakeObject("TreeBenchTask.dll", 2, "alert")))
                    return false;
            }
        }
    }
    tree.SaveLogicalGroups();
    // Every monitor enabled, as an installation that watches everything would have it.
    for (const auto& [key, value] : platform::GetProfileSection(files.configurationFile, "Monitors")) {
        if (key.size() > 14 && key.compare(key.size() - 14, 14, "FiltersEnabled") == 0)
            platform::WriteProfileValue(files.configurationFile, "Monitors", key, "1");
    }
    platform::FlushProfile(files.configurationFile);
    return true;
}

double RssMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// Each save replaces the file: a new inode.
ino_t Inode(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A console page's changes while every monitor runs: each change is written in the background,
// and the page waits only for its own operation and for the tree lock while a save copies the tree.
void MeasureChangesWhileSaving(CMainThread& tree, const service::ServiceFiles& files)
{
    constexpr int kChanges = 10;
    // The same reads with no save under way: on a busy machine a read waits for the processor too.
    double slowestIdleRead = 0;
    for (int i = 0; i < 200; ++i) {
        const Clock::time_point t0 = Clock::now();
        tree.GetLogicalGroupCount();
        slowestIdleRead = std::max(slowestIdleRead, Seconds(t0, Clock::now()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    tree.StartSaving();
    CLogicalGroup groupDefaults;
    double slowestChange = 0, slowestRead = 0, slowestWrite = 0;
    for (int i = 0; i < kChanges; ++i) {
        const std::string name = "Renamed " + std::to_string(i);
        CProperties bag = groupDefaults.GetProperties();
        bag.SetStringProperty("Name", name);
        const ino_t before = Inode(files.configurationFile);
        const Clock::time_point changed = Clock::now();
        tree.SetLogicalGroup(i == 0 ? "Group 0" : "Renamed " + std::to_string(i - 1), bag);
        slowestChange = std::max(slowestChange, Seconds(changed, Clock::now()));
        // Reads as a page makes them, while the save copies and writes the tree.
        while (Inode(files.configurationFile) == before) {
            const Clock::time_point t0 = Clock::now();
            tree.GetLogicalGroupCount();
            slowestRead = std::max(slowestRead, Seconds(t0, Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        slowestWrite = std::max(slowestWrite, Seconds(changed, Clock::now()));
    }
    std::printf(
        "%d changes saved in the background while every monitor ran: slowest change call %.3f ms, "
        "slowest tree read during a save %.3f ms (%.3f ms with no save), slowest change on disk after "
        "%.3f s\n",
        kChanges, slowestChange * 1e3, slowestRead * 1e3, slowestIdleRead * 1e3, slowestWrite);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (argc > 2)
        g_groups = std::max(1, std::atoi(argv[2]) / (kComputers * kMonitors));
    std::string pattern = (fs::temp_directory_path() / "pellion-tree-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path root(pattern);
    fs::create_directories(root / "Monitors");
    fs::create_directories(root / "Tasks");
    fs::copy_file(BENCH_MONITOR_PATH, root / "Monitors" / "TreeBenchMonitor.dll");
    fs::copy_file(BENCH_TASK_PATH, root / "Tasks" / "TreeBenchTask.dll");
    setenv("PELLION_REGISTRY", (root / "registry.ini").c_str(), 1);
    setenv("PELLION_ADMIN_PASSWORD", "bench", 1);
    SetAppPath(root.string());
    if (!iTimer.Init()) {
        std::fprintf(stderr, "the timer component PellionTimers.DLL must sit beside the program\n");
        return 1;
    }

    const service::ServiceFiles files = service::ServiceFiles::InFolder(root.string());
    platform::WriteProfileValue(files.configurationFile, "PellionProService", "ApplicationPath",
                                root.string());
    if (!BuildConfiguration(files)) {
        std::fprintf(stderr, "building the configuration failed\n");
        return 1;
    }
    const std::size_t keys = platform::GetProfileSection(files.configurationFile, "Monitors").size();
    std::printf("configuration: %d monitors, %zu keys in [Monitors], %.1f MB\n",
                g_groups * kComputers * kMonitors, keys,
                static_cast<double>(fs::file_size(files.configurationFile)) / 1e6);

    std::vector<Step> loads, saves, teardowns;
    for (int run = 0; run < runs; ++run) {
        auto tree = std::make_unique<CMainThread>(files);
        loads.push_back(Measure([&] { tree->LoadSettings(); }));
        // Counted as they stand, whatever the groups are called: the run before renamed one.
        LONG monitors = 0;
        tree->VisitMonitors([&](CLogicalGroup&, CComputer&, CMonitorEntry&) { ++monitors; });
        const double rss = RssMegabytes();
        if (run == 0)
            MeasureChangesWhileSaving(*tree, files);
        saves.push_back(Measure([&] { tree->SaveSettings(); }));
        teardowns.push_back(Measure([&] { tree.reset(); }));
        std::printf(
            "run %d: %ld monitors loaded and started in %.3f s (RSS %.0f MB; %.3f s in the kernel, %ld page "
            "faults), saved in %.3f s, destroyed in %.3f s\n",
            run + 1, static_cast<long>(monitors), loads.back().wall, rss, loads.back().systemCpu,
            loads.back().pageFaults, saves.back().wall, teardowns.back().wall);
        std::fflush(stdout);
    }
    auto median = [](std::vector<Step> steps, double Step::*field) {
        std::sort(steps.begin(), steps.end(),
                  [&](const Step& a, const Step& b) { return a.*field < b.*field; });
        return steps[steps.size() / 2].*field;
    };
    for (const auto& [name, steps, goal] :
         {std::tuple("load", loads, "0.5"), std::tuple("save", saves, "0.5")}) {
        std::printf(
            "%s, median of %d runs: %.3f s wall (goal < %s s); CPU %.3f s on the calling thread, %.3f s "
            "in the process\n",
            name, runs, median(steps, &Step::wall), goal, median(steps, &Step::threadCpu),
            median(steps, &Step::processCpu));
    }
    std::printf("load average while measuring: %s", [] {
        static char text[64] = "?\n";
        if (FILE* file = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(text, sizeof text, file))
                text[0] = 0;
            std::fclose(file);
        }
        return text;
    }());
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
