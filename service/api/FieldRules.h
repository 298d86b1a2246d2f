#pragma once

// The checks the console's plug-in forms make, by property name, for the same properties set
// through the API: ports, time-outs, MAC addresses (stored as the twelve digits the task reads),
// required host names, addresses, thresholds and the fixed choices.

#include "service/api/ApiCall.h"

namespace apiv1 {

// Checks every property of a plug-in object's bag (MAC addresses rewritten to their stored form);
// faults become field errors under prefix ("properties.Port").
void CheckPluginFields(CProperties& bag, const std::string& prefix, Json& fieldErrors);

// Twelve upper-case hexadecimal digits from "02:00:00:00:00:21", "02-00-...", or the digits
// alone; empty when the text is none of these.
std::string NormalizedMac(const std::string& text);

} // namespace apiv1
