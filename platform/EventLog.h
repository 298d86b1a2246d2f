#pragma once

// The event log: lines an administrator should see (start-up and shut-down, a component that cannot
// start). A process started as a service writes them to syslog(3) with its service name as ident;
// any other process writes them to standard output, one line each. Without /dev/log the service
// appends them to "<source>.log" in the program's (the installation) folder.

#include <string_view>

namespace platform {

enum class EventType
{
    Information,
    Warning,
    Error,
};

// The source events are written under; empty sends them to standard output. Until a program sets
// one, the service name the service manager gave the process (GetServiceNameFromEnvironment), if any.
void SetEventSource(std::string_view source);

void ReportEvent(EventType type, std::string_view text);

} // namespace platform
