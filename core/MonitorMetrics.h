#pragma once

// What the monitors count for the metrics page: checks by result, how late timer events fire,
// and task group runs by the result that chose them and how they ended.

#include "core/ObjectInterface.h"

namespace core {

void CountCheck(ENUM_JOB_STATUS result);
// Seconds between when a monitor's timer was due and when its event arrived.
void ObserveTimerLateness(double seconds);
// Returns outcome, so a task group's run can be counted where it is made.
ENUM_JOB_STATUS CountTaskRun(ENUM_JOB_STATUS chosenBy, ENUM_JOB_STATUS outcome);

} // namespace core
