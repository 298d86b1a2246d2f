#pragma once

// The event-log consolidation pairs the setup assistant adds to the database settings file: an
// Application and a System pair per computer, inserted before the "[History]" line so that they
// end the section before it ([EventLogConsolidation] in the database installer's file).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace setupassistant {

// The settings text with the computers' pairs inserted before the first line "[History]": per
// computer Computer, Type, LastTime (now), LastID (0) for "Application", then the same for
// "System", CR LF line ends;
// nullopt when there is none. Pairs continue the numbering of the pairs already in
// [EventLogConsolidation], and a (computer, log) pair already there is not added again.
std::optional<std::string> InsertEventLogPairs(const std::string& settingsText,
                                               const std::vector<std::string>& computers, std::int64_t now);

} // namespace setupassistant
