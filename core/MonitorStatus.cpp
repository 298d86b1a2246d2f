#include "core/MonitorStatus.h"

namespace core {

const char* ResultWord(const StatusRecord& record)
{
    if (!record.checked)
        return "";
    switch (record.result) {
    case JOB_STATUS_TRUE:
        return "TRUE";
    case JOB_STATUS_FALSE:
        return "FALSE";
    case JOB_STATUS_ERROR:
        return "ERROR";
    }
    return "ERROR";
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
        record.count = 1;
    } else {
        ++record.count;
    }
    return changed;
}

} // namespace core
