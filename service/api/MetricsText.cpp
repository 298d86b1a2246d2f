/*
 * Builds the metrics page text: the component counters from platform::metrics::WriteText, then
 * gauge families for the monitor tree and the console session count. The tree is visited once,
 * copying each monitor's labels, enabled flag and status into a vector, and all the text is built
 * from that copy. Every family gets its HELP and TYPE lines ahead of its samples.
 */
#include "service/api/MetricsText.h"

#include "core/MonitorInterface.h"
#include "core/MonitorStatus.h"
#include "platform/Metrics.h"
#include "service/Computer.h"
#include "service/LogicalGroup.h"
#include "service/MainThread.h"
#include "service/MonitorEntry.h"

#include <cstdio>
#include <map>
#include <vector>

namespace apiv1 {

namespace {

// One monitor's copy; labels is the full label set, ready to append to a metric name.
struct MonitorState
{
    std::string labels; // {group="...",computer="...",monitor="..."}
    bool enabled = false;
    core::StatusRecord status;
};

// Nine significant digits, so 1.23456789012 is written as 1.23456789.
std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

void Family(std::string& text, const char* name, const char* type, const char* help)
{
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

} // namespace

std::string MetricsText(CMainThread& tree, std::size_t activeSessions)
{
    using platform::metrics::Label;
    // Copied under the tree lock, written out after it: a scrape of a large tree must not hold up
    // the pages and checks that wait for the lock.
    std::vector<MonitorState> monitors;
    tree.VisitMonitors([&](CLogicalGroup& group, CComputer& computer, CMonitorEntry& entry) {
        MonitorState& state = monitors.emplace_back();
        state.labels = "{" + Label("group", group.GetName()) + "," + Label("computer", computer.GetName()) +
                       "," +
                       Label("monitor", entry.GetFilterGroup().GetProperties()->GetStringValue("Name")) + "}";
        state.enabled = entry.GetFilterGroup().GetProperties()->GetBoolValue("Enabled") != 0;
        state.status = entry.GetMonitor().GetStatus();
    });

    // All five states are seeded with 0 so that each appears even when empty; std::map writes them
    // in key order, with the upper-case words before "disabled" and "unchecked".
    std::map<std::string, long> byState = {
        {"TRUE", 0}, {"FALSE", 0}, {"ERROR", 0}, {"unchecked", 0}, {"disabled", 0}};
    std::string results, durations, checked;
    for (const MonitorState& state : monitors) {
        // A disabled monitor counts as disabled whatever its status; only an enabled, checked
        // monitor counts under its result word.
        if (!state.enabled)
            ++byState["disabled"];
        else if (!state.status.checked)
            ++byState["unchecked"];
        else
            ++byState[core::ResultWord(state.status)];
        // The per-monitor samples need a check to have run, and a disabled monitor that was
        // checked earlier still gets them.
        if (!state.status.checked)
            continue;
        results += "pellion_monitor_result" + state.labels + " " +
                   std::to_string(static_cast<int>(state.status.result)) + "\n";
        durations += "pellion_monitor_check_duration_seconds" + state.labels + " " +
                     Number(state.status.duration) + "\n";
        // The check time is written as whole seconds.
        checked += "pellion_monitor_last_check_timestamp_seconds" + state.labels + " " +
                   std::to_string(static_cast<long long>(state.status.time)) + "\n";
    }

    std::string text = platform::metrics::WriteText();
    Family(text, "pellion_monitors", "gauge", "Monitors by the state they are in");
    for (const auto& [state, count] : byState)
        text += "pellion_monitors{" + Label("state", state) + "} " + std::to_string(count) + "\n";
    Family(text, "pellion_monitor_result", "gauge",
           "Each checked monitor's last result: 2 TRUE, 1 FALSE, 0 ERROR");
    text += results;
    Family(text, "pellion_monitor_check_duration_seconds", "gauge",
           "How long each monitor's last check took");
    text += durations;
    Family(text, "pellion_monitor_last_check_timestamp_seconds", "gauge",
           "When each monitor's last check ended");
    text += checked;
    Family(text, "pellion_console_sessions", "gauge", "Signed-in console sessions");
    text += "pellion_console_sessions " + std::to_string(activeSessions) + "\n";
    return text;
}

} // namespace apiv1
