#include "EventLogConsolidator.h"

#include "common/Text.h"
#include "db/Schema.h"
#include "platform/ComputerName.h"
#include "platform/DatabaseRows.h"
#include "platform/Trace.h"

#include <set>
#include <span>
#include <strings.h>

namespace evlog {

namespace {

constexpr const char* kInsert =
    "INSERT INTO Event_Log (sdate, event_log_type_id, computer, event_type_id, source, "
    "description, category, event_id, suser) VALUES (?,?,?,?,?,?,?,?,?)";
// Tables made before sites lack the site column.
constexpr const char* kInsertWithSite =
    "INSERT INTO Event_Log (sdate, event_log_type_id, computer, event_type_id, source, "
    "description, category, event_id, suser, site) VALUES (?,?,?,?,?,?,?,?,?,?)";
constexpr auto kMaxRetry = std::chrono::milliseconds(60000);

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool IsThisComputer(const std::string& name)
{
    for (const char* local : {"", ".", "localhost", "127.0.0.1", "::1"}) {
        if (SameName(name, local))
            return true;
    }
    return SameName(name, platform::GetComputerName());
}

// Column widths of Event_Log on every server.
std::string Fit(const std::string& text, size_t maxBytes)
{
    return components::FitsAsIs(text, maxBytes) ? text : components::FitText(text, maxBytes);
}

db::Timestamp TimestampOf(uint64_t usec)
{
    return components::ToTimestamp(platform::TimePoint(std::chrono::microseconds(usec)));
}

} // namespace

EventLogConsolidator::EventLogConsolidator(std::string journalFolder)
    : m_journal(std::move(journalFolder)), m_query("event_log_id")
{}

void EventLogConsolidator::SetEnabled(bool enabled)
{
    std::lock_guard lock(m_lock);
    m_enabled = enabled;
}

bool EventLogConsolidator::IsEnabled() const
{
    std::lock_guard lock(m_lock);
    return m_enabled;
}

void EventLogConsolidator::SetConnectionString(const std::string& connectionString)
{
    std::lock_guard lock(m_lock);
    m_connectionString = connectionString;
}

std::string EventLogConsolidator::GetConnectionString() const
{
    std::lock_guard lock(m_lock);
    return m_connectionString;
}

bool EventLogConsolidator::AddPair(const std::string& computer, const std::string& log, DWORD lastTime,
                                   DWORD lastId)
{
    std::lock_guard lock(m_lock);
    for (const auto& state : m_pairs) {
        if (SameName(state.pair.computer, computer) && SameName(state.pair.log, log))
            return false; // one pair reads a log once; a second would copy every entry twice
    }
    m_pairs.push_back({m_nextId++, {computer, log, lastTime, lastId}});
    return true;
}

bool EventLogConsolidator::DeletePair(const std::string& computer, const std::string& log)
{
    std::lock_guard lock(m_lock);
    for (auto it = m_pairs.begin(); it != m_pairs.end(); ++it) {
        if (SameName(it->pair.computer, computer) && SameName(it->pair.log, log)) {
            m_pairs.erase(it);
            return true;
        }
    }
    return false;
}

void EventLogConsolidator::ClearPairs()
{
    std::lock_guard lock(m_lock);
    m_pairs.clear();
}

int EventLogConsolidator::GetPairCount() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_pairs.size());
}

bool EventLogConsolidator::GetPair(int index, Pair& out) const
{
    std::lock_guard lock(m_lock);
    if (index < 0 || index >= static_cast<int>(m_pairs.size()))
        return false;
    out = m_pairs[static_cast<size_t>(index)].pair;
    return true;
}

void EventLogConsolidator::Advance(uint64_t id, uint64_t usec)
{
    std::lock_guard lock(m_lock);
    for (auto& state : m_pairs) {
        // A pair removed (or removed and added again) meanwhile keeps its own position.
        if (state.id == id) {
            state.pair.lastTime = static_cast<DWORD>(usec / 1000000);
            state.pair.lastId = static_cast<DWORD>(usec % 1000000);
        }
    }
}

void EventLogConsolidator::MarkReported(uint64_t id)
{
    std::lock_guard lock(m_lock);
    for (auto& state : m_pairs) {
        if (state.id == id)
            state.reported = true;
    }
}

bool EventLogConsolidator::EnsureConnected(const std::string& connectionString)
{
    if (m_connection.IsOpen() && m_connectedWith == connectionString)
        return true;
    m_insert.reset();
    m_connectedWith.clear();
    auto now = std::chrono::steady_clock::now();
    if (connectionString != m_attemptedWith) {
        // Another database: no reason to wait for the back-off of the previous one.
        m_attemptedWith = connectionString;
        m_nextAttempt = now;
        m_retry = std::chrono::milliseconds(1000);
    }
    if (now < m_nextAttempt)
        return false;
    if (components::OpenDatabase(m_connection, connectionString)) {
        m_withSite = db::HasColumn(m_connection, "Event_Log", db::kSiteColumn);
        m_insert = std::make_unique<db::Statement>(m_connection);
        if (m_insert->Prepare(m_withSite ? kInsertWithSite : kInsert)) {
            m_connectedWith = connectionString;
            m_retry = std::chrono::milliseconds(1000);
            return true;
        }
        m_insert.reset();
    }
    platform::Trace("EVConsolidation: cannot use the database: %s", m_connection.GetLastError().c_str());
    m_connection.Close();
    m_nextAttempt = now + m_retry;
    m_retry = std::min(m_retry * 2, kMaxRetry);
    return false;
}

bool EventLogConsolidator::WriteEntries(const PairState& state, const std::vector<LogEntry>& entries)
{
    if (entries.empty())
        return true;
    if (!m_connection.BeginTransaction())
        return false;
    const std::string site = Fit(platform::GetSiteName(), 50);
    for (const auto& entry : entries) {
        db::Value row[] = {TimestampOf(entry.realtimeUsec),
                           entry.log,
                           Fit(state.pair.computer, 50),
                           entry.eventType,
                           Fit(entry.source, 100),
                           Fit(entry.message, 1024),
                           Fit(entry.category, 50),
                           entry.eventId,
                           Fit(entry.user, 100),
                           site};
        if (!m_insert->Execute(m_withSite ? std::span<const db::Value>(row)
                                          : std::span<const db::Value>(row, 9))) {
            m_connection.Rollback();
            return false;
        }
    }
    if (m_connection.Commit())
        return true;
    m_connection.Rollback();
    return false;
}

void EventLogConsolidator::SetCheckStored(uint64_t id, bool check)
{
    std::lock_guard lock(m_lock);
    for (auto& state : m_pairs) {
        if (state.id == id)
            state.checkStored = check;
    }
}

bool EventLogConsolidator::LeaveOutStored(const PairState& state, std::vector<LogEntry>& entries)
{
    if (entries.empty())
        return true;
    // Rows of this pair (and site) from the second of the first entry on, told apart by what they say.
    std::string sql =
        "SELECT source, description FROM Event_Log WHERE event_log_type_id = ? AND computer = ? "
        "AND sdate >= ?";
    std::vector<db::Value> values{Fit(entries.front().log, 50), Fit(state.pair.computer, 50),
                                  TimestampOf(entries.front().realtimeUsec)};
    if (m_withSite) {
        sql += " AND site = ?";
        values.emplace_back(Fit(platform::GetSiteName(), 50));
    }
    db::Statement statement(m_connection);
    if (!statement.Prepare(sql) || !statement.Execute(values))
        return false;
    std::multiset<std::pair<std::string, std::string>> stored;
    std::string source, description;
    bool isNull = false;
    db::FetchResult fetched;
    while ((fetched = statement.Fetch()) == db::FetchResult::Row) {
        if (!statement.GetText(1, source, isNull) || !statement.GetText(2, description, isNull))
            return false;
        stored.emplace(source, description);
    }
    if (fetched == db::FetchResult::Error)
        return false;
    if (stored.empty())
        return true;
    const size_t before = entries.size();
    std::erase_if(entries, [&](const LogEntry& entry) {
        const auto found = stored.find({Fit(entry.source, 100), Fit(entry.message, 1024)});
        if (found == stored.end())
            return false;
        stored.erase(found);
        return true;
    });
    if (entries.size() < before)
        platform::Trace("EVConsolidation: %zu entries of \"%s\" were stored already; not written again",
                        before - entries.size(), state.pair.log.c_str());
    return true;
}

bool EventLogConsolidator::ReportOnce(const PairState& state, const std::string& description)
{
    if (state.reported)
        return true;
    platform::Trace("EVConsolidation: %s", description.c_str());
    LogEntry entry;
    entry.realtimeUsec = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(platform::Now().time_since_epoch()).count());
    entry.log = Fit(state.pair.log, 50);
    entry.eventType = 1;
    entry.source = "Pellion Pro";
    entry.message = description;
    if (!WriteEntries(state, {entry}))
        return false;
    MarkReported(state.id);
    return true;
}

bool EventLogConsolidator::Poll(size_t maxEntries)
{
    std::vector<PairState> pairs;
    std::string connectionString;
    {
        std::lock_guard lock(m_lock);
        if (!m_enabled || m_connectionString.empty())
            return false;
        pairs = m_pairs;
        connectionString = m_connectionString;
    }
    if (pairs.empty() || !EnsureConnected(connectionString))
        return false;

    bool more = false;
    std::vector<LogEntry> entries;
    for (const auto& state : pairs) {
        bool written = true;
        std::string_view log = KnownLogName(state.pair.log);
        std::string error;
        uint64_t position = uint64_t(state.pair.lastTime) * 1000000 + state.pair.lastId;
        uint64_t last = position;
        if (!IsThisComputer(state.pair.computer)) {
            written = ReportOnce(
                state, "The event log \"" + state.pair.log + "\" of the computer \"" + state.pair.computer +
                           "\" cannot be read: only the logs of this computer are consolidated.");
        } else if (log.empty()) {
            written = ReportOnce(state, "This computer has no event log named \"" + state.pair.log +
                                            "\"; its logs are System, Application and Security.");
        } else if (!m_journal.Read(log, position, maxEntries, entries, last, error)) {
            written = ReportOnce(state, "The event log \"" + state.pair.log + "\" cannot be read: " + error);
        } else if ((!state.checkStored || LeaveOutStored(state, entries)) && WriteEntries(state, entries)) {
            if (state.checkStored)
                SetCheckStored(state.id, false);
            if (last != position)
                Advance(state.id, last);
            more = more || last != position;
        } else {
            SetCheckStored(state.id, true);
            written = false;
        }
        if (!written) {
            // A fresh connection for the next attempt, also while the server answers: a driver may
            // not recover its transaction state after a fault (a disk full, a lock), and would then
            // store rows in autocommit that its failing commit reports as lost, to be written again.
            platform::Trace("EVConsolidation: writing failed: %s", m_connection.GetLastError().c_str());
            m_insert.reset();
            m_connection.Close();
            m_connectedWith.clear();
            return false;
        }
    }
    return more;
}

bool EventLogConsolidator::Connect()
{
    return m_query.Connect(GetConnectionString());
}

bool EventLogConsolidator::ExecuteQuery(const std::string& sql, std::string& rows)
{
    return m_query.Run(GetConnectionString(), sql, rows);
}

bool EventLogConsolidator::ExecuteQuery(const std::string& sql, std::span<const db::Value> parameters,
                                        std::string& rows)
{
    return m_query.Run(GetConnectionString(), sql, parameters, rows);
}

bool EventLogConsolidator::HasSiteColumn()
{
    return m_query.HasColumn(GetConnectionString(), "Event_Log", db::kSiteColumn);
}

} // namespace evlog
