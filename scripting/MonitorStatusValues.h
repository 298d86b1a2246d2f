#pragma once

// The members pages read a monitor's or a filter item's status through (LastResult, LastCheckTime,
// LastMessage, StateSince, NextCheckTime, ResultCount): the live record of the running monitor,
// read from the tree at each call, as script values.

#include "automation/Variant.h"
#include "core/MonitorStatus.h"

#include <ctime>
#include <string>

namespace scripting {

enum class StatusField
{
    Result,    // "TRUE", "FALSE", "ERROR", or "" before the first check
    Time,      // date of the last check, Empty before it
    Message,   // text
    Since,     // date the result has held since, Empty before the first check
    NextCheck, // date the next check is due, Empty when none is armed
    Count,     // checks in a row with this result
};

// The record of the monitor (item empty) or of one of its filter items; a monitor or item that
// was never checked (or no longer exists) reads as an unchecked record.
core::StatusRecord ReadStatusRecord(const std::string& group, const std::string& computer,
                                    const std::string& monitor, const std::string& item);

automation::Variant StatusValue(const core::StatusRecord& record, StatusField field);

// A moment as a script date in local time; Empty for 0.
automation::Variant LocalDate(std::time_t moment);

} // namespace scripting
