#pragma once

// Response-time samples of the service's monitor items go to the store beside the history, into the
// database the history component writes to, while history recording is on.

#include <string>

namespace scripting {

// After the history component started and before monitors run.
void StartResponseTimes();
// After the monitors stopped.
void StopResponseTimes();

// The chart lines of one item over "1h", "24h" or "7d" (see responsetimes::SeriesText), or
// "ERROR: " and the reason.
std::string ResponseTimeChart(const std::string& computer, const std::string& monitor,
                              const std::string& item, const std::string& range);

} // namespace scripting
