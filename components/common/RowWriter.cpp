#include "common/RowWriter.h"

#include "common/Database.h"
#include "common/RowSpool.h"
#include "common/Text.h"
#include "db/Schema.h"
#include "platform/Thread.h"
#include "platform/Trace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

namespace components {

RowWriter::RowWriter(std::string threadName, TableLayout layout, RowWriterSettings settings,
                     DropWarning dropWarning, RefusalWarning refusalWarning)
    : m_threadName(std::move(threadName)), m_layout(std::move(layout)), m_settings(settings),
      m_dropWarning(std::move(dropWarning)), m_refusalWarning(std::move(refusalWarning)),
      m_ring(settings.capacity), m_metrics(m_layout.table)
{
    BuildStatements(std::vector<bool>(m_layout.columns.size(), true));
}

void RowWriter::BuildStatements(const std::vector<bool>& present)
{
    std::string columns;
    std::string marks;
    m_storedColumn.assign(m_layout.columns.size() > 0 ? m_layout.columns.size() - 1 : 0, 0);
    int position = 0;
    for (size_t i = 0; i < m_layout.columns.size(); ++i) {
        if (!present[i])
            continue;
        columns += columns.empty() ? "" : ", ";
        columns += m_layout.columns[i].name;
        marks += marks.empty() ? "?" : ",?";
        ++position;
        if (i > 0)
            m_storedColumn[i - 1] = position;
    }
    const std::string table = m_layout.table;
    m_insertSql = "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")";
    if (m_layout.keyColumn) {
        const std::string key = m_layout.keyColumn;
        m_markSql = "SELECT MAX(" + key + ") FROM " + table;
        m_storedSql = "SELECT " + columns + " FROM " + table + " WHERE " + key + " > ? ORDER BY " + key;
    }
}

RowMetrics::RowMetrics(const char* table)
    : written(platform::metrics::GetCounter("pellion_rows_written_total",
                                            "Rows written to the database, by table",
                                            platform::metrics::Label("table", table))),
      droppedFull(platform::metrics::GetCounter(
          "pellion_rows_dropped_total", "Rows dropped, by table and why",
          platform::metrics::Label("table", table) + "," + platform::metrics::Label("reason", "queue_full"))),
      droppedRefused(platform::metrics::GetCounter(
          "pellion_rows_dropped_total", "Rows dropped, by table and why",
          platform::metrics::Label("table", table) + "," + platform::metrics::Label("reason", "refused"))),
      droppedSpoolFull(platform::metrics::GetCounter(
          "pellion_rows_dropped_total", "Rows dropped, by table and why",
          platform::metrics::Label("table", table) + "," + platform::metrics::Label("reason", "spool_full"))),
      spooled(platform::metrics::GetCounter(
          "pellion_rows_spooled_total",
          "Rows moved to the spool file while the database could not take them, by table",
          platform::metrics::Label("table", table))),
      queued(platform::metrics::GetGauge("pellion_rows_queued",
                                         "Rows waiting in memory to be written, by table",
                                         platform::metrics::Label("table", table))),
      inSpool(platform::metrics::GetGauge("pellion_rows_in_spool", "Rows waiting in the spool file, by table",
                                          platform::metrics::Label("table", table)))
{}

RowWriter::~RowWriter()
{
    Stop();
}

void RowWriter::Push(RowPtr row)
{
    const size_t dropped = m_ring.PushDroppingOldest(std::move(row));
    if (dropped) {
        m_dropped.fetch_add(dropped, std::memory_order_relaxed);
        m_metrics.droppedFull.Add(dropped);
    }
    // Counted here and set exactly whenever the writer thread moves rows on.
    m_metrics.queued.Add(1 - static_cast<int64_t>(dropped));
    // Pairs with the fence in WaitForWork: either the writer sees the row or this sees it waiting.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_writerWaiting.load(std::memory_order_relaxed)) {
        std::lock_guard lock(m_lock);
        m_wake.notify_one();
    }
}

void RowWriter::SetConnectionString(const std::string& connectionString)
{
    std::lock_guard lock(m_lock);
    if (connectionString == m_connectionString)
        return;
    m_connectionString = connectionString;
    m_connectionChanged = true;
    m_wake.notify_one();
}

std::string RowWriter::GetConnectionString() const
{
    std::lock_guard lock(m_lock);
    return m_connectionString;
}

bool RowWriter::Start()
{
    std::lock_guard lock(m_lock);
    if (m_running)
        return true;
    if (!m_settings.spoolFile.empty()) {
        m_spool = std::make_unique<RowSpool>(m_settings.spoolFile, m_settings.spoolLimitBytes);
        OpenSpoolLocked();
    }
    m_stopping = false;
    m_thread = platform::CreateThread(m_threadName, [this] { Run(); });
    m_running = m_thread != platform::kNullHandle;
    return m_running;
}

void RowWriter::Stop()
{
    platform::Handle thread;
    {
        std::lock_guard lock(m_lock);
        if (!m_running)
            return;
        m_stopping = true;
        m_wake.notify_one();
        thread = m_thread;
    }
    platform::WaitForSingleObject(thread, platform::kInfinite);
    platform::CloseHandle(thread);
    // The thread has ended: the spool and the batch state are this thread's now.
    SpoolQueued();
    std::lock_guard lock(m_lock);
    m_thread = platform::kNullHandle;
    m_running = false;
    if (m_spool) {
        if (!m_front.empty() || m_ring.Size() != 0)
            platform::Trace("%s: %zu rows could not be kept in %s", m_threadName.c_str(),
                            m_front.size() + m_ring.Size(), m_spool->Path().c_str());
        // What is in the file is the next Start's to deliver.
        if (m_spool->Rows() > 0)
            m_unsure = false;
        m_spool->Close();
        m_spool.reset();
    }
}

void RowWriter::SetSpoolLimit(uint64_t bytes)
{
    std::lock_guard lock(m_lock);
    m_settings.spoolLimitBytes = bytes;
}

void RowWriter::OpenSpoolLocked()
{
    if (!m_spool->Open()) {
        NoteSpoolLocked();
        return;
    }
    if (m_spool->Rows() > 0) {
        platform::Trace("%s: %zu rows of an earlier run to deliver", m_threadName.c_str(), m_spool->Rows());
        // The writer thread does not run yet: its state may be set here. A mark from the spool
        // names no database: it is for the first one the writer is given.
        if (m_spool->PendingMark() >= 0) {
            m_mark = m_spool->PendingMark();
            m_unsure = true;
            m_unsureWith.clear();
        }
    } else {
        if (m_spool->Dropped() > 0 && m_dropWarning)
            m_front.push_back(std::make_shared<const Row>(m_dropWarning(m_spool->Dropped())));
        m_spool->Remove();
    }
    NoteSpoolLocked();
}

void RowWriter::NoteSpoolLocked()
{
    m_spooled = m_spool ? m_spool->Rows() : 0;
    const uint64_t spoolDropped = m_spool ? m_spool->Dropped() : 0;
    if (spoolDropped > m_spoolDropped)
        m_metrics.droppedSpoolFull.Add(spoolDropped - m_spoolDropped);
    m_spoolDropped = spoolDropped;
    m_metrics.inSpool.Set(static_cast<int64_t>(m_spooled));
    m_metrics.queued.Set(static_cast<int64_t>(m_ring.Size() + m_front.size() + m_inFlight));
    if (IdleLocked())
        m_idle.notify_all();
}

void RowWriter::SpoolQueued()
{
    if (!m_spool)
        return;
    const bool memoryBatch = !m_batchFromSpool && !m_batch.empty();
    std::vector<RowPtr> rows;
    if (memoryBatch)
        rows = m_batch;
    const size_t batchRows = rows.size();
    {
        std::lock_guard lock(m_lock);
        rows.insert(rows.end(), m_front.begin(), m_front.end());
        m_front.clear();
    }
    RowPtr row;
    while (m_ring.TryPop(row))
        rows.push_back(std::move(row));
    if (rows.empty())
        return;
    const bool first = m_spool->Rows() == 0;
    bool compacted = false;
    const bool appended = m_spool->Append(rows, compacted);
    std::lock_guard lock(m_lock);
    if (!appended) {
        // Kept in memory, behind the batch, until the file takes them.
        m_front.insert(m_front.begin(), rows.begin() + static_cast<std::ptrdiff_t>(batchRows), rows.end());
        return;
    }
    m_warnings.clear();
    if (first && m_unsure && !m_batchFromSpool) {
        // The rows an attempt of unknown outcome was writing lead the file: their mark goes with them.
        if (!m_spool->Checkpoint(m_spool->FirstRowOffset(), m_mark, SpoolSync::Now))
            platform::Trace("%s: the spool's mark could not be stored", m_threadName.c_str());
    }
    m_metrics.spooled.Add(rows.size());
    if (memoryBatch) {
        m_batch.clear();
        m_inFlight = 0;
    }
    if (compacted && m_batchFromSpool) {
        // Offsets changed: the batch is read again from the file.
        m_batch.clear();
        m_batchFromSpool = false;
        m_spoolStarts.clear();
    }
    NoteSpoolLocked();
}

bool RowWriter::TakeSpoolBatch()
{
    std::vector<RowPtr> rows;
    std::vector<uint64_t> starts;
    uint64_t end = 0;
    if (!m_spool->Read(m_settings.batchSize, rows, starts, end)) {
        platform::Trace("%s: %s cannot be read", m_threadName.c_str(), m_spool->Path().c_str());
        return false;
    }
    m_batch = std::move(rows);
    m_spoolStarts.clear();
    for (size_t i = 0; i < m_batch.size(); ++i)
        m_spoolStarts.emplace_back(m_batch[i].get(), starts[i]);
    m_spoolBatchEnd = end;
    m_batchFromSpool = true;
    if (m_batch.empty())
        FinishSpoolBatch(); // damaged rows only: passed over
    return true;
}

void RowWriter::NoteSpoolProgress(long mark, SpoolSync sync)
{
    uint64_t offset = m_spoolBatchEnd;
    if (!m_batch.empty()) {
        for (const auto& [row, start] : m_spoolStarts) {
            if (row == m_batch.front().get()) {
                offset = start;
                break;
            }
        }
    }
    if (!m_spool->Checkpoint(offset, mark, sync))
        platform::Trace("%s: progress could not be noted in %s", m_threadName.c_str(),
                        m_spool->Path().c_str());
    std::lock_guard lock(m_lock);
    NoteSpoolLocked();
}

void RowWriter::FinishSpoolBatch()
{
    NoteSpoolProgress(-1, SpoolSync::Later);
    m_batchFromSpool = false;
    m_spoolStarts.clear();
    if (m_spool->Rows() > 0)
        return;
    const uint64_t dropped = m_spool->Dropped();
    m_spool->Remove();
    std::lock_guard lock(m_lock);
    if (dropped > 0 && m_dropWarning)
        m_front.push_back(std::make_shared<const Row>(m_dropWarning(dropped)));
    NoteSpoolLocked();
}

bool RowWriter::IsRunning() const
{
    std::lock_guard lock(m_lock);
    return m_running;
}

RowWriterStatistics RowWriter::GetStatistics() const
{
    std::lock_guard lock(m_lock);
    return {m_written, m_dropped.load(), m_rejected, m_ring.Size() + m_front.size() + m_inFlight,
            m_spooled, m_spoolDropped,   m_connected};
}

bool RowWriter::IdleLocked() const
{
    return m_ring.Size() == 0 && m_front.empty() && m_inFlight == 0 && m_spooled == 0;
}

bool RowWriter::WaitUntilWritten(unsigned timeoutMs) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_lock);
    // Pushes do not notify: look again now and then.
    while (!IdleLocked()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        m_idle.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

bool RowWriter::TakeBatchLocked()
{
    m_batch.clear();
    while (!m_front.empty() && m_batch.size() < m_settings.batchSize) {
        m_batch.push_back(std::move(m_front.front()));
        m_front.pop_front();
    }
    RowPtr row;
    while (m_batch.size() < m_settings.batchSize && m_ring.TryPop(row))
        m_batch.push_back(std::move(row));
    m_inFlight = m_batch.size();
    return !m_batch.empty();
}

bool RowWriter::WaitForWork(std::string& connectionString, bool& changed)
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_stopping)
            return false;
        if (m_connectionChanged) {
            m_connectionChanged = false;
            changed = true;
        }
        connectionString = m_connectionString;
        if (connectionString.empty()) {
            // Rows wait in the ring until there is a database.
            m_wake.wait(lock, [&] { return m_stopping || m_connectionChanged; });
            continue;
        }
        // Rows in the spool are older than those in memory: they go first.
        if (!m_batch.empty() || m_spooled > 0 || TakeBatchLocked())
            return true;
        m_writerWaiting.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // A push caught half-way shows in the size before its row can be taken: look again soon.
        if (m_ring.Size() != 0)
            m_wake.wait_for(lock, std::chrono::milliseconds(1));
        else
            m_wake.wait(lock);
        m_writerWaiting.store(false, std::memory_order_relaxed);
    }
}

void RowWriter::Run()
{
    unsigned retryMs = m_settings.firstRetryMs;
    std::string connectionString;
    for (;;) {
        bool changed = false;
        if (!WaitForWork(connectionString, changed))
            break;
        if (changed) {
            retryMs = m_settings.firstRetryMs;
            // Another database: what the last one may hold says nothing about this one. (A mark from
            // the spool names no database: it is for the first one the writer is given.)
            if (!m_unsureWith.empty() && m_unsureWith != connectionString)
                m_unsure = false;
        }
        if (Attempt(connectionString)) {
            retryMs = m_settings.firstRetryMs;
            continue;
        }
        // The database is away: what waits goes to the spool so that it outlives the process.
        SpoolQueued();
        BackOff(retryMs);
    }

    // Stopping: write what is queued while the database answers, within the flush time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settings.stopFlushMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(m_lock);
            if (m_batch.empty() && m_spooled == 0 && !TakeBatchLocked())
                break;
            connectionString = m_connectionString;
        }
        if (connectionString.empty() || !Attempt(connectionString))
            break;
    }
    Disconnect();
    std::lock_guard lock(m_lock);
    // What could not be written is kept, oldest first, for a later start (a spool batch is in the file).
    if (!m_batchFromSpool)
        m_front.insert(m_front.begin(), m_batch.begin(), m_batch.end());
    m_batch.clear();
    m_batchFromSpool = false;
    m_spoolStarts.clear();
    m_inFlight = 0;
}

bool RowWriter::Attempt(const std::string& connectionString)
{
    if (m_spool && m_spool->Rows() > 0) {
        // While the spool holds rows every row passes through it, so the order is kept.
        SpoolQueued();
        if (m_batch.empty() && !TakeSpoolBatch())
            return false;
    }
    if (m_batch.empty())
        return true;
    if (!EnsureConnected(connectionString) || (m_unsure && !Reconcile())) {
        Disconnect();
        return false;
    }
    if (m_batch.empty()) {
        // An earlier attempt had stored it all.
        if (m_batchFromSpool)
            FinishSpoolBatch();
        return true;
    }
    switch (WriteBatch()) {
    case Outcome::Written:
    case Outcome::Refused:
        if (m_batchFromSpool && m_batch.empty())
            FinishSpoolBatch();
        return true;
    case Outcome::Failed:
        platform::Trace("%s: writing to %s failed: %s", m_threadName.c_str(), m_layout.table,
                        m_connection.GetLastError().c_str());
        // A fresh connection next time: a driver may not recover its own transaction state
        // after a fault (one that lost its transaction goes on in autocommit).
        Disconnect();
        return false;
    }
    return false;
}

bool RowWriter::EnsureConnected(const std::string& connectionString)
{
    if (m_connection.IsOpen() && m_connectedWith == connectionString)
        return true;
    m_insert.reset();
    bool ok = OpenDatabase(m_connection, connectionString);
    if (ok) {
        // A column added later may be missing from a table made before it; a table that does not
        // answer at all is missing, and writing fails and is retried as for any fault.
        std::vector<bool> present(m_layout.columns.size(), true);
        for (size_t i = 0; i < present.size(); ++i) {
            if (m_layout.columns[i].optional)
                present[i] = db::HasColumn(m_connection, m_layout.table, m_layout.columns[i].name) ||
                             !db::HasColumn(m_connection, m_layout.table, "*");
        }
        BuildStatements(present);
        m_insert = std::make_unique<db::Statement>(m_connection);
        ok = m_insert->Prepare(m_insertSql);
    }
    if (!ok) {
        platform::Trace("%s: cannot use the database: %s", m_threadName.c_str(),
                        m_connection.GetLastError().c_str());
        m_insert.reset();
        m_connection.Close();
    }
    m_connectedWith = ok ? connectionString : std::string();
    std::lock_guard lock(m_lock);
    m_connected = ok;
    return ok;
}

void RowWriter::Disconnect()
{
    m_insert.reset();
    m_connection.Close();
    m_connectedWith.clear();
    std::lock_guard lock(m_lock);
    m_connected = false;
}

bool RowWriter::Insert(const Row& row)
{
    // Text that fits is bound where it is; only text that must be fitted is copied.
    m_values.clear();
    m_fitted.clear();
    m_fitted.reserve(row.values.size());
    m_values.push_back(ToTimestamp(row.time));
    for (size_t i = 0; i < row.values.size(); ++i) {
        if (i < m_storedColumn.size() && m_storedColumn[i] == 0)
            continue;
        const auto* text = std::get_if<std::string>(&row.values[i]);
        size_t maxBytes = i + 1 < m_layout.columns.size() ? m_layout.columns[i + 1].maxBytes : 0;
        if (!text) {
            m_values.push_back(row.values[i]);
        } else if (FitsAsIs(*text, maxBytes)) {
            m_values.push_back(std::string_view(*text));
        } else {
            m_fitted.push_back(FitText(*text, maxBytes));
            m_values.push_back(std::string_view(m_fitted.back()));
        }
    }
    return m_insert->Execute(m_values);
}

bool RowWriter::ReadMark()
{
    m_mark = -1;
    if (m_markSql.empty())
        return true;
    db::Statement statement(m_connection);
    if (!statement.ExecuteDirect(m_markSql) || statement.Fetch() != db::FetchResult::Row)
        return false;
    std::string text;
    bool isNull = false;
    if (!statement.GetText(1, text, isNull))
        return false;
    const long long mark = isNull ? 0 : std::atoll(text.c_str());
    // Keys are bound as 32-bit numbers; past that the transaction alone decides.
    m_mark = mark <= std::numeric_limits<int>::max() ? static_cast<long>(mark) : -1;
    return true;
}

namespace {

// A value as the database gives it back as text, to tell a stored row from another.
std::string StoredText(const db::Value& value, size_t maxBytes)
{
    if (const int* number = std::get_if<int>(&value))
        return std::to_string(*number);
    if (const auto* text = std::get_if<std::string>(&value))
        return FitsAsIs(*text, maxBytes) ? *text : FitText(*text, maxBytes);
    if (const auto* view = std::get_if<std::string_view>(&value))
        return FitText(*view, maxBytes);
    return {};
}

} // namespace

bool RowWriter::Reconcile()
{
    if (m_mark < 0) {
        // Without a key to read by, the transaction decides: what it did not commit is not stored.
        m_unsure = false;
        return true;
    }
    db::Statement statement(m_connection);
    const db::Value after[] = {static_cast<int>(m_mark)};
    if (!statement.Prepare(m_storedSql) || !statement.Execute(after))
        return false;
    // The rows stored since the batch began, in key order: those of the batch are in batch order.
    size_t found = 0;
    db::FetchResult fetched;
    std::string text;
    bool isNull = false;
    while (found < m_batch.size() && (fetched = statement.Fetch()) == db::FetchResult::Row) {
        const Row& row = *m_batch[found];
        bool same = true;
        for (size_t i = 0; same && i < row.values.size() && i < m_storedColumn.size(); ++i) {
            const size_t maxBytes = m_layout.columns[i + 1].maxBytes;
            if (m_storedColumn[i] == 0)
                continue;
            if (!statement.GetText(m_storedColumn[i], text, isNull))
                return false;
            same = isNull ? std::holds_alternative<std::monostate>(row.values[i])
                          : text == StoredText(row.values[i], maxBytes);
        }
        found += same ? 1 : 0;
    }
    if (found < m_batch.size() && fetched == db::FetchResult::Error)
        return false;
    if (found > 0)
        platform::Trace("%s: %zu rows of a failed attempt were stored; they are not written again",
                        m_threadName.c_str(), found);
    for (size_t i = 0; i < found; ++i)
        std::erase(m_warnings, m_batch[i].get());
    m_batch.erase(m_batch.begin(), m_batch.begin() + static_cast<std::ptrdiff_t>(found));
    m_unsure = false;
    NoteWritten(found, m_batch.size());
    return true;
}

void RowWriter::DropRefused(size_t index, const std::string& reason)
{
    platform::Trace("%s: %s refused a row: %s", m_threadName.c_str(), m_layout.table, reason.c_str());
    const Row* refused = m_batch[index].get();
    const auto warning = std::find(m_warnings.begin(), m_warnings.end(), refused);
    const bool wasWarning = warning != m_warnings.end();
    if (wasWarning)
        m_warnings.erase(warning);
    m_batch.erase(m_batch.begin() + static_cast<std::ptrdiff_t>(index));
    std::lock_guard lock(m_lock);
    ++m_rejected;
    m_metrics.droppedRefused.Add();
    m_inFlight = m_batchFromSpool ? 0 : m_batch.size();
    if (m_refusalWarning && !wasWarning) {
        auto row = std::make_shared<const Row>(m_refusalWarning(reason));
        m_warnings.push_back(row.get());
        m_front.push_back(std::move(row));
    }
}

RowWriter::Outcome RowWriter::WriteBatch()
{
    if (!ReadMark())
        return Outcome::Failed;
    // From here until the commit succeeds, a failure may leave some of the batch stored. Rows from
    // the spool: the mark is on disk before the first insert, so a kill cannot make them be written twice.
    if (m_batchFromSpool)
        NoteSpoolProgress(m_mark, m_mark >= 0 ? SpoolSync::Now : SpoolSync::Later);
    m_unsure = m_mark >= 0;
    m_unsureWith = m_connectedWith;
    if (!m_connection.BeginTransaction())
        return Outcome::Failed;
    for (size_t i = 0; i < m_batch.size(); ++i) {
        if (Insert(*m_batch[i]))
            continue;
        const bool content = m_connection.LastErrorIsContent();
        const std::string reason = m_connection.GetLastError();
        m_connection.Rollback();
        if (!content)
            return Outcome::Failed;
        // Refused for its values: only that row goes, once the rows before it are accounted for
        // (a table without transactions has kept them).
        const Row* refused = m_batch[i].get();
        if (!Reconcile())
            return Outcome::Failed;
        const auto at = std::find_if(m_batch.begin(), m_batch.end(),
                                     [&](const RowPtr& row) { return row.get() == refused; });
        if (at != m_batch.end())
            DropRefused(static_cast<size_t>(at - m_batch.begin()), reason);
        return Outcome::Refused;
    }
    if (!m_connection.Commit()) {
        m_connection.Rollback();
        return Outcome::Failed;
    }
    if (m_settings.afterCommit)
        m_settings.afterCommit();
    m_unsure = false;
    for (const RowPtr& row : m_batch)
        std::erase(m_warnings, row.get());
    NoteWritten(m_batch.size(), 0);
    m_batch.clear();
    return Outcome::Written;
}

void RowWriter::NoteWritten(size_t rows, size_t stillInFlight)
{
    std::lock_guard lock(m_lock);
    m_written += rows;
    m_inFlight = m_batchFromSpool ? 0 : stillInFlight;
    m_metrics.written.Add(rows);
    m_metrics.queued.Set(static_cast<int64_t>(m_ring.Size() + m_front.size() + m_inFlight));
    // One warning per episode of drops, once the queue has room again.
    uint64_t dropped = m_dropped.load();
    if (m_dropWarning && dropped > m_droppedReported && m_ring.Size() < m_ring.Capacity() / 2) {
        m_front.push_back(std::make_shared<const Row>(m_dropWarning(dropped - m_droppedReported)));
        m_droppedReported = dropped;
    }
    if (IdleLocked())
        m_idle.notify_all();
}

void RowWriter::BackOff(unsigned& retryMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs);
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            const auto now = std::chrono::steady_clock::now();
            if (now >= until)
                break;
            // Rows that arrive meanwhile reach the spool in batches, a fraction of a second apart.
            const auto slice =
                std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(200));
            if (m_wake.wait_for(lock, slice, [&] { return m_stopping || m_connectionChanged; }))
                break;
        }
        SpoolQueued();
    }
    retryMs = std::min(retryMs * 2, m_settings.maxRetryMs);
}

} // namespace components
