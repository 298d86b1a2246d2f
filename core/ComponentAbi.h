#pragma once

// The functions the core binds by name in the outside history and timer components. A component
// exports each one undecorated (extern "C") with exactly these signatures; text crosses as the
// shared string type, all modules being built by one toolchain.

#include "platform/Handle.h"
#include "platform/Types.h"

#include <string>

extern "C" {

// History component: History/PellionHistory.dll, bound in this order.
using PfnHistoryStartup = BOOL (*)();
using PfnHistoryTerminate = BOOL (*)();
using PfnHistoryIsRunning = BOOL (*)();
// Event types: 0 error, 1 warning, 2 information.
using PfnHistoryAddHistoryEvent = void (*)(short eventType, const std::string& computer,
                                           const std::string& source, const std::string& keywords,
                                           const std::string& description);
using PfnHistorySetEnableHistory = void (*)(BOOL enable);
using PfnHistoryIsEnabledHistory = BOOL (*)();
using PfnHistorySetHistoryDSN = BOOL (*)(const std::string& connectionString);
using PfnHistoryGetHistoryDSN = void (*)(std::string& connectionString);
using PfnHistoryGetLatestEvents = void (*)(std::string& text);
using PfnHistoryDoDataBaseConnection = BOOL (*)();
using PfnHistoryDoExecuteHistoryQuery = BOOL (*)(const std::string& query, std::string& result);

// Timer component: PellionTimers.DLL. Delays are in seconds. AddTimerEvent stores a new wait handle
// (signalled once the delay has passed, until deleted) in *handle, or -1 when it cannot make one.
using PfnAddTimerEvent = void (*)(platform::Handle* handle, DWORD delaySeconds);
using PfnDelTimerEvent = void (*)(platform::Handle* handle);
using PfnResetTimerEvent = void (*)(platform::Handle* handle, DWORD delaySeconds);
}

namespace core {

// Export names in binding order.
constexpr const char* kHistoryFunctionNames[11] = {
    "Startup",
    "Terminate",
    "IsRunning",
    "AddHistoryEvent",
    "SetEnableHistory",
    "IsEnabledHistory",
    "SetHistoryDSN",
    "GetHistoryDSN",
    "GetLatestEvents",
    "DoDataBaseConnection",
    "DoExecuteHistoryQuery",
};
constexpr const char* kTimerFunctionNames[3] = {"AddTimerEvent", "DelTimerEvent", "ResetTimerEvent"};

} // namespace core
