/*
 * Feeds monitor results into platform::metrics counters and a histogram. Each function finds its
 * series once, in a function-local static that C++ initialises once even when several threads call
 * it, and afterwards only adds. Index turns a result into the position used by both counter
 * tables.
 */
#include "core/MonitorMetrics.h"

#include "core/AlertValues.h"
#include "platform/Metrics.h"

namespace core {

namespace {

int Index(ENUM_JOB_STATUS result)
{
    // TRUE gives 2 and FALSE 1; ERROR and any other value give 0, so an unknown result is counted
    // as ERROR.
    return result == JOB_STATUS_TRUE ? 2 : result == JOB_STATUS_FALSE ? 1 : 0;
}

// One series of pellion_task_runs_total per pair, labelled with the JobStatusWord of the choosing
// result and of the task's result.
platform::metrics::Counter& Runs(ENUM_JOB_STATUS chosenBy, ENUM_JOB_STATUS outcome)
{
    return platform::metrics::GetCounter(
        "pellion_task_runs_total", "Tasks run, by the check result that chose them and the task's own result",
        platform::metrics::Label("group", JobStatusWord(chosenBy)) + "," +
            platform::metrics::Label("result", JobStatusWord(outcome)));
}

} // namespace

void CountCheck(ENUM_JOB_STATUS result)
{
    // Kept in the order ERROR, FALSE, TRUE so that Index picks the right series.
    static platform::metrics::Counter* counters[] = {
        &platform::metrics::GetCounter("pellion_checks_total", "Monitor checks run, by their result",
                                       platform::metrics::Label("result", "ERROR")),
        &platform::metrics::GetCounter("pellion_checks_total", "Monitor checks run, by their result",
                                       platform::metrics::Label("result", "FALSE")),
        &platform::metrics::GetCounter("pellion_checks_total", "Monitor checks run, by their result",
                                       platform::metrics::Label("result", "TRUE")),
    };
    counters[Index(result)]->Add();
}

void ObserveTimerLateness(double seconds)
{
    static platform::metrics::Histogram& lateness = platform::metrics::GetHistogram(
        "pellion_timer_lateness_seconds", "How late monitor timer events fire after they were due",
        {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10});
    // A negative lateness (an event that arrived before its due time) is recorded as 0; the bucket
    // bounds are in seconds.
    lateness.Observe(seconds < 0 ? 0 : seconds);
}

void CountTaskRun(ENUM_JOB_STATUS chosenBy, ENUM_JOB_STATUS outcome)
{
    // Found once: each run is then one atomic add.
    static platform::metrics::Counter* const runs[3][3] = {
        {&Runs(JOB_STATUS_ERROR, JOB_STATUS_ERROR), &Runs(JOB_STATUS_ERROR, JOB_STATUS_FALSE),
         &Runs(JOB_STATUS_ERROR, JOB_STATUS_TRUE)},
        {&Runs(JOB_STATUS_FALSE, JOB_STATUS_ERROR), &Runs(JOB_STATUS_FALSE, JOB_STATUS_FALSE),
         &Runs(JOB_STATUS_FALSE, JOB_STATUS_TRUE)},
        {&Runs(JOB_STATUS_TRUE, JOB_STATUS_ERROR), &Runs(JOB_STATUS_TRUE, JOB_STATUS_FALSE),
         &Runs(JOB_STATUS_TRUE, JOB_STATUS_TRUE)},
    };
    // Row is the choosing result, column the task's result: a task run for a FALSE check that
    // itself returned TRUE adds to runs[1][2].
    runs[Index(chosenBy)][Index(outcome)]->Add();
}

} // namespace core
