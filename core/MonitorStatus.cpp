/*
 * Folds each check's outcome into a monitor's status record, and reads the result as a word that
 * stays empty until a check has ended.
 */
#include "core/MonitorStatus.h"

#include "core/AlertValues.h"

namespace core {

const char* ResultWord(const StatusRecord& record)
{
    return record.checked ? JobStatusWord(record.result) : "";
}

bool RecordResult(StatusRecord& record, ENUM_JOB_STATUS result, const std::string& message, std::time_t now)
{
    const bool changed = !record.checked || record.result != result;
    record.checked = true;
    record.result = result;
    record.time = now;
    record.message = message;
    if (changed) {
        record.since = now;
        // For example, FALSE, FALSE, TRUE leaves the count at 1, then 2, then 1.
        record.count = 1;
    } else {
        ++record.count;
    }
    return changed;
}

} // namespace core
