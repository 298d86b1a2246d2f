#pragma once

// Response times measured by monitor items (ping, TCP port, web page) on their way to the service's
// sample store. A monitor names the computer and itself for the checks it runs on its thread; the
// item adds its own name and the time. The service installs the sink; without one samples are
// dropped, so plug-ins and tests run without a store.

#include "core/CoreApi.h"

#include <string>

namespace core {

struct ResponseSample
{
    std::string computer;
    std::string monitor;
    std::string item;
    double milliseconds = 0;
};

using ResponseTimeSink = void (*)(const ResponseSample& sample);

// Set before monitors run and cleared after they stopped; nullptr drops samples.
PELLION_CORE_API void SetResponseTimeSink(ResponseTimeSink sink);

// Called by an item during a check; outside a ResponseTimeScope it does nothing.
PELLION_CORE_API void RecordResponseTime(const std::string& item, double milliseconds);

// Names the computer and monitor of the checks run on this thread while it lives.
class PELLION_CORE_API ResponseTimeScope
{
public:
    ResponseTimeScope(std::string computer, std::string monitor);
    ~ResponseTimeScope();
    ResponseTimeScope(const ResponseTimeScope&) = delete;
    ResponseTimeScope& operator=(const ResponseTimeScope&) = delete;

    const std::string& Computer() const { return m_computer; }
    const std::string& Monitor() const { return m_monitor; }

private:
    std::string m_computer;
    std::string m_monitor;
    const ResponseTimeScope* m_previous;
};

} // namespace core
