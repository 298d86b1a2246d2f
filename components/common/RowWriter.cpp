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
      m_dropWarning(std::move(dropWarning))
{
    std::string columns;
    std::string marks;
    for (const auto& column : m_layout.columns) {
        columns += columns.empty() ? "" : ", ";
        columns += column.name;
        marks += marks.empty() ? "?" : ",?";
    }
    m_insertSql = std::string("INSERT INTO ") + m_layout.table + " (" + columns + ") VALUES (" + marks + ")";
}

RowWriter::~RowWriter()
{
    Stop();
}

void RowWriter::Push(RowPtr row)
{
    std::lock_guard lock(m_lock);
    if (m_queue.size() >= m_settings.capacity) {
        m_queue.pop_front();
        ++m_dropped;
    }
    m_queue.push_back(std::move(row));
    // The writer sleeps only on an empty queue.
    if (m_queue.size() == 1)
        m_wake.notify_one();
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
    return {m_written, m_dropped, m_rejected, m_queue.size() + m_inFlight, m_connected};
}

bool RowWriter::WaitUntilWritten(unsigned timeoutMs) const
{
    std::unique_lock lock(m_lock);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_queue.empty() && m_inFlight == 0; });
}

bool RowWriter::TakeBatch(std::unique_lock<std::mutex>&)
{
    size_t n = std::min(m_queue.size(), m_settings.batchSize);
    m_batch.assign(std::make_move_iterator(m_queue.begin()), std::make_move_iterator(m_queue.begin() + n));
    m_queue.erase(m_queue.begin(), m_queue.begin() + n);
    m_inFlight = n;
    return n != 0;
}

void RowWriter::Run()
{
    unsigned retryMs = m_settings.firstRetryMs;
    int failuresWhileConnected = 0;
    std::string connectionString;
    for (;;) {
        bool changed = false;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] {
                return m_stopping || m_connectionChanged ||
                       (!m_connectionString.empty() && (!m_batch.empty() || !m_queue.empty()));
            });
            if (m_stopping)
                break;
            changed = m_connectionChanged;
            m_connectionChanged = false;
            connectionString = m_connectionString;
            if (connectionString.empty())
                continue;
            if (m_batch.empty() && !TakeBatch(lock))
                continue;
        }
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
    }

    // Stopping: write what is queued while the database answers, within the flush time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settings.stopFlushMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::unique_lock lock(m_lock);
            if (m_batch.empty() && !TakeBatch(lock))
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
    // What could not be written goes back to the queue, oldest first, for a later start.
    m_queue.insert(m_queue.begin(), m_batch.begin(), m_batch.end());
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
    std::vector<db::Value> values;
    values.reserve(row.values.size() + 1);
    values.push_back(ToTimestamp(row.time));
    for (size_t i = 0; i < row.values.size(); ++i) {
        const auto* text = std::get_if<std::string>(&row.values[i]);
        size_t maxBytes = i + 1 < m_layout.columns.size() ? m_layout.columns[i + 1].maxBytes : 0;
        if (text && !FitsAsIs(*text, maxBytes))
            values.push_back(FitText(*text, maxBytes));
        else
            values.push_back(row.values[i]);
    }
    return m_insert->Execute(values);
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
        if (!m_connection.Ping())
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
    if (m_dropWarning && m_dropped > m_droppedReported && m_queue.size() < m_settings.capacity / 2) {
        m_queue.push_front(std::make_shared<const Row>(m_dropWarning(m_dropped - m_droppedReported)));
        m_droppedReported = m_dropped;
    }
    if (m_queue.empty() && m_inFlight == 0)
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
