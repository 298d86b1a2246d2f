#pragma once

// The syslog receiver, PellionSysLogDaemon.dll in the installation folder: loaded by path at
// start-up, its three functions bound all or none. The service does without it: a missing library
// or function is not reported and leaves the receiver unbound.

#include "platform/Library.h"
#include "platform/Types.h"

#include <string>

namespace service {

inline constexpr const char* kSysLogReceiverFileName = "PellionSysLogDaemon.dll";

struct SysLogReceiverFunctions
{
    BOOL (*Startup)() = nullptr;
    BOOL (*Terminate)() = nullptr;
    BOOL (*IsRunning)() = nullptr;
};

class SysLogReceiverBinding
{
public:
    SysLogReceiverBinding() = default;
    ~SysLogReceiverBinding();
    SysLogReceiverBinding(const SysLogReceiverBinding&) = delete;
    SysLogReceiverBinding& operator=(const SysLogReceiverBinding&) = delete;

    // Loads the library, binds the functions and, when bound, calls Startup.
    void Bind(const std::string& path);
    // Terminate when the receiver runs, then the library is unloaded.
    void Unbind();

    bool IsLoaded() const { return m_library != nullptr; }
    const SysLogReceiverFunctions& Functions() const { return m_functions; }

private:
    platform::LibraryHandle m_library = nullptr;
    SysLogReceiverFunctions m_functions;
};

} // namespace service
