#include "platform/EventLog.h"

#include "platform/ServiceControl.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <syslog.h>

namespace platform {

namespace {

std::mutex g_lock;
std::optional<std::string> g_source; // unset until the first use or SetEventSource
bool g_syslogOpen = false;

int Priority(EventType type)
{
    switch (type) {
    case EventType::Information:
        return LOG_INFO;
    case EventType::Warning:
        return LOG_WARNING;
    case EventType::Error:
        return LOG_ERR;
    }
    return LOG_INFO;
}

} // namespace

void SetEventSource(std::string_view source)
{
    std::lock_guard lock(g_lock);
    if (g_syslogOpen) {
        closelog();
        g_syslogOpen = false;
    }
    g_source = std::string(source);
}

void ReportEvent(EventType type, std::string_view text)
{
    std::lock_guard lock(g_lock);
    if (!g_source)
        g_source = GetServiceNameFromEnvironment().value_or("");
    if (g_source->empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return;
    }
    if (!g_syslogOpen) {
        // openlog keeps the pointer: g_source lives until the next SetEventSource closes the log.
        openlog(g_source->c_str(), LOG_PID, LOG_DAEMON);
        g_syslogOpen = true;
    }
    syslog(Priority(type), "%.*s", static_cast<int>(text.size()), text.data());
}

} // namespace platform
