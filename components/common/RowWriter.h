#pragma once

#include "common/RowRing.h"
#include "db/Odbc.h"
#include "platform/Clock.h"
#include "platform/Handle.h"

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

struct ColumnLayout
{
    const char* name;
    size_t maxBytes; // text columns: the widest value the column takes on every server; 0 otherwise
};

// A table the writer inserts into. The first column is the event time (sdate); the others take the
// row's values in order.
struct TableLayout
{
    const char* table;
    std::vector<ColumnLayout> columns;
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
    unsigned maxRetryMs = 8000;
    unsigned stopFlushMs = 2000; // how long Stop may spend writing what is still queued
};

struct RowWriterStatistics
{
    uint64_t written = 0;
    uint64_t dropped = 0;  // oldest rows dropped because the queue was full
    uint64_t rejected = 0; // rows the database refused on their own
    size_t queued = 0;     // waiting, including the batch being written
    bool connected = false;
};

// Writes rows into one table on its own thread so that callers never wait for the database.
// Rows are queued (bounded, oldest dropped first and counted) and written in batched transactions.
// When the database fails, the batch is kept and written again after a reconnect with growing
// back-off; when the database refuses rows while it answers and the table is usable, those rows alone
// are dropped.
// After drops, once writing works again, one row made by the drop-warning function says how many.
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

    RowWriter(std::string threadName, TableLayout layout, RowWriterSettings settings,
              DropWarning dropWarning);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void Push(RowPtr row);
    // Rows queued so far go to the database named last; an empty string holds them.
    void SetConnectionString(const std::string& connectionString);
    std::string GetConnectionString() const;

    bool Start();
    void Stop();
    bool IsRunning() const;

    RowWriterStatistics GetStatistics() const;
    // Waits until nothing is queued (true) or the time has passed (false).
    bool WaitUntilWritten(unsigned timeoutMs) const;

private:
    void Run();
    bool WaitForWork(std::string& connectionString, bool& changed);
    bool TakeBatchLocked();
    bool EnsureConnected(const std::string& connectionString);
    bool WriteBatch();
    void WriteRowsOneByOne();
    bool TableAnswers();
    void BackOff(unsigned& retryMs);
    bool Insert(const Row& row);
    void NoteWritten(size_t rows, size_t stillInFlight);
    bool IdleLocked() const;

    const std::string m_threadName;
    const TableLayout m_layout;
    const RowWriterSettings m_settings;
    const DropWarning m_dropWarning;
    std::string m_insertSql;
    std::string m_probeSql;

    RowRing<RowPtr> m_ring;
    std::atomic<uint64_t> m_dropped{0};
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
    platform::Handle m_thread = platform::kNullHandle;

    // Writer thread only.
    db::Connection m_connection;
    std::unique_ptr<db::Statement> m_insert;
    std::string m_connectedWith;
    std::vector<RowPtr> m_batch;
    std::vector<db::Value> m_values;
    std::vector<std::string> m_fitted; // reserved up front: the values point into it
};

} // namespace components
