#include "platform/EventLog.h"

#include "platform/ProgramPath.h"
#include "platform/ServiceControl.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex g_lock;
std::optional<std::string> g_source; // unset until the first use or SetEventSource
bool g_syslogOpen = false;

// Without a syslog socket (a container, the built-in manager on a bare system) syslog(3) drops
// every line: they go to "<source>.log" beside the program instead.
bool AppendToLogFile(const std::string& source, EventType type, std::string_view text)
{
    const std::string folder = GetProgramFolder();
    if (folder.empty())
        return false;
    FILE* file = std::fopen((folder + "/" + source + ".log").c_str(), "a");
    if (!file)
        return false;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const char* kind = type == EventType::Error ? "error" : type == EventType::Warning ? "warning" : "info";
    std::fprintf(file, "%s %s[%ld] %s: %.*s\n", stamp, source.c_str(), static_cast<long>(getpid()), kind,
                 static_cast<int>(text.size()), text.data());
    std::fclose(file);
    return true;
}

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
    if (access("/dev/log", F_OK) != 0 && AppendToLogFile(*g_source, type, text))
        return;
    if (!g_syslogOpen) {
        // openlog keeps the pointer: g_source lives until the next SetEventSource closes the log.
        openlog(g_source->c_str(), LOG_PID, LOG_DAEMON);
        g_syslogOpen = true;
    }
    syslog(Priority(type), "%.*s", static_cast<int>(text.size()), text.data());
}

} // namespace platform
