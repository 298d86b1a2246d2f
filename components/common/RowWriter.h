#pragma once

#include "common/RowRing.h"
#include "db/Odbc.h"
#include "platform/Clock.h"
#include "platform/Handle.h"
#include "platform/Metrics.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace components {

class RowSpool;
// Whether a record appended to the spool must be on disk before the caller goes on.
enum class SpoolSync
{
    Later,
    Now
};

struct ColumnLayout
{
    const char* name;
    size_t maxBytes;       // text columns: the widest value the column takes on every server; 0 otherwise
    bool optional = false; // tables made before it lack it: its value is left out where it is missing
};

// A table the writer inserts into. The first column is the event time (sdate); the others take the
// row's values in order. keyColumn, when the table has one, is its ascending key that the database
// gives each new row (auto-increment, identity): after a failure whose outcome the writer cannot
// know, the rows past the key it saw before show which rows of the batch were stored.
struct TableLayout
{
    const char* table;
    std::vector<ColumnLayout> columns;
    const char* keyColumn = nullptr;
};

struct Row
{
    platform::TimePoint time;
    std::vector<db::Value> values;
};
using RowPtr = std::shared_ptr<const Row>;

struct RowWriterSettings
{
    size_t capacity = 131072; // queued rows (rounded up to a power of two); past it the oldest are dropped
    size_t batchSize = 256;   // rows per transaction
    unsigned firstRetryMs = 250;
    unsigned maxRetryMs = 3000;  // so rows flow again within seconds once the database is back
    unsigned stopFlushMs = 2000; // how long Stop may spend writing what is still queued
    // Where rows wait while the database cannot take them, so that they outlive the process; Start
    // delivers what an earlier run left. Empty for none (rows then wait in memory). Past the limit the
    // oldest rows are left out, and a drop warning says how many.
    std::string spoolFile;
    uint64_t spoolLimitBytes = uint64_t(100) << 20;
    // For tests: runs after each commit, before the writer notes the rows as written (a kill here
    // is the worst moment for a crash).
    std::function<void()> afterCommit;
};

struct RowWriterStatistics
{
    uint64_t written = 0;
    uint64_t dropped = 0;      // oldest rows dropped because the queue was full
    uint64_t rejected = 0;     // rows the database refused on their own
    size_t queued = 0;         // waiting in memory, including the batch being written
    size_t spooled = 0;        // waiting in the spool file
    uint64_t spoolDropped = 0; // oldest spooled rows left out for the spool's size limit
    bool connected = false;
};

// What a row writer counts for the metrics page, per table.
struct RowMetrics
{
    explicit RowMetrics(const char* table);
    platform::metrics::Counter& written;
    platform::metrics::Counter& droppedFull;      // the queue was full
    platform::metrics::Counter& droppedRefused;   // the database refused the row's values
    platform::metrics::Counter& droppedSpoolFull; // left out of the spool for its size limit
    platform::metrics::Counter& spooled;
    platform::metrics::Gauge& queued;
    platform::metrics::Gauge& inSpool;
};

// Writes rows into one table on its own thread so that callers never wait for the database.
// Rows are queued (bounded, oldest dropped first and counted) and written in batched transactions.
// When the database fails (full, read-only, locked, connection lost, server gone, table missing),
// the batch is kept and written again on a fresh connection with growing back-off. Only a row the
// database refuses for its values is dropped, alone, and one row made by the refusal-warning function
// says so. A batch is never written twice: after a failure whose outcome is unknown (a commit that
// reported failure, a connection lost mid-batch, a table without transactions) the writer reads the
// rows stored since the batch began (by the table's key column) and leaves out those it finds.
// After drops, once writing works again, one row made by the drop-warning function says how many.
// With a spool file, rows that cannot be written go there as they come (synced in batches) and are
// written from it, oldest first, once the database answers again, in this or a later run.
//
// Threads: Push, SetConnectionString and the getters run on any thread; the writer thread (named by
// the caller) does all database work. Push only touches the lock-free ring (a caller that finds it
// full drops the oldest row itself); it takes m_lock only to wake a writer that sleeps for want of
// rows. m_lock guards the connection string, the flags, the counters and m_front (rows written
// before the ring's: a drop warning, or what a stop left unwritten). The writer's connection and
// batch belong to the writer thread alone. Stop asks the thread to end, lets it write what is queued
// for up to stopFlushMs while the database answers, and joins it.
class RowWriter
{
public:
    using DropWarning = std::function<Row(uint64_t dropped)>;
    using RefusalWarning = std::function<Row(const std::string& reason)>;

    RowWriter(std::string threadName, TableLayout layout, RowWriterSettings settings, DropWarning dropWarning,
              RefusalWarning refusalWarning = nullptr);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void Push(RowPtr row);
    // Rows queued so far go to the database named last; an empty string holds them.
    void SetConnectionString(const std::string& connectionString);
    std::string GetConnectionString() const;

    // Delivers the rows a previous run left in the spool file first.
    bool Start();
    // Rows still unwritten after the flush time go to the spool file (when there is one).
    void Stop();
    // The spool's size limit for rows spooled from now on.
    void SetSpoolLimit(uint64_t bytes);
    bool IsRunning() const;

    RowWriterStatistics GetStatistics() const;
    // Waits until nothing is queued (true) or the time has passed (false).
    bool WaitUntilWritten(unsigned timeoutMs) const;

private:
    enum class Outcome
    {
        Written,
        Refused, // one row dropped; the rest is to be written at once
        Failed,  // the batch is kept for a later attempt
    };

    void Run();
    // One batch written (true), or a failure to back off from (false).
    bool Attempt(const std::string& connectionString);
    bool WaitForWork(std::string& connectionString, bool& changed);
    bool TakeBatchLocked();
    bool EnsureConnected(const std::string& connectionString);
    // The statements for the columns this database's table has.
    void BuildStatements(const std::vector<bool>& present);
    void Disconnect();
    Outcome WriteBatch();
    // Reads where the table's keys end before a batch is written.
    bool ReadMark();
    // Leaves out of the batch the rows that an attempt of unknown outcome stored.
    bool Reconcile();
    void DropRefused(size_t index, const std::string& reason);
    void BackOff(unsigned& retryMs);
    void OpenSpoolLocked();
    // Moves what waits in memory to the spool file, oldest first.
    void SpoolQueued();
    bool TakeSpoolBatch();
    // The rows of the spool batch before its first unwritten one are delivered.
    void NoteSpoolProgress(long mark, SpoolSync sync);
    void FinishSpoolBatch();
    void NoteSpoolLocked();
    bool Insert(const Row& row);
    void NoteWritten(size_t rows, size_t stillInFlight);
    bool IdleLocked() const;

    const std::string m_threadName;
    const TableLayout m_layout;
    RowWriterSettings m_settings; // the spool limit may change while stopped
    const DropWarning m_dropWarning;
    const RefusalWarning m_refusalWarning;

    RowRing<RowPtr> m_ring;
    std::atomic<uint64_t> m_dropped{0};
    RowMetrics m_metrics;
    std::atomic<bool> m_writerWaiting{false};

    mutable std::mutex m_lock;
    mutable std::condition_variable m_wake;
    mutable std::condition_variable m_idle;
    std::deque<RowPtr> m_front;
    std::string m_connectionString;
    bool m_connectionChanged = false;
    bool m_stopping = false;
    bool m_running = false;
    bool m_connected = false;
    size_t m_inFlight = 0;
    uint64_t m_written = 0;
    uint64_t m_droppedReported = 0;
    uint64_t m_rejected = 0;
    size_t m_spooled = 0; // rows in the spool file (the spool itself is the writer thread's)
    uint64_t m_spoolDropped = 0;
    std::unique_ptr<RowSpool> m_spool;
    platform::Handle m_thread = platform::kNullHandle;

    // Writer thread only.
    std::string m_insertSql;
    std::string m_markSql;
    std::string m_storedSql;
    std::vector<int> m_storedColumn; // per row value: its column in m_storedSql's result, 0 when left out
    db::Connection m_connection;
    std::unique_ptr<db::Statement> m_insert;
    std::string m_connectedWith;
    std::vector<RowPtr> m_batch;
    std::vector<db::Value> m_values;
    std::vector<std::string> m_fitted;  // reserved up front: the values point into it
    long m_mark = -1;                   // the table's highest key before the batch began; -1 unknown
    bool m_unsure = false;              // an attempt on the batch may have stored some of its rows
    std::string m_unsureWith;           // on this database
    std::vector<const Row*> m_warnings; // refusal warnings queued: one refused is not warned about again
    bool m_batchFromSpool = false;
    std::vector<std::pair<const Row*, uint64_t>> m_spoolStarts; // where each row of the batch begins
    uint64_t m_spoolBatchEnd = 0;
};

} // namespace components
