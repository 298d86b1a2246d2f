// 10,000 running monitors with 1-second intervals and trivial filters for 30 s (both settable):
// how late their timer events come and how much CPU one check costs.
//
// A monitor re-arms its timer at the end of each check, so the lateness of one timer event is the
// start of check k+1 minus the end of check k minus the interval. Every monitor's filter item
// notes when a check starts and its True task when the check ends. CPU per check is the process's
// user + system time over the measured window divided by the checks in it.
//
// usage: timers_bench [monitors] [seconds]
#include "core/MonitorInterface.h"
#include "core/TimerThread.h"
#include "platform/Thread.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_measuring{false};

struct Timeline
{
    std::mutex lock;  // uncontended: only the monitor's own thread writes
    Clock::time_point lastEnd{};
    std::vector<double> latenessMs;
    long checks = 0;
};

class StartProbe : public CPellionObjectInterface
{
public:
    explicit StartProbe(Timeline& timeline) : CPellionObjectInterface("start", OBJECT_TYPE_MONITOR), m_timeline(timeline) {}
    ENUM_JOB_STATUS PerformJob() override
    {
        Clock::time_point now = Clock::now();
        std::lock_guard lock(m_timeline.lock);
        if (g_measuring && m_timeline.lastEnd != Clock::time_point{}) {
            auto late = now - m_timeline.lastEnd - std::chrono::seconds(1);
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
    explicit EndProbe(Timeline& timeline) : CPellionObjectInterface("end", OBJECT_TYPE_TASK), m_timeline(timeline) {}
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
    if (!iTimer.Init()) {
        std::fprintf(stderr, "PellionTimers.DLL must sit beside this program\n");
        return 1;
    }

    std::vector<std::unique_ptr<Timeline>> timelines;
    std::vector<std::unique_ptr<CMonitorInterface>> monitors;
    for (int i = 0; i < count; ++i) {
        timelines.push_back(std::make_unique<Timeline>());
        auto monitor = std::make_unique<CMonitorInterface>("bench" + std::to_string(i));
        monitor->GetProperties()->SetLongProperty("TimerValue", 1);
        monitor->SetObject(0, "start", new StartProbe(*timelines.back()));
        monitor->SetObject(1, "end", new EndProbe(*timelines.back()));
        monitors.push_back(std::move(monitor));
    }

    // Independent monitors start at different moments; spread the starts over one interval.
    Clock::time_point begin = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(1000000LL * i / count));
        if (!monitors[static_cast<std::size_t>(i)]->Start()) {
            std::fprintf(stderr, "monitor %d did not start\n", i);
            return 1;
        }
    }
    std::printf("%d monitors started in %.2f s\n", count,
                std::chrono::duration<double>(Clock::now() - begin).count());
    platform::Sleep(2000);  // every monitor has completed a check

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
    for (auto& monitor : monitors)
        monitor->Stop();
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
    return 0;
}
