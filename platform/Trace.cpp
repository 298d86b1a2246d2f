/*
 * Writes timestamped trace lines to standard error or to a file opened for appending, as
 * PELLION_TRACE selects. The first trace configures the output once under TraceLock, and
 * ConfigureTrace reconfigures it, closing any file it had opened. Whole lines are written under
 * the lock, so lines from different threads do not interleave.
 */
#include "platform/Trace.h"

#include "platform/Thread.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/time.h>

namespace platform {
namespace {

std::mutex& TraceLock()
{
    // The mutex is never destroyed, so tracing during static destruction at exit still finds a
    // live mutex.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::atomic<bool> g_configured{false};
std::atomic<bool> g_enabled{false};
FILE* g_output = nullptr; // guarded by TraceLock()

void ConfigureLocked()
{
    if (g_output && g_output != stderr)
        std::fclose(g_output);
    g_output = nullptr;
    const char* setting = std::getenv("PELLION_TRACE");
    // Unset, empty or "0" turns tracing off; "1" means stderr; any other value is a path, and a
    // failed fopen leaves tracing off.
    if (setting && *setting && std::string_view(setting) != "0") {
        if (std::string_view(setting) == "1")
            g_output = stderr;
        else
            g_output = std::fopen(setting, "a");
    }
    g_enabled = g_output != nullptr;
    g_configured = true;
}

void EnsureConfigured()
{
    // Double-checked: the lock is taken only until the first configuration has finished.
    if (g_configured)
        return;
    std::lock_guard lock(TraceLock());
    if (!g_configured)
        ConfigureLocked();
}

} // namespace

bool IsTraceEnabled()
{
    EnsureConfigured();
    return g_enabled;
}

void ConfigureTrace()
{
    std::lock_guard lock(TraceLock());
    ConfigureLocked();
}

void TraceText(std::string_view text)
{
    if (!IsTraceEnabled())
        return;
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(now.tv_usec / 1000));
    std::string line = std::string(stamp) + " [" + GetCurrentThreadName() + "] ";
    line.append(text);
    if (line.back() != '\n')
        line.push_back('\n');

    std::lock_guard lock(TraceLock());
    if (g_output) {
        std::fwrite(line.data(), 1, line.size(), g_output);
        std::fflush(g_output);
    }
}

void Trace(const char* format, ...)
{
    if (!IsTraceEnabled())
        return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0)
        return;
    // vsnprintf reports the full length even when it truncates; longer text is formatted again
    // into a string of exactly that size, with +1 for the terminator that std::string keeps.
    if (static_cast<size_t>(length) < sizeof buffer) {
        TraceText(std::string_view(buffer, length));
        return;
    }
    std::string text(length, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    TraceText(text);
}

} // namespace platform
