#pragma once

// The metrics page: the counters the components keep (platform/Metrics.h) and the state of the
// configuration tree read at scrape time, in the Prometheus text format.

#include <cstddef>
#include <string>

class CMainThread;

namespace apiv1 {

std::string MetricsText(CMainThread& tree, std::size_t activeSessions);

} // namespace apiv1
