/*
 * Routes response-time samples from the core into the response-time store while history recording
 * is on, and reads chart series back from that same database. StartResponseTimes points the store
 * at the history connection string and starts it before installing Record as the core's sink.
 * StopResponseTimes removes the sink before stopping the store, so no sample reaches a stopped
 * store. Each Record call and each chart read first refreshes the store's connection string from
 * the history component.
 */
#include "scripting/ResponseTimeRecording.h"

#include "ResponseTimeStore.h"
#include "core/HistoryThread.h"
#include "core/ResponseTimes.h"
#include "platform/Clock.h"

namespace scripting {

namespace {

std::string HistoryDatabase()
{
    std::string connectionString;
    iHistory.GetHistoryDSN(connectionString);
    return connectionString;
}

void Record(const core::ResponseSample& sample)
{
    // While history is off, samples are dropped rather than queued.
    if (!iHistory.IsEnabledHistory())
        return;
    responsetimes::ResponseTimeStore& store = responsetimes::Store();
    // Follows the history database when the console moves it.
    store.SetConnectionString(HistoryDatabase());
    // The stamp is the current time when the sample is recorded here.
    store.Add(sample.computer, sample.monitor, sample.item, sample.milliseconds, platform::Now());
}

} // namespace

void StartResponseTimes()
{
    responsetimes::Store().SetConnectionString(HistoryDatabase());
    responsetimes::Store().Start();
    core::SetResponseTimeSink(Record);
}

void StopResponseTimes()
{
    core::SetResponseTimeSink(nullptr);
    responsetimes::Store().Stop();
}

std::string ResponseTimeChart(const std::string& computer, const std::string& monitor,
                              const std::string& item, const std::string& range)
{
    const responsetimes::ChartRange* chart = responsetimes::FindRange(range);
    if (!chart)
        return "ERROR: There is no chart over '" + range + "': choose 1h, 24h or 7d.";
    responsetimes::ResponseTimeStore& store = responsetimes::Store();
    store.SetConnectionString(HistoryDatabase());
    responsetimes::Series series;
    std::string error;
    if (!store.ReadSeries(computer, monitor, item, *chart,
                          std::chrono::system_clock::to_time_t(platform::Now()), series, error))
        return "ERROR: The response times could not be read from the history database: " + error;
    return responsetimes::SeriesText(series);
}

} // namespace scripting
