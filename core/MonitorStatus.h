#pragma once

// The status record of a monitor and of each of its filter items: what the last check found, when,
// why, when the next check is due and since when the result holds. Kept by the monitor (written on
// its own thread, read by the console's threads) so that pages and task policies see the state
// without reading the history database.

#include "core/CoreApi.h"
#include "core/ObjectInterface.h"
#include "platform/Types.h"

#include <ctime>
#include <string>

namespace core {

struct StatusRecord
{
    // False until the first check has ended; the other fields then say nothing.
    bool checked = false;
    ENUM_JOB_STATUS result = JOB_STATUS_ERROR;
    std::time_t time = 0;      // when the last check ended
    std::string message;       // what the check found, in words
    std::time_t since = 0;     // when the result last changed to what it is
    LONG count = 0;            // checks in a row with this result, the last one included
    std::time_t nextCheck = 0; // when the next check is due; 0 when none is armed
    double duration = 0;       // seconds the last check took
};

// "TRUE", "FALSE", "ERROR", or "" before the first check.
PELLION_CORE_API const char* ResultWord(const StatusRecord& record);

// Folds one check's result into the record: a changed result (or the first one) restarts `since`
// and the count. Returns true when the result changed.
PELLION_CORE_API bool RecordResult(StatusRecord& record, ENUM_JOB_STATUS result, const std::string& message,
                                   std::time_t now);

} // namespace core
