#pragma once

#include "JournalReader.h"
#include "common/Database.h"
#include "platform/Types.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace evlog {

// The work of the event-log consolidation: a list of (computer, event log) pairs, each with a read
// position, and rounds that copy what each pair's log gained since its position into Event_Log.
// Positions advance only when the rows are written, so nothing is lost while the database is away
// (the journal keeps the entries) and a restart resumes where it stopped. Rows are written once: a
// write after a failure or a restart first leaves out the entries the table already holds. The logs read are
// this computer's journal; pairs naming another computer, or a log this computer does not have, stay listed
// and report the problem once, as an error row in Event_Log.
//
// Threads: the list, flags and connection string are used from any thread under m_lock; Poll and
// its connection belong to the consolidation thread; the viewer's queries have their own connection.
class EventLogConsolidator
{
public:
    struct Pair
    {
        std::string computer;
        std::string log;
        DWORD lastTime = 0; // seconds since 1970 of the last entry copied
        DWORD lastId = 0;   // its microseconds within that second
    };

    // journalFolder: empty for this computer's journal.
    explicit EventLogConsolidator(std::string journalFolder);

    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    void SetConnectionString(const std::string& connectionString);
    std::string GetConnectionString() const;

    // False when the pair is listed already (computer and log compared without letter case).
    bool AddPair(const std::string& computer, const std::string& log, DWORD lastTime, DWORD lastId);
    bool DeletePair(const std::string& computer, const std::string& log);
    void ClearPairs();
    int GetPairCount() const;
    bool GetPair(int index, Pair& out) const;

    // One round over every pair, each reading at most maxEntries entries. True when a pair has more
    // to read (the caller comes back at once), false when all are done or the database is away.
    bool Poll(size_t maxEntries = 1000);

    bool Connect();
    bool ExecuteQuery(const std::string& sql, std::string& rows);
    // The values are bound to the query's ? marks.
    bool ExecuteQuery(const std::string& sql, std::span<const db::Value> parameters, std::string& rows);
    // Tables made before sites lack the column (false also when the database does not answer).
    bool HasSiteColumn();

private:
    struct PairState
    {
        uint64_t id;
        Pair pair;
        bool reported = false;
        // What the table holds past the position is to be looked at before writing: at the first
        // write of a run (the position saved last may be older than the rows stored) and after a
        // failed write (a table without transactions keeps part of a batch).
        bool checkStored = true;
    };

    bool EnsureConnected(const std::string& connectionString);
    bool ReportOnce(const PairState& state, const std::string& description);
    bool WriteEntries(const PairState& state, const std::vector<LogEntry>& entries);
    // Leaves out the entries the table holds already; false when the table cannot be read.
    bool LeaveOutStored(const PairState& state, std::vector<LogEntry>& entries);
    void SetCheckStored(uint64_t id, bool check);
    void Advance(uint64_t id, uint64_t usec);
    void MarkReported(uint64_t id);

    mutable std::mutex m_lock;
    bool m_enabled = false;
    std::string m_connectionString;
    std::vector<PairState> m_pairs;
    uint64_t m_nextId = 1;

    // Consolidation thread only.
    JournalReader m_journal;
    db::Connection m_connection;
    std::unique_ptr<db::Statement> m_insert;
    std::string m_connectedWith;
    bool m_withSite = false; // the table has the site column
    std::string m_attemptedWith;
    std::chrono::steady_clock::time_point m_nextAttempt{};
    std::chrono::milliseconds m_retry{1000};

    components::QueryRunner m_query;
};

} // namespace evlog
