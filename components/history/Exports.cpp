// The functions the monitoring core binds by name in History/PellionHistory.dll.
#include "HistoryRecorder.h"
#include "core/ComponentAbi.h"

#include <type_traits>

namespace {

// The recorder is built on the first call of any export and lives for the rest of the process, so
// every export works on this one instance and its state.
history::HistoryRecorder& Recorder()
{
    static history::HistoryRecorder recorder;
    return recorder;
}

} // namespace

extern "C" {

BOOL Startup()
{
    return Recorder().Startup() ? TRUE : FALSE;
}

BOOL Terminate()
{
    return Recorder().Terminate() ? TRUE : FALSE;
}

BOOL IsRunning()
{
    return Recorder().IsRunning() ? TRUE : FALSE;
}

void AddHistoryEvent(short eventType, const std::string& computer, const std::string& source,
                     const std::string& keywords, const std::string& description)
{
    Recorder().AddEvent(eventType, computer, source, keywords, description);
}

void SetEnableHistory(BOOL enable)
{
    // Any nonzero BOOL counts as enabled, not only TRUE.
    Recorder().SetEnabled(enable != 0);
}

BOOL IsEnabledHistory()
{
    return Recorder().IsEnabled() ? TRUE : FALSE;
}

BOOL SetHistoryDSN(const std::string& connectionString)
{
    Recorder().SetConnectionString(connectionString);
    // Storing the string cannot fail here, so TRUE comes back whatever the string holds; an
    // unusable string only shows when connecting or querying.
    return TRUE;
}

void GetHistoryDSN(std::string& connectionString)
{
    connectionString = Recorder().GetConnectionString();
}

void GetLatestEvents(std::string& text)
{
    text = Recorder().GetLatestEvents();
}

BOOL DoDataBaseConnection()
{
    return Recorder().Connect() ? TRUE : FALSE;
}

BOOL DoExecuteHistoryQuery(const std::string& query, std::string& result)
{
    return Recorder().ExecuteQuery(query, result) ? TRUE : FALSE;
}

} // extern "C"

// Each assertion stops the build if an export's signature drifts from the pointer type the core
// binds it through; binding by name alone checks no types across the extern "C" boundary.
static_assert(std::is_same_v<decltype(&Startup), PfnHistoryStartup>);
static_assert(std::is_same_v<decltype(&Terminate), PfnHistoryTerminate>);
static_assert(std::is_same_v<decltype(&IsRunning), PfnHistoryIsRunning>);
static_assert(std::is_same_v<decltype(&AddHistoryEvent), PfnHistoryAddHistoryEvent>);
static_assert(std::is_same_v<decltype(&SetEnableHistory), PfnHistorySetEnableHistory>);
static_assert(std::is_same_v<decltype(&IsEnabledHistory), PfnHistoryIsEnabledHistory>);
static_assert(std::is_same_v<decltype(&SetHistoryDSN), PfnHistorySetHistoryDSN>);
static_assert(std::is_same_v<decltype(&GetHistoryDSN), PfnHistoryGetHistoryDSN>);
static_assert(std::is_same_v<decltype(&GetLatestEvents), PfnHistoryGetLatestEvents>);
static_assert(std::is_same_v<decltype(&DoDataBaseConnection), PfnHistoryDoDataBaseConnection>);
static_assert(std::is_same_v<decltype(&DoExecuteHistoryQuery), PfnHistoryDoExecuteHistoryQuery>);
