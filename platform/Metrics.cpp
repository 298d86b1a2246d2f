/*
 * Keeps one process-wide registry of metric families, each holding its counters, gauges and
 * histograms by label text, and renders it in the Prometheus text format. The Get functions take
 * the registry lock, create the family on first use and return a reference. That reference stays
 * valid because series sit behind unique_ptr in maps and are never removed. Counting after that
 * takes no lock; WriteText takes the lock only to walk the maps while it reads the atomics.
 */
#include "platform/Metrics.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace platform::metrics {

namespace {

struct Family
{
    std::string help;
    const char* type = "counter";
    // The maps keep series sorted by label text in the output. unique_ptr keeps each series at a
    // fixed address as others are added.
    std::map<std::string, std::unique_ptr<Counter>> counters;
    std::map<std::string, std::unique_ptr<Gauge>> gauges;
    std::map<std::string, std::unique_ptr<Histogram>> histograms;
};

struct Registry
{
    std::mutex lock;
    // std::less<> lets find take the string_view name without building a std::string.
    std::map<std::string, Family, std::less<>> families;
};

Registry& Global()
{
    static Registry* registry = new Registry(); // never destroyed: counted into until exit
    return *registry;
}

std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value); // 0.005, not 0.0050000000000000001
    return text;
}

std::string EscapeHelp(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string Braced(const std::string& labels, const std::string& extra = {})
{
    std::string all = labels;
    if (!extra.empty())
        all += (all.empty() ? "" : ",") + extra;
    return all.empty() ? std::string() : "{" + all + "}";
}

Family& FamilyLocked(Registry& registry, std::string_view name, std::string_view help, const char* type)
{
    auto family = registry.families.find(name);
    // Only the first caller sets help and type. A later call with another kind adds its series to
    // the same family, which keeps the first type.
    if (family == registry.families.end()) {
        family = registry.families.emplace(std::string(name), Family()).first;
        family->second.help = help;
        family->second.type = type;
    }
    return family->second;
}

} // namespace

Histogram::Histogram(std::vector<double> bounds) : m_bounds(std::move(bounds)), m_buckets(m_bounds.size() + 1)
{}

void Histogram::Observe(double value)
{
    size_t bucket = 0;
    // Stops at the first bound not below the value, so a value equal to a bound counts in that
    // bound's bucket. With bounds {0.1, 1}: 0.1 goes to bucket 0, 0.5 to bucket 1 and 5 to bucket
    // 2, the one above the last.
    while (bucket < m_bounds.size() && value > m_bounds[bucket])
        ++bucket;
    m_buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    // The sum is kept as whole microseconds in an integer atomic. Values of zero or below add
    // nothing, and fractions of a microsecond are dropped.
    m_sumMicros.fetch_add(static_cast<uint64_t>(value > 0 ? value * 1e6 : 0), std::memory_order_relaxed);
    m_count.fetch_add(1, std::memory_order_relaxed);
}

void Histogram::Read(std::vector<uint64_t>& cumulative, double& sum, uint64_t& count) const
{
    cumulative.assign(m_buckets.size(), 0);
    uint64_t running = 0;
    // Each entry adds all lower buckets: bucket counts {2, 3, 1} read as {2, 5, 6}.
    for (size_t i = 0; i < m_buckets.size(); ++i) {
        running += m_buckets[i].load(std::memory_order_relaxed);
        cumulative[i] = running;
    }
    sum = static_cast<double>(m_sumMicros.load(std::memory_order_relaxed)) / 1e6;
    // The buckets were read one by one: the count is their total, so "+Inf" equals "_count".
    count = running;
}

Counter& GetCounter(std::string_view name, std::string_view help, std::string_view labels)
{
    Registry& registry = Global();
    std::lock_guard lock(registry.lock);
    // operator[] creates an empty slot for new label text, and the next line fills it. The same
    // name and labels therefore always return the same object.
    auto& slot = FamilyLocked(registry, name, help, "counter").counters[std::string(labels)];
    if (!slot)
        slot = std::make_unique<Counter>();
    return *slot;
}

Gauge& GetGauge(std::string_view name, std::string_view help, std::string_view labels)
{
    Registry& registry = Global();
    std::lock_guard lock(registry.lock);
    auto& slot = FamilyLocked(registry, name, help, "gauge").gauges[std::string(labels)];
    if (!slot)
        slot = std::make_unique<Gauge>();
    return *slot;
}

Histogram& GetHistogram(std::string_view name, std::string_view help, const std::vector<double>& bounds,
                        std::string_view labels)
{
    Registry& registry = Global();
    std::lock_guard lock(registry.lock);
    auto& slot = FamilyLocked(registry, name, help, "histogram").histograms[std::string(labels)];
    if (!slot)
        slot = std::make_unique<Histogram>(bounds);
    return *slot;
}

std::string Label(std::string_view name, std::string_view value)
{
    std::string out(name);
    out += "=\"";
    // Escapes backslash, quote and newline, the characters the text format escapes in label
    // values.
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

std::string WriteText()
{
    Registry& registry = Global();
    std::lock_guard lock(registry.lock);
    std::string text;
    for (const auto& [name, family] : registry.families) {
        text += "# HELP " + name + " " + EscapeHelp(family.help) + "\n";
        text += "# TYPE " + name + " " + family.type + "\n";
        for (const auto& [labels, counter] : family.counters)
            text += name + Braced(labels) + " " + std::to_string(counter->Value()) + "\n";
        for (const auto& [labels, gauge] : family.gauges)
            text += name + Braced(labels) + " " + std::to_string(gauge->Value()) + "\n";
        for (const auto& [labels, histogram] : family.histograms) {
            std::vector<uint64_t> cumulative;
            double sum = 0;
            uint64_t count = 0;
            histogram->Read(cumulative, sum, count);
            const std::vector<double>& bounds = histogram->Bounds();
            // cumulative has one entry more than bounds. Its last entry equals count, which the
            // +Inf line uses.
            for (size_t i = 0; i < bounds.size(); ++i)
                text += name + "_bucket" + Braced(labels, "le=\"" + Number(bounds[i]) + "\"") + " " +
                        std::to_string(cumulative[i]) + "\n";
            text += name + "_bucket" + Braced(labels, "le=\"+Inf\"") + " " + std::to_string(count) + "\n";
            // The sum is written with Number, so microsecond totals print without binary noise in
            // their last digits.
            text += name + "_sum" + Braced(labels) + " " + Number(sum) + "\n";
            text += name + "_count" + Braced(labels) + " " + std::to_string(count) + "\n";
        }
    }
    return text;
}

} // namespace platform::metrics
