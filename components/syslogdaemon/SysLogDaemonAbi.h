#pragma once

// The functions the service looks up by name in PellionSysLogDaemon.dll (all or none are bound).
// Startup starts receiving in the background and returns at once; IsRunning is non-zero while the
// receiver runs; Terminate stops it before the library is unloaded. The receiver's settings are in
// PellionSysLogDaemon.ini beside the library: section "Settings", key "Port" (default 514) and key
// "Address" (the IPv4 address to listen on, default "0.0.0.0": all).

#include "platform/Types.h"

extern "C" {
using PfnSysLogDaemonStartup = BOOL (*)();
using PfnSysLogDaemonTerminate = BOOL (*)();
using PfnSysLogDaemonIsRunning = BOOL (*)();
// Diagnostics: datagrams received and, of those, the malformed ones dropped, since the library loaded.
using PfnSysLogDaemonGetReceivedCount = DWORD (*)();
using PfnSysLogDaemonGetMalformedCount = DWORD (*)();
}

namespace syslogd {
constexpr const char* kDaemonFileName = "PellionSysLogDaemon.dll";
constexpr const char* kFunctionNames[3] = {"Startup", "Terminate", "IsRunning"};
} // namespace syslogd
