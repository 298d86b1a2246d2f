/*
 * Stores response-time samples and reads them back as chart series. Add turns each sample into a
 * row of whole microseconds with its minute number and a hashed item key, then hands it to a
 * RowWriter for the ResponseTime table. A cleanup thread started by Start deletes rows older than
 * kKeptDays, once at start and then hourly. ReadSeries and RemoveOlderThan share one query
 * connection under m_queryLock, opened from the writer's connection string and reopened when that
 * string changes or a statement fails. Stop ends the cleanup thread, then the writer, then that
 * connection.
 */
#include "ResponseTimeStore.h"

#include "common/Database.h"
#include "platform/ComputerName.h"
#include "platform/LocalTime.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace responsetimes {

namespace {

const ChartRange kRanges[] = {
    {"1h", 60, 1},
    {"24h", 24 * 60, 5},
    {"7d", 7 * 24 * 60, 30},
};

// sdate comes from the row time; the six values Add builds follow in this column order, computer
// through microseconds.
const components::TableLayout kResponseTimeTable{"ResponseTime",
                                                 {{"sdate", 0},
                                                  {"computer", 50},
                                                  {"monitor", 255},
                                                  {"item", 255},
                                                  {"item_key", 0},
                                                  {"sminute", 0},
                                                  {"microseconds", 0}},
                                                 "response_time_id"};

components::RowWriterSettings WriterSettings()
{
    components::RowWriterSettings settings;
    settings.spoolFile = components::SpoolFileFor("ResponseTime");
    return settings;
}

// Whole minutes since the time_t epoch, truncated: 125 s is minute 2.
long MinuteOf(std::time_t time)
{
    return static_cast<long>(time / 60);
}

double Number(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}

// Three decimals give milliseconds to the microsecond: 1.5 becomes "1.500".
std::string Decimal(double value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Turns a minute number back into seconds and formats it in local time.
std::string LocalMinute(long minute)
{
    const std::time_t time = static_cast<std::time_t>(minute) * 60;
    const std::tm local = platform::ToLocalTime(time);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

} // namespace

// Returns a pointer into the static range table, valid for the whole process; an unknown name
// gives null.
const ChartRange* FindRange(const std::string& name)
{
    for (const ChartRange& range : kRanges) {
        if (name == range.name)
            return &range;
    }
    return nullptr;
}

int32_t ItemKey(const std::string& computer, const std::string& monitor, const std::string& item)
{
    // FNV-1a over the three names; a positive 31-bit value fits every server's int.
    uint32_t hash = 2166136261u;
    auto add = [&](const std::string& text) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 16777619u;
        }
        // The extra byte after each name keeps ("ab", "c") and ("a", "bc") from feeding the same
        // bytes into the hash.
        hash ^= 0xff;
        hash *= 16777619u;
    };
    add(computer);
    add(monitor);
    add(item);
    return static_cast<int32_t>(hash & 0x7fffffffu);
}

// Samples dropped under overload leave a gap in the chart; this table has no column for a warning.
ResponseTimeStore::ResponseTimeStore()
    : m_writer("Response times", kResponseTimeTable, WriterSettings(), nullptr)
{}

// The writer starts first; the cleanup thread is created only while no handle is held, so a second
// Start adds no thread, and m_stopping is reset so a Start after Stop cleans up again.
bool ResponseTimeStore::Start()
{
    if (!m_writer.Start())
        return false;
    std::lock_guard lock(m_stopLock);
    if (m_cleanup == platform::kNullHandle) {
        m_stopping = false;
        m_cleanup = platform::CreateThread("Response-time cleanup", [this] { CleanUp(); });
    }
    return true;
}

// The handle is taken under m_stopLock but waited on outside it, because CleanUp must retake that
// lock to see m_stopping and return; waiting while holding it would never end.
void ResponseTimeStore::Stop()
{
    platform::Handle cleanup;
    {
        std::lock_guard lock(m_stopLock);
        m_stopping = true;
        m_stopWake.notify_all();
        cleanup = std::exchange(m_cleanup, platform::kNullHandle);
    }
    if (cleanup != platform::kNullHandle) {
        platform::WaitForSingleObject(cleanup, platform::kInfinite);
        platform::CloseHandle(cleanup);
    }
    // The connection is closed under m_queryLock, so a read in progress finishes first; clearing
    // m_queryWith makes the next use reopen.
    m_writer.Stop();
    std::lock_guard lock(m_queryLock);
    m_query.Close();
    m_queryWith.clear();
}

void ResponseTimeStore::CleanUp()
{
    // The lock is released during the deletion, so Stop can set m_stopping meanwhile and the
    // wait's predicate then returns at once.
    std::unique_lock lock(m_stopLock);
    while (!m_stopping) {
        lock.unlock();
        std::string error;
        // A database that does not answer now is tried again at the next round.
        RemoveOlderThan(std::chrono::system_clock::to_time_t(platform::Now()) - kKeptDays * 86400, error);
        lock.lock();
        m_stopWake.wait_for(lock, std::chrono::hours(1), [this] { return m_stopping; });
    }
}

long ResponseTimeStore::RemoveOlderThan(std::time_t cutoff, std::string& error)
{
    std::lock_guard lock(m_queryLock);
    if (!EnsureQueryConnection(error))
        return -1;
    // Rows whose minute is below the cutoff's go: a cutoff at 125 s removes minutes 0 and 1.
    const std::vector<db::Value> parameters{int(MinuteOf(cutoff))};
    db::Statement count(m_query);
    std::string text;
    bool isNull = false;
    if (!count.Prepare("SELECT COUNT(*) FROM ResponseTime WHERE sminute < ?") || !count.Execute(parameters) ||
        count.Fetch() != db::FetchResult::Row || !count.GetText(1, text, isNull)) {
        error = count.GetLastError();
        // Closing and clearing on failure makes the next call open a fresh connection.
        m_query.Close();
        m_queryWith.clear();
        return -1;
    }
    // The count's result set is closed so the connection has no open cursor when the delete runs.
    count.CloseCursor();
    db::Statement remove(m_query);
    if (!remove.Prepare("DELETE FROM ResponseTime WHERE sminute < ?") || !remove.Execute(parameters)) {
        error = remove.GetLastError();
        m_query.Close();
        m_queryWith.clear();
        return -1;
    }
    // The number returned is the count taken before the delete, or -1 on any failure.
    return std::strtol(text.c_str(), nullptr, 10);
}

void ResponseTimeStore::SetConnectionString(const std::string& connectionString)
{
    m_writer.SetConnectionString(connectionString);
}

void ResponseTimeStore::Add(const std::string& computer, const std::string& monitor, const std::string& item,
                            double milliseconds, platform::TimePoint when)
{
    // Written as a negated comparison so NaN, for which every comparison is false, is rejected
    // along with negatives.
    if (!(milliseconds >= 0))
        return;
    // 1.2345 ms rounds to 1235 µs; the cap keeps the value within an int, about 2147 seconds.
    const double micro = std::min(std::round(milliseconds * 1000.0), 2147483647.0);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    m_writer.Push(std::make_shared<const components::Row>(
        components::Row{when,
                        {computer, monitor, item, int(ItemKey(computer, monitor, item)),
                         int(MinuteOf(seconds)), int(micro)}}));
}

bool ResponseTimeStore::ReadSeries(const std::string& computer, const std::string& monitor,
                                   const std::string& item, const ChartRange& range, std::time_t now,
                                   Series& series, std::string& error)
{
    // With 5-minute buckets over 1440 minutes and now in minute 1000003: end 1000004, start
    // (1000004 - 1440) / 5 * 5 = 998560, four minutes before the span.
    const int width = range.bucketMinutes;
    series = Series{};
    series.bucketMinutes = width;
    series.endMinute = MinuteOf(now) + 1;
    // Buckets start at multiples of their width, so the first may begin before the span.
    series.startMinute = (series.endMinute - range.minutes) / width * width;
    // Floors each minute to its bucket start: 998567 becomes 998565.
    const std::string bucket = "sminute - sminute % " + std::to_string(width);
    const std::string sql =
        "SELECT " + bucket +
        ", AVG(microseconds), MIN(microseconds), MAX(microseconds), COUNT(*) FROM ResponseTime "
        "WHERE item_key = ? AND sminute >= ? AND sminute < ? AND computer = ? AND monitor = ? "
        "AND item = ? GROUP BY " +
        bucket + " ORDER BY 1";
    // The hash narrows the match, but two items can share a key, so the three names are compared
    // as well.
    const std::vector<db::Value> parameters{int(ItemKey(computer, monitor, item)),
                                            int(series.startMinute),
                                            int(series.endMinute),
                                            computer,
                                            monitor,
                                            item};
    std::lock_guard lock(m_queryLock);
    // A connection kept from an earlier read may have been dropped by the server: one retry anew.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Query(sql, parameters, series, error))
            return true;
        // Clearing m_queryWith makes EnsureQueryConnection open a new connection for the second
        // attempt.
        m_query.Close();
        m_queryWith.clear();
    }
    return false;
}

bool ResponseTimeStore::EnsureQueryConnection(std::string& error)
{
    const std::string connectionString = m_writer.GetConnectionString();
    if (connectionString.empty()) {
        error = "No history database is set.";
        return false;
    }
    // A connection opened for an earlier string is replaced when SetConnectionString changed it.
    if (!m_query.IsOpen() || m_queryWith != connectionString) {
        m_query.Close();
        if (!components::OpenDatabase(m_query, connectionString)) {
            error = m_query.GetLastError();
            return false;
        }
        m_queryWith = connectionString;
    }
    return true;
}

bool ResponseTimeStore::Query(const std::string& sql, const std::vector<db::Value>& parameters,
                              Series& series, std::string& error)
{
    if (!EnsureQueryConnection(error))
        return false;
    db::Statement statement(m_query);
    if (!statement.Prepare(sql) || !statement.Execute(parameters)) {
        error = statement.GetLastError();
        return false;
    }
    // Points are cleared only once the statement has run, so the retry in ReadSeries starts from
    // an empty list.
    series.points.clear();
    for (;;) {
        const db::FetchResult fetched = statement.Fetch();
        if (fetched == db::FetchResult::End)
            return true;
        if (fetched == db::FetchResult::Error) {
            error = statement.GetLastError();
            return false;
        }
        std::string cells[5];
        bool isNull = false;
        for (int column = 0; column < 5; ++column)
            statement.GetText(column + 1, cells[column], isNull);
        ChartPoint point;
        point.minute = std::strtol(cells[0].c_str(), nullptr, 10);
        // The columns come back as bucket start, average, minimum, maximum and count; the stored
        // microseconds are divided by 1000 to give milliseconds.
        point.average = Number(cells[1]) / 1000.0;
        point.minimum = Number(cells[2]) / 1000.0;
        point.maximum = Number(cells[3]) / 1000.0;
        point.count = std::strtol(cells[4].c_str(), nullptr, 10);
        series.points.push_back(point);
    }
}

ResponseTimeStore& Store()
{
    // One store per process, built on the first call.
    static ResponseTimeStore store;
    return store;
}

std::string SeriesText(const Series& series)
{
    // A header line gives start, end and width as minute numbers plus the two ends in local time;
    // each point then gets one tab-separated line, such as an average of 1.500.
    std::string text = std::to_string(series.startMinute) + "\t" + std::to_string(series.endMinute) + "\t" +
                       std::to_string(series.bucketMinutes) + "\t" + LocalMinute(series.startMinute) + "\t" +
                       LocalMinute(series.endMinute) + "\n";
    for (const ChartPoint& point : series.points) {
        text += std::to_string(point.minute) + "\t" + LocalMinute(point.minute) + "\t" +
                Decimal(point.average) + "\t" + Decimal(point.minimum) + "\t" + Decimal(point.maximum) +
                "\t" + std::to_string(point.count) + "\n";
    }
    return text;
}

} // namespace responsetimes
