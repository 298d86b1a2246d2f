#include "HistoryRecorder.h"

#include "db/HtmlRows.h"
#include "platform/ComputerName.h"

namespace history {

namespace {

const components::TableLayout kHistoryTable{"History",
                                            {{"sdate", 0},
                                             {"event_type", 0},
                                             {"computer", 50},
                                             {"source", 255},
                                             {"keywords", 255},
                                             {"description", 255}}};

components::Row DropWarning(uint64_t dropped)
{
    return {platform::Now(),
            {1, platform::GetComputerName(), std::string("History"), std::string("History"),
             std::to_string(dropped) +
                 " history events were dropped because the history database could not keep up with them."}};
}

} // namespace

HistoryRecorder::HistoryRecorder()
    : m_writer("History writer", kHistoryTable, components::RowWriterSettings{}, DropWarning),
      m_query("history_event_id")
{}

bool HistoryRecorder::Startup()
{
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
    auto row = std::make_shared<const components::Row>(
        components::Row{platform::Now(), {int(eventType), computer, source, keywords, description}});
    {
        std::lock_guard lock(m_latestLock);
        if (m_latest.size() == kLatestEvents)
            m_latest.pop_front();
        m_latest.push_back(row);
    }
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
    std::deque<components::RowPtr> latest;
    {
        std::lock_guard lock(m_latestLock);
        latest = m_latest;
    }
    std::string text;
    for (auto it = latest.rbegin(); it != latest.rend(); ++it) {
        text += "<tr><td>";
        text += db::FormatTimestamp(components::ToTimestamp((*it)->time));
        text += "</td>";
        for (const auto& value : (*it)->values) {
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
