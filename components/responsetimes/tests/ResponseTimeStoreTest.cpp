/*
 * Runs the store against each database dialect in turn. SetUp asks the dialect's function for a
 * connection string, points the store at it and starts it, and TearDown stops it. Each test adds
 * samples, waits until the writer has written them all, and then either reads charts back through
 * ReadSeries or reads the ResponseTime table directly.
 */
#include "ResponseTimeStore.h"

#include "DbTestSupport.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace {

using responsetimes::ChartPoint;
using responsetimes::FindRange;
using responsetimes::ResponseTimeStore;
using responsetimes::Series;

// Half past the current minute: the store's cleanup removes what is old by the wall clock.
const std::time_t kNow = std::time(nullptr) / 60 * 60 + 30;

platform::TimePoint At(std::time_t seconds)
{
    return std::chrono::system_clock::from_time_t(seconds);
}

struct Dialect
{
    const char* name;
    // Fills in the connection string for a database in the test's folder, or sets the error and
    // returns false, which fails SetUp.
    std::function<bool(dbtest::TempFolder&, std::string&, std::string&)> database;
};

class ResponseTimeStoreTest : public ::testing::TestWithParam<Dialect>
{
protected:
    void SetUp() override
    {
        dbtest::UseTestOdbcDrivers();
        std::string error;
        ASSERT_TRUE(GetParam().database(m_folder, m_connectionString, error)) << error;
        m_store.SetConnectionString(m_connectionString);
        ASSERT_TRUE(m_store.Start());
    }
    void TearDown() override { m_store.Stop(); }

    // Dereferences FindRange's result, so the range name must be one the store knows. Every chart
    // is read as of kNow, for computer "pc" and monitor "Web".
    Series Read(const char* range, const std::string& item = "Ping")
    {
        Series series;
        std::string error;
        EXPECT_TRUE(m_store.ReadSeries("pc", "Web", item, *FindRange(range), kNow, series, error)) << error;
        return series;
    }

    dbtest::TempFolder m_folder;
    std::string m_connectionString;
    ResponseTimeStore m_store;
};

TEST_P(ResponseTimeStoreTest, AnItemsSamplesComeBackAveragedPerBucketWithinTheRange)
{
    // The 5-second and 50-second samples fall into the same minute, ten minutes back. That gives
    // one 1h point with average (10 + 20.5) / 2 = 15.25, minimum 10, maximum 20.5 and count 2.
    const std::time_t minute = kNow / 60 * 60;
    m_store.Add("pc", "Web", "Ping", 10.0, At(minute - 600 + 5));
    m_store.Add("pc", "Web", "Ping", 20.5, At(minute - 600 + 50));
    m_store.Add("pc", "Web", "Ping", 4.25, At(minute - 2 * 3600));
    m_store.Add("pc", "Web", "Ping", 7.0, At(minute - 8 * 86400));
    // Other items, also one whose names run together the same way, stay out of the chart.
    m_store.Add("pc", "Web", "TCP", 999.0, At(minute - 600));
    m_store.Add("pc", "WebPing", "", 999.0, At(minute - 600));
    m_store.Add("other", "Web", "Ping", 999.0, At(minute - 600));
    ASSERT_TRUE(m_store.WaitUntilWritten(10000));
    // All seven rows count as written, the other items' rows included, so the filtering is left to
    // the read.
    EXPECT_EQ(m_store.GetStatistics().written, 7u);

    const Series hour = Read("1h");
    EXPECT_EQ(hour.endMinute - hour.startMinute, 60);
    ASSERT_EQ(hour.points.size(), 1u);
    const ChartPoint& point = hour.points[0];
    EXPECT_EQ(point.minute, (minute - 600) / 60);
    EXPECT_NEAR(point.average, 15.25, 0.002);
    EXPECT_NEAR(point.minimum, 10.0, 0.002);
    EXPECT_NEAR(point.maximum, 20.5, 0.002);
    EXPECT_EQ(point.count, 2);

    // The sample of two hours ago is outside the hour but inside the day, and comes first because
    // points are oldest first. The test expects this chart's buckets to start on a multiple of 5
    // minutes.
    const Series day = Read("24h");
    ASSERT_EQ(day.points.size(), 2u);
    EXPECT_NEAR(day.points[0].average, 4.25, 0.002);
    EXPECT_EQ(day.points[0].minute % 5, 0);
    EXPECT_EQ(Read("7d").points.size(), 2u) << "the sample of eight days ago is past the week";
    EXPECT_TRUE(Read("1h", "Nothing").points.empty());
}

TEST_P(ResponseTimeStoreTest, AWeekOfFrequentSamplesComesBackAsAFewHundredPoints)
{
    // A check every 2 minutes for 8 days, time growing with the minute of the day.
    long stored = 0;
    // The range 8 days back to kNow in steps of 120 seconds gives 8 * 86400 / 120 + 1 = 5761
    // samples. Each value is the sample's minute of the day.
    for (std::time_t t = kNow - 8 * 86400; t <= kNow; t += 120) {
        m_store.Add("pc", "Web", "Ping", double((t / 60) % 1440), At(t));
        ++stored;
    }
    ASSERT_TRUE(m_store.WaitUntilWritten(30000));
    ASSERT_EQ(m_store.GetStatistics().written, uint64_t(stored));

    const Series week = Read("7d");
    // The test expects 30-minute buckets: 7 days are 7 * 48 = 336 of them, give or take one at the
    // edges, depending on how the span meets the bucket boundaries.
    EXPECT_LE(week.points.size(), 7u * 48u + 1u);
    EXPECT_GE(week.points.size(), 7u * 48u - 1u);
    long counted = 0;
    for (size_t i = 0; i < week.points.size(); ++i) {
        const ChartPoint& point = week.points[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(point.minute % 30, 0);
        EXPECT_GE(point.minute, week.startMinute);
        EXPECT_LT(point.minute, week.endMinute);
        EXPECT_LE(point.minimum, point.average);
        EXPECT_LE(point.average, point.maximum);
        if (i > 0) {
            EXPECT_GT(point.minute, week.points[i - 1].minute);
        }
        counted += point.count;
    }
    // Every sample of the week's buckets is counted once, none of the day before.
    EXPECT_GE(counted, 7 * 720 - 15);
    EXPECT_LE(counted, 7 * 720 + 15);
}

TEST_P(ResponseTimeStoreTest, SamplesNoChartShowsAreRemoved)
{
    // Puts one sample an hour on either side of the cutoff, plus one from a minute ago, so only
    // the first of them is old enough to go.
    const std::time_t cutoff = kNow - ResponseTimeStore::kKeptDays * 86400;
    m_store.Add("pc", "Web", "Ping", 1.0, At(cutoff - 3600));
    m_store.Add("pc", "Web", "Ping", 2.0, At(cutoff + 3600));
    m_store.Add("pc", "Web", "Ping", 3.0, At(kNow - 60));
    ASSERT_TRUE(m_store.WaitUntilWritten(10000));
    std::string error;
    EXPECT_GE(m_store.RemoveOlderThan(cutoff, error), 0) << error;

    db::Connection connection;
    ASSERT_TRUE(connection.Open(m_connectionString)) << connection.GetLastError();
    db::Statement statement(connection);
    ASSERT_TRUE(statement.ExecuteDirect("SELECT microseconds FROM ResponseTime ORDER BY sminute"));
    std::string kept;
    std::string value;
    bool isNull = false;
    while (statement.Fetch() == db::FetchResult::Row && statement.GetText(1, value, isNull))
        kept += value + " ";
    // The values are stored as microseconds, so 2.0 and 3.0 milliseconds read back as 2000 and
    // 3000.
    EXPECT_EQ(kept, "2000 3000 ");
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, ResponseTimeStoreTest,
    ::testing::Values(Dialect{"sqlite",
                              [](dbtest::TempFolder& folder, std::string& connection, std::string&) {
                                  connection =
                                      dbtest::FileDatabaseConnectionString(folder.Path() + "/History.mdb");
                                  return true;
                              }},
                      Dialect{"mariadb",
                              [](dbtest::TempFolder&, std::string& connection, std::string& error) {
                                  // Uses the shared server and creates the test's schema on it. If
                                  // either step fails, the error goes back to SetUp.
                                  dbtest::MariaDbServer server;
                                  if (!dbtest::MariaDbServer::Shared(server, error) ||
                                      !dbtest::CreateMySqlSchema(server, "pellion_response_test", error))
                                      return false;
                                  connection = server.ConnectionString("pellion_response_test");
                                  return true;
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
