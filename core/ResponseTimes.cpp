/*
 * Each thread keeps a stack of scopes through a thread-local pointer. A scope pushes itself when
 * constructed and restores its predecessor when destroyed, so scopes must end in reverse order on
 * the thread that made them.
 */
#include "core/ResponseTimes.h"

#include <atomic>

namespace core {

namespace {

std::atomic<ResponseTimeSink> g_sink{nullptr};
thread_local const ResponseTimeScope* t_scope = nullptr;

} // namespace

void SetResponseTimeSink(ResponseTimeSink sink)
{
    g_sink = sink;
}

ResponseTimeScope::ResponseTimeScope(std::string computer, std::string monitor)
    : m_computer(std::move(computer)), m_monitor(std::move(monitor)), m_previous(t_scope)
{
    t_scope = this;
}

ResponseTimeScope::~ResponseTimeScope()
{
    t_scope = m_previous;
}

void RecordResponseTime(const std::string& item, double milliseconds)
{
    const ResponseTimeSink sink = g_sink;
    const ResponseTimeScope* scope = t_scope;
    // The negated comparison drops NaN as well as negative times.
    if (!sink || !scope || !(milliseconds >= 0))
        return;
    sink(ResponseSample{scope->Computer(), scope->Monitor(), item, milliseconds});
}

} // namespace core
