#pragma once

// The service's own figures for a metrics scraper: counters and histograms kept once per process
// (this library is shared by every module), named and labelled as the Prometheus text format
// wants them. Counting is a relaxed atomic add on an object found once:
//   static auto& checks = platform::metrics::GetCounter("pellion_checks_total", "Checks run");
//   checks.Add();
// Families and series are made on first use and live until the process ends.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::metrics {

class Counter
{
public:
    void Add(uint64_t amount = 1) { m_value.fetch_add(amount, std::memory_order_relaxed); }
    uint64_t Value() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_value{0};
};

// A level that goes up and down (rows waiting, for example).
class Gauge
{
public:
    void Add(int64_t amount) { m_value.fetch_add(amount, std::memory_order_relaxed); }
    void Set(int64_t value) { m_value.store(value, std::memory_order_relaxed); }
    int64_t Value() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> m_value{0};
};

class Histogram
{
public:
    explicit Histogram(std::vector<double> bounds);
    void Observe(double value);
    // Cumulative counts per bound (the last is every observation), the sum and the count.
    void Read(std::vector<uint64_t>& cumulative, double& sum, uint64_t& count) const;
    const std::vector<double>& Bounds() const { return m_bounds; }

private:
    std::vector<double> m_bounds;
    std::vector<std::atomic<uint64_t>> m_buckets; // per bound, plus one above the last
    std::atomic<uint64_t> m_sumMicros{0};
    std::atomic<uint64_t> m_count{0};
};

// labels: the label text inside the braces, already quoted ("status=\"200\""); see Label.
Counter& GetCounter(std::string_view name, std::string_view help, std::string_view labels = {});
Gauge& GetGauge(std::string_view name, std::string_view help, std::string_view labels = {});
Histogram& GetHistogram(std::string_view name, std::string_view help, const std::vector<double>& bounds,
                        std::string_view labels = {});

// name="value" with the value escaped as the text format asks.
std::string Label(std::string_view name, std::string_view value);

// Every family in the text format, families in name order.
std::string WriteText();

} // namespace platform::metrics
