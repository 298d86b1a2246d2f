// PellionSysLogDaemon.dll: the receiver started and stopped by the service, handing every message to
// the syslog consolidation component.
#include "SysLogConsolidation.h"
#include "SysLogDaemonAbi.h"
#include "SysLogReceiver.h"
#include "platform/EventLog.h"
#include "platform/Profile.h"

#include <charconv>
#include <dlfcn.h>
#include <type_traits>

namespace {

// Used when the settings file has no Port key.
constexpr int kDefaultPort = 514;

syslogd::SysLogReceiver& Receiver()
{
    // A function-local static, built on the first call and shared by every export. Each parsed
    // message goes to the consolidation component, with the host named in the message, or the
    // sender when the message names none.
    static syslogd::SysLogReceiver receiver(
        [](const syslogd::SysLogMessage& message, const std::string& sender) {
            SysLogConsolidation.AddSysLogMessage(message.severity, message.facility,
                                                 message.hostname.empty() ? sender : message.hostname,
                                                 message.text);
        });
    return receiver;
}

// The settings file lives beside this library, wherever it was loaded from.
std::string SettingsFile()
{
    Dl_info info{};
    // Looks up the library holding Receiver to find its own path. If that fails, the bare file
    // name is used, which is resolved against the working directory.
    if (!dladdr(reinterpret_cast<void*>(&Receiver), &info) || !info.dli_fname)
        return "PellionSysLogDaemon.ini";
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
           "PellionSysLogDaemon.ini";
}

void ReportFailure(const std::string& reason)
{
    platform::ReportEvent(platform::EventType::Error,
                          "PellionSysLogDaemon: syslog messages cannot be received: " + reason);
}

} // namespace

extern "C" {

BOOL Startup()
{
    // A second Startup while the receiver runs returns TRUE without reading the settings again.
    if (Receiver().IsRunning())
        return TRUE;
    std::string file = SettingsFile();
    int port = kDefaultPort;
    if (auto text = platform::ReadProfileValue(file, "Settings", "Port")) {
        auto result = std::from_chars(text->data(), text->data() + text->size(), port);
        // from_chars must consume the whole value, so "514 " or "514x" is refused rather than read
        // as 514. A missing key keeps the default.
        if (result.ec != std::errc() || result.ptr != text->data() + text->size()) {
            ReportFailure("the port \"" + *text + "\" in " + file + " is not a number");
            return FALSE;
        }
    }
    // A missing Address key means listening on every IPv4 interface.
    std::string address = platform::ReadProfileValue(file, "Settings", "Address").value_or("0.0.0.0");
    std::string error;
    if (!Receiver().Start(address, port, error)) {
        ReportFailure("UDP port " + std::to_string(port) + " on " + address + ": " + error);
        return FALSE;
    }
    return TRUE;
}

BOOL Terminate()
{
    Receiver().Stop();
    return TRUE;
}

BOOL IsRunning()
{
    return Receiver().IsRunning() ? TRUE : FALSE;
}

DWORD GetReceivedCount()
{
    // The receiver's count is narrowed to the DWORD the export type requires.
    return static_cast<DWORD>(Receiver().GetReceivedCount());
}

DWORD GetMalformedCount()
{
    return static_cast<DWORD>(Receiver().GetMalformedCount());
}

} // extern "C"

// These checks fail the build if an export's signature drifts from the pointer type the service
// casts it to.
static_assert(std::is_same_v<decltype(&Startup), PfnSysLogDaemonStartup>);
static_assert(std::is_same_v<decltype(&Terminate), PfnSysLogDaemonTerminate>);
static_assert(std::is_same_v<decltype(&IsRunning), PfnSysLogDaemonIsRunning>);
static_assert(std::is_same_v<decltype(&GetReceivedCount), PfnSysLogDaemonGetReceivedCount>);
static_assert(std::is_same_v<decltype(&GetMalformedCount), PfnSysLogDaemonGetMalformedCount>);
