/*
 * Records history events. Each added event becomes one shared row. That row goes into a fixed ring
 * of the latest events and, while recording is enabled, into a RowWriter that writes the History
 * table in the background with a spool file, reporting dropped or refused rows as warning events
 * of its own. Viewer reads go through a separate QueryRunner keyed on history_event_id that uses
 * the writer's connection string. The ring fills whether or not the recorder is started or
 * enabled.
 */
#include "HistoryRecorder.h"

#include "db/HtmlRows.h"
#include "platform/ComputerName.h"
#include "platform/DatabaseRows.h"

#include <algorithm>
#include <vector>

namespace history {

namespace {

// sdate is filled from the row's time; the six row values follow in the remaining column order,
// type through site, so every Row built in this file must keep that order.
const components::TableLayout kHistoryTable{"History",
                                            {{"sdate", 0},
                                             {"event_type", 0},
                                             {"computer", 50},
                                             {"source", 255},
                                             {"keywords", 255},
                                             {"description", 255},
                                             {"site", 50, true}},
                                            "history_event_id"};

// The warning is itself an event of type 1 with source and keywords "History", shaped like
// AddEvent's rows so it lands in the same table and can be found by that source.
components::Row DropWarning(uint64_t dropped)
{
    return {platform::Now(),
            {1, platform::GetComputerName(), std::string("History"), std::string("History"),
             std::to_string(dropped) +
                 " history events were dropped because the history database could not keep up with them.",
             platform::GetSiteName()}};
}

components::RowWriterSettings WriterSettings()
{
    components::RowWriterSettings settings;
    settings.spoolFile = components::SpoolFileFor("History");
    return settings;
}

components::Row RefusalWarning(const std::string& reason)
{
    return {platform::Now(),
            {1, platform::GetComputerName(), std::string("History"), std::string("History"),
             "A history event was refused by the history database and dropped: " + reason,
             platform::GetSiteName()}};
}

} // namespace

HistoryRecorder::HistoryRecorder()
    : m_writer("History writer", kHistoryTable, WriterSettings(), DropWarning, RefusalWarning),
      m_query("history_event_id")
{}

bool HistoryRecorder::Startup()
{
    m_writer.SetSpoolLimit(platform::GetRowSpoolLimit());
    return m_writer.Start();
}

bool HistoryRecorder::Terminate()
{
    m_writer.Stop();
    return true;
}

bool HistoryRecorder::IsRunning() const
{
    return m_writer.IsRunning();
}

void HistoryRecorder::AddEvent(short eventType, const std::string& computer, const std::string& source,
                               const std::string& keywords, const std::string& description)
{
    auto row = std::make_shared<const components::Row>(components::Row{
        platform::Now(), {int(eventType), computer, source, keywords, description, platform::GetSiteName()}});
    // The atomic increment gives each caller a unique number from 1 up; event 53 goes to slot 53 %
    // 50 = 3. The number check keeps a slow caller holding number 3 from overwriting event 53 if
    // it takes the slot lock later.
    uint64_t number = ++m_eventCount;
    {
        LatestSlot& slot = m_latest[number % kLatestEvents];
        std::lock_guard lock(slot.lock);
        if (number > slot.number) {
            slot.number = number;
            slot.row = row;
        }
    }
    // The ring and the writer share the same immutable row through the shared pointer, so nothing
    // is copied for the second holder.
    if (m_enabled)
        m_writer.Push(std::move(row));
}

void HistoryRecorder::SetEnabled(bool enabled)
{
    m_enabled = enabled;
}

bool HistoryRecorder::IsEnabled() const
{
    return m_enabled;
}

void HistoryRecorder::SetConnectionString(const std::string& connectionString)
{
    m_writer.SetConnectionString(connectionString);
}

std::string HistoryRecorder::GetConnectionString() const
{
    return m_writer.GetConnectionString();
}

std::string HistoryRecorder::GetLatestEvents() const
{
    std::vector<std::pair<uint64_t, components::RowPtr>> latest;
    for (auto& slot : m_latest) {
        std::lock_guard lock(slot.lock);
        if (slot.row)
            latest.emplace_back(slot.number, slot.row);
    }
    // Slots are in ring order, not time order, so sorting by event number descending is what puts
    // the newest first.
    std::sort(latest.begin(), latest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string text;
    for (const auto& [number, row] : latest) {
        text += "<tr><td>";
        text += db::FormatTimestamp(components::ToTimestamp(row->time));
        text += "</td>";
        // As the viewer queries give them: without the site.
        for (size_t i = 0; i < row->values.size() && i < kHistoryTable.columns.size() - 2; ++i) {
            const db::Value& value = row->values[i];
            text += "<td>";
            if (const int* number = std::get_if<int>(&value))
                text += std::to_string(*number);
            else if (const std::string* s = std::get_if<std::string>(&value))
                db::AppendHtmlEscaped(text, *s);
            text += "</td>";
        }
        text += "</tr>";
    }
    return text;
}

bool HistoryRecorder::Connect()
{
    return m_query.Connect(GetConnectionString());
}

bool HistoryRecorder::ExecuteQuery(const std::string& sql, std::string& rows)
{
    return m_query.Run(GetConnectionString(), sql, rows);
}

} // namespace history
