// A history component for tests: the eleven exports of the real one, recording in memory. Built a
// second time without DoExecuteHistoryQuery to show how the binding treats a component that lacks
// one function.
#include "TestHistory.h"

#include "core/ComponentAbi.h"

#include <mutex>

namespace {

// A single mutex guards all the recorded state, because monitor threads and the test thread call
// these exports at the same time.
std::mutex g_lock;
// Events accumulate here until TestHistoryTakeEvents hands them over.
std::vector<RecordedHistoryEvent> g_events;
// Startup, Terminate and the enable and DSN setters only store their values.
BOOL g_running = FALSE;
BOOL g_enabled = FALSE;
std::string g_dsn;

} // namespace

// C linkage with default visibility exports each function under its plain name, so it can be
// looked up as a symbol.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT BOOL Startup()
{
    std::lock_guard lock(g_lock);
    g_running = TRUE;
    return TRUE;
}

EXPORT BOOL Terminate()
{
    std::lock_guard lock(g_lock);
    g_running = FALSE;
    return TRUE;
}

EXPORT BOOL IsRunning()
{
    std::lock_guard lock(g_lock);
    return g_running;
}

EXPORT void AddHistoryEvent(short eventType, const std::string& computer, const std::string& source,
                            const std::string& keywords, const std::string& description)
{
    std::lock_guard lock(g_lock);
    g_events.push_back({eventType, computer, source, keywords, description});
}

EXPORT void SetEnableHistory(BOOL enable)
{
    std::lock_guard lock(g_lock);
    g_enabled = enable;
}

EXPORT BOOL IsEnabledHistory()
{
    std::lock_guard lock(g_lock);
    return g_enabled;
}

EXPORT BOOL SetHistoryDSN(const std::string& connectionString)
{
    std::lock_guard lock(g_lock);
    g_dsn = connectionString;
    return TRUE;
}

EXPORT void GetHistoryDSN(std::string& connectionString)
{
    std::lock_guard lock(g_lock);
    connectionString = g_dsn;
}

EXPORT void GetLatestEvents(std::string& text)
{
    std::lock_guard lock(g_lock);
    // Reports the last event's description, or an empty string when nothing has been recorded.
    text = g_events.empty() ? std::string() : g_events.back().description;
}

EXPORT BOOL DoDataBaseConnection()
{
    return TRUE;
}

#ifndef TEST_HISTORY_WITHOUT_QUERY
// Echoes the query as a single table row, so callers can see what was passed.
EXPORT BOOL DoExecuteHistoryQuery(const std::string& query, std::string& result)
{
    result = "<tr><td>" + query + "</td></tr>";
    return TRUE;
}
#endif

// Swapping hands over the events without copying them. The clear then drops whatever the caller's
// vector held before.
EXPORT void TestHistoryTakeEvents(std::vector<RecordedHistoryEvent>& events)
{
    std::lock_guard lock(g_lock);
    events.swap(g_events);
    g_events.clear();
}

// These asserts make any signature drift from the binder's pointer types fail at compile time.
static_assert(std::is_same_v<decltype(&AddHistoryEvent), PfnHistoryAddHistoryEvent>);
static_assert(std::is_same_v<decltype(&GetHistoryDSN), PfnHistoryGetHistoryDSN>);
static_assert(std::is_same_v<decltype(&TestHistoryTakeEvents), PfnTestHistoryTakeEvents>);
