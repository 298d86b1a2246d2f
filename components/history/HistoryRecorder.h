#pragma once

#include "common/Database.h"
#include "common/RowWriter.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

namespace history {

// The history component behind the exported functions: events go to an in-memory list of the
// latest ones and, while recording is enabled, to the History table through a RowWriter, so a
// monitor never waits for the database. Viewer queries use a connection of their own.
class HistoryRecorder
{
public:
    static constexpr size_t kLatestEvents = 50;

    HistoryRecorder();

    bool Startup();
    bool Terminate();
    bool IsRunning() const;

    void AddEvent(short eventType, const std::string& computer, const std::string& source,
                  const std::string& keywords, const std::string& description);
    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    void SetConnectionString(const std::string& connectionString);
    std::string GetConnectionString() const;

    // The latest events, newest first, as table rows like the viewer queries give.
    std::string GetLatestEvents() const;
    bool Connect();
    bool ExecuteQuery(const std::string& sql, std::string& rows);

    components::RowWriterStatistics GetStatistics() const { return m_writer.GetStatistics(); }

private:
    // The latest events: slot n % kLatestEvents holds event number n. A lock per slot keeps
    // concurrent callers from waiting for each other.
    struct LatestSlot
    {
        std::mutex lock;
        uint64_t number = 0;
        components::RowPtr row;
    };

    std::atomic<bool> m_enabled{false};
    std::atomic<uint64_t> m_eventCount{0};
    mutable std::array<LatestSlot, kLatestEvents> m_latest;
    components::RowWriter m_writer;
    components::QueryRunner m_query;
};

} // namespace history
