#pragma once

#include "common/RowWriter.h"
#include "db/Odbc.h"
#include "platform/Clock.h"
#include "platform/Handle.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace responsetimes {

// A chart's time span and how many minutes each of its points sums up: a week of samples taken
// every few seconds still comes back as a few hundred points.
struct ChartRange
{
    const char* name; // as pages pass it: "1h", "24h", "7d"
    int minutes;
    int bucketMinutes;
};

// nullptr for a name no chart has.
const ChartRange* FindRange(const std::string& name);

struct ChartPoint
{
    long minute = 0;    // start of the bucket, minutes since 1970-01-01 UTC
    double average = 0; // milliseconds
    double minimum = 0;
    double maximum = 0;
    long count = 0;
};

struct Series
{
    long startMinute = 0; // the chart's span, end exclusive
    long endMinute = 0;
    int bucketMinutes = 1;
    std::vector<ChartPoint> points; // oldest first; buckets without samples are left out
};

// The index key of an item's samples (a hash of its names; the names are compared too).
int32_t ItemKey(const std::string& computer, const std::string& monitor, const std::string& item);

// The response-time samples of monitor items: written to the ResponseTime table of the history
// database through a RowWriter (so a check never waits for the database), read back per chart by a
// connection of its own. Samples older than kKeptDays, which no chart shows, are removed.
//
// Threads: the RowWriter's own thread writes; the "Response-time cleanup" thread removes old samples
// once an hour (and at start) through the query connection; charts read on the console's threads.
// m_queryLock serialises the query connection; m_stopLock and m_stopWake let Stop cut the cleanup's
// wait short, and Stop joins it.
class ResponseTimeStore
{
public:
    ResponseTimeStore();

    bool Start();
    void Stop();

    void SetConnectionString(const std::string& connectionString);
    void Add(const std::string& computer, const std::string& monitor, const std::string& item,
             double milliseconds, platform::TimePoint when);

    // One item's samples over the range ending at now; false with the reason when the database
    // cannot answer.
    bool ReadSeries(const std::string& computer, const std::string& monitor, const std::string& item,
                    const ChartRange& range, std::time_t now, Series& series, std::string& error);

    // Removes the samples of minutes before the cutoff; the number removed, -1 on failure.
    long RemoveOlderThan(std::time_t cutoff, std::string& error);

    bool WaitUntilWritten(unsigned timeoutMs) const { return m_writer.WaitUntilWritten(timeoutMs); }

    static constexpr int kKeptDays = 8; // a day past the longest chart
    components::RowWriterStatistics GetStatistics() const { return m_writer.GetStatistics(); }

private:
    bool Query(const std::string& sql, const std::vector<db::Value>& parameters, Series& series,
               std::string& error);
    bool EnsureQueryConnection(std::string& error);
    void CleanUp();

    components::RowWriter m_writer;
    std::mutex m_queryLock;
    db::Connection m_query;
    std::string m_queryWith;

    std::mutex m_stopLock;
    std::condition_variable m_stopWake;
    bool m_stopping = false;
    platform::Handle m_cleanup = platform::kNullHandle;
};

// The store of the service process.
ResponseTimeStore& Store();

// A series as the pages read it: a first line "start<TAB>end<TAB>bucket minutes<TAB>start as local
// time<TAB>end as local time", then one line per
// point "minute<TAB>local time<TAB>average<TAB>minimum<TAB>maximum<TAB>count", milliseconds with three
// decimals, lines ended by LF.
std::string SeriesText(const Series& series);

} // namespace responsetimes
