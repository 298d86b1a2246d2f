#pragma once

// What the monitors count for the metrics page: checks by result, how late timer events fire,
// and tasks run, by the check result that chose them and their own result.

#include "core/ObjectInterface.h"

namespace core {

void CountCheck(ENUM_JOB_STATUS result);
// Seconds between when a monitor's timer was due and when its event arrived.
void ObserveTimerLateness(double seconds);
void CountTaskRun(ENUM_JOB_STATUS chosenBy, ENUM_JOB_STATUS outcome);

} // namespace core
