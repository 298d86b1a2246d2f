#include "common/RowWriter.h"

#include "common/Database.h"
#include "common/Text.h"
#include "db/Schema.h"
#include "platform/Thread.h"
#include "platform/Trace.h"

#include <algorithm>
#include <chrono>

namespace components {

RowWriter::RowWriter(std::string threadName, TableLayout layout, RowWriterSettings settings,
                     DropWarning dropWarning)
    : m_threadName(std::move(threadName)), m_layout(std::move(layout)), m_settings(settings),
      m_dropWarning(std::move(dropWarning)), m_ring(settings.capacity)
{
    std::string columns;
    std::string marks;
    for (const auto& column : m_layout.columns) {
        columns += columns.empty() ? "" : ", ";
        columns += column.name;
        marks += marks.empty() ? "?" : ",?";
    }
    m_insertSql = std::string("INSERT INTO ") + m_layout.table + " (" + columns + ") VALUES (" + marks + ")";
    m_probeSql = "SELECT " + columns + " FROM " + m_layout.table + " WHERE 1=0";
}

RowWriter::~RowWriter()
{
    Stop();
}

void RowWriter::Push(RowPtr row)
{
    if (size_t dropped = m_ring.PushDroppingOldest(std::move(row)))
        m_dropped.fetch_add(dropped, std::memory_order_relaxed);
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
    std::lock_guard lock(m_lock);
    m_thread = platform::kNullHandle;
    m_running = false;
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
            m_connected};
}

bool RowWriter::IdleLocked() const
{
    return m_ring.Size() == 0 && m_front.empty() && m_inFlight == 0;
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
        if (!m_batch.empty() || TakeBatchLocked())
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
    int failuresWhileConnected = 0;
    std::string connectionString;
    for (;;) {
        bool changed = false;
        if (!WaitForWork(connectionString, changed))
            break;
        if (changed) {
            retryMs = m_settings.firstRetryMs;
            failuresWhileConnected = 0;
        }
        if (!EnsureConnected(connectionString)) {
            BackOff(retryMs);
            continue;
        }
        if (WriteBatch()) {
            retryMs = m_settings.firstRetryMs;
            failuresWhileConnected = 0;
            continue;
        }
        platform::Trace("%s: writing to %s failed: %s", m_threadName.c_str(), m_layout.table,
                        m_connection.GetLastError().c_str());
        if (!m_connection.Ping()) {
            m_insert.reset();
            m_connection.Close();
            BackOff(retryMs);
            continue;
        }
        // The database answers but keeps refusing the batch: find the rows it refuses.
        if (++failuresWhileConnected < 3) {
            BackOff(retryMs);
            continue;
        }
        WriteRowsOneByOne();
        failuresWhileConnected = 0;
        if (!m_batch.empty())
            BackOff(retryMs);
    }

    // Stopping: write what is queued while the database answers, within the flush time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settings.stopFlushMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(m_lock);
            if (m_batch.empty() && !TakeBatchLocked())
                break;
            connectionString = m_connectionString;
        }
        if (connectionString.empty() || !EnsureConnected(connectionString) || !WriteBatch())
            break;
    }
    m_insert.reset();
    m_connection.Close();
    std::lock_guard lock(m_lock);
    m_connected = false;
    // What could not be written is kept, oldest first, for a later start.
    m_front.insert(m_front.begin(), m_batch.begin(), m_batch.end());
    m_batch.clear();
    m_inFlight = 0;
}

bool RowWriter::EnsureConnected(const std::string& connectionString)
{
    if (m_connection.IsOpen() && m_connectedWith == connectionString)
        return true;
    m_insert.reset();
    bool ok = OpenDatabase(m_connection, connectionString);
    if (ok) {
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

bool RowWriter::Insert(const Row& row)
{
    // Text that fits is bound where it is; only text that must be fitted is copied.
    m_values.clear();
    m_fitted.clear();
    m_fitted.reserve(row.values.size());
    m_values.push_back(ToTimestamp(row.time));
    for (size_t i = 0; i < row.values.size(); ++i) {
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

bool RowWriter::WriteBatch()
{
    if (!m_connection.BeginTransaction())
        return false;
    for (const auto& row : m_batch) {
        if (!Insert(*row)) {
            m_connection.Rollback();
            return false;
        }
    }
    if (!m_connection.Commit()) {
        m_connection.Rollback();
        return false;
    }
    NoteWritten(m_batch.size(), 0);
    m_batch.clear();
    return true;
}

bool RowWriter::TableAnswers()
{
    // A missing table or column refuses every row: that is the database's problem, not the rows'.
    db::Statement probe(m_connection);
    return probe.ExecuteDirect(m_probeSql);
}

void RowWriter::WriteRowsOneByOne()
{
    size_t written = 0;
    size_t done = 0;
    uint64_t rejected = 0;
    for (; done < m_batch.size(); ++done) {
        if (Insert(*m_batch[done])) {
            ++written;
            continue;
        }
        if (!m_connection.Ping() || !TableAnswers())
            break; // not the row's fault: keep it and the rest for the next attempt
        platform::Trace("%s: %s refused a row: %s", m_threadName.c_str(), m_layout.table,
                        m_connection.GetLastError().c_str());
        ++rejected;
    }
    m_batch.erase(m_batch.begin(), m_batch.begin() + static_cast<std::ptrdiff_t>(done));
    {
        std::lock_guard lock(m_lock);
        m_rejected += rejected;
    }
    NoteWritten(written, m_batch.size());
}

void RowWriter::NoteWritten(size_t rows, size_t stillInFlight)
{
    std::lock_guard lock(m_lock);
    m_written += rows;
    m_inFlight = stillInFlight;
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
    std::unique_lock lock(m_lock);
    m_wake.wait_for(lock, std::chrono::milliseconds(retryMs),
                    [&] { return m_stopping || m_connectionChanged; });
    retryMs = std::min(retryMs * 2, m_settings.maxRetryMs);
}

} // namespace components
