// 10,000 running monitors with 1-second intervals and trivial filters for 30 s (all three
// settable): how late their timer events come, how much CPU one check costs, how long starting
// them takes and how much memory they hold.
//
// A monitor re-arms its timer at the end of each check, so the lateness of one timer event is the
// start of check k+1 minus the end of check k minus the interval. Every monitor's filter item
// notes when a check starts and its True task when the check ends. CPU per check is the process's
// user + system time over the measured window divided by the checks in it.
//
// Starts are spread over one interval, as independent monitors start at different moments; the
// start time reported is the time spent inside Start, without the pauses between the calls.
//
// usage: timers_bench [monitors] [seconds] [interval seconds]
#include "core/MonitorInterface.h"
#include "core/TimerThread.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_measuring{false};
std::chrono::seconds g_interval{1};

struct Timeline
{
    std::mutex lock; // uncontended: only the monitor's own thread writes
    Clock::time_point lastEnd{};
    std::vector<double> latenessMs;
    long checks = 0;
};

class StartProbe : public CPellionObjectInterface
{
public:
    explicit StartProbe(Timeline& timeline)
        : CPellionObjectInterface("start", OBJECT_TYPE_MONITOR), m_timeline(timeline)
    {}
    ENUM_JOB_STATUS PerformJob() override
    {
        Clock::time_point now = Clock::now();
        std::lock_guard lock(m_timeline.lock);
        if (g_measuring && m_timeline.lastEnd != Clock::time_point{}) {
            auto late = now - m_timeline.lastEnd - g_interval;
            m_timeline.latenessMs.push_back(std::chrono::duration<double, std::milli>(late).count());
            ++m_timeline.checks;
        }
        return JOB_STATUS_TRUE;
    }

private:
    Timeline& m_timeline;
};

class EndProbe : public CPellionObjectInterface
{
public:
    explicit EndProbe(Timeline& timeline)
        : CPellionObjectInterface("end", OBJECT_TYPE_TASK), m_timeline(timeline)
    {}
    ENUM_JOB_STATUS PerformJob() override
    {
        std::lock_guard lock(m_timeline.lock);
        m_timeline.lastEnd = Clock::now();
        return JOB_STATUS_TRUE;
    }

private:
    Timeline& m_timeline;
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A line of /proc/self/status in MB, e.g. "VmRSS" or "VmHWM".
double StatusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(field), field) == 0 && line[std::strlen(field)] == ':')
            return std::atof(line.c_str() + std::strlen(field) + 1) / 1024.0;
    }
    return 0;
}

double Percentile(std::vector<double>& values, double fraction)
{
    if (values.empty())
        return 0;
    std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

} // namespace

int main(int argc, char** argv)
{
    int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const int interval = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    g_interval = std::chrono::seconds(interval);
    if (!iTimer.Init()) {
        std::fprintf(stderr, "PellionTimers.DLL must sit beside this program\n");
        return 1;
    }

    std::vector<std::unique_ptr<Timeline>> timelines;
    std::vector<std::unique_ptr<CMonitorInterface>> monitors;
    for (int i = 0; i < count; ++i) {
        timelines.push_back(std::make_unique<Timeline>());
        auto monitor = std::make_unique<CMonitorInterface>("bench" + std::to_string(i));
        monitor->GetProperties()->SetLongProperty("TimerValue", interval);
        monitor->SetObject(0, "start", new StartProbe(*timelines.back()));
        monitor->SetObject(1, "end", new EndProbe(*timelines.back()));
        monitors.push_back(std::move(monitor));
    }

    std::printf("%d monitors made: RSS %.0f MB\n", count, StatusMegabytes("VmRSS"));
    // Independent monitors start at different moments; spread the starts over one interval.
    Clock::time_point begin = Clock::now();
    Clock::duration starting{};
    const long long spreadUs = 1000000LL * interval;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(spreadUs * i / count));
        const Clock::time_point before = Clock::now();
        if (!monitors[static_cast<std::size_t>(i)]->Start()) {
            std::fprintf(stderr, "monitor %d did not start\n", i);
            return 1;
        }
        starting += Clock::now() - before;
    }
    std::printf("%d monitors started over %.2f s; time inside Start %.3f s; RSS %.0f MB\n", count,
                std::chrono::duration<double>(Clock::now() - begin).count(),
                std::chrono::duration<double>(starting).count(), StatusMegabytes("VmRSS"));
    // Checks are counted from each monitor's second one on: for long intervals the window opens
    // once the last monitor's first check is done.
    platform::Sleep(2000 + (interval > 1 ? 1000 * static_cast<DWORD>(interval) : 0));

    double cpuBefore = CpuSeconds();
    g_measuring = true;
    platform::Sleep(static_cast<DWORD>(seconds) * 1000);
    g_measuring = false;
    double cpu = CpuSeconds() - cpuBefore;

    std::vector<double> lateness;
    long checks = 0;
    for (auto& timeline : timelines) {
        std::lock_guard lock(timeline->lock);
        lateness.insert(lateness.end(), timeline->latenessMs.begin(), timeline->latenessMs.end());
        checks += timeline->checks;
    }
    const double rss = StatusMegabytes("VmRSS");
    const Clock::time_point stopping = Clock::now();
    for (auto& monitor : monitors)
        monitor->Stop();
    const double stopSeconds = std::chrono::duration<double>(Clock::now() - stopping).count();
    monitors.clear();

    double median = Percentile(lateness, 0.5);
    double p99 = Percentile(lateness, 0.99);
    double worst = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
    std::printf("checks measured: %ld over %d s (%.0f per second)\n", checks, seconds,
                static_cast<double>(checks) / seconds);
    std::printf("lateness: median %.3f ms, p99 %.3f ms, max %.3f ms (goal: p99 under 20 ms)\n", median, p99,
                worst);
    std::printf("CPU per check: %.1f us (goal: under 50 us); CPU used %.2f s of %d s\n",
                checks ? cpu / static_cast<double>(checks) * 1e6 : 0.0, cpu, seconds);
    std::printf("RSS while running %.0f MB (peak %.0f MB); %d monitors stopped in %.3f s\n", rss,
                StatusMegabytes("VmHWM"), count, stopSeconds);
    return 0;
}
