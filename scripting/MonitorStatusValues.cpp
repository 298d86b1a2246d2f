/*
 * Turns a running monitor's status record, or one filter item's status record, into script values.
 * ReadStatusRecord fetches the record through the main thread, StatusValue picks one field from
 * it, and LocalDate converts stored moments into local script dates, with 0 meaning no date.
 */
#include "scripting/MonitorStatusValues.h"

#include "automation/DateTime.h"
#include "core/MonitorInterface.h"
#include "platform/LocalTime.h"
#include "service/MainThread.h"

namespace scripting {

using namespace automation;

core::StatusRecord ReadStatusRecord(const std::string& group, const std::string& computer,
                                    const std::string& monitor, const std::string& item)
{
    core::StatusRecord record;
    // Without the main thread or a monitor name, the default record is returned, and it reads as
    // unchecked.
    if (!g_pMainThread || monitor.empty())
        return record;
    g_pMainThread->ReadMonitor(group, computer, monitor, [&](CMonitorInterface& live) {
        if (item.empty())
            record = live.GetStatus();
        else if (!live.GetItemStatus(item, record))
            record.nextCheck = live.GetStatus().nextCheck;
    });
    return record;
}

Variant LocalDate(std::time_t moment)
{
    if (moment == 0)
        return Variant();
    const std::tm local = platform::ToLocalTime(moment);
    double date = 0;
    // tm_year counts from 1900 and tm_mon from 0. A date that MakeDate refuses also becomes Empty.
    if (!MakeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, date))
        return Variant();
    return Variant::Date(date);
}

Variant StatusValue(const core::StatusRecord& record, StatusField field)
{
    switch (field) {
    case StatusField::Result:
        return Variant(std::string(core::ResultWord(record)));
    case StatusField::Time:
        return record.checked ? LocalDate(record.time) : Variant();
    case StatusField::Message:
        return Variant(record.checked ? record.message : std::string());
    case StatusField::Since:
        return record.checked ? LocalDate(record.since) : Variant();
    case StatusField::NextCheck:
        // This field is not gated by checked, because a next check can be armed before any result
        // exists.
        return LocalDate(record.nextCheck);
    case StatusField::Count:
        return Variant(static_cast<int32_t>(record.count));
    }
    return Variant();
}

} // namespace scripting
