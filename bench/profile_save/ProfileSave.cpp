// Saving and loading a configuration of 10,000 monitors through the property bags and the
// settings file, as the service does at stop and start: 100 logical groups of 10 computers of
// 10 monitors, each monitor with its own bag and four group bags, about 430,000 keys in the
// [Monitors] section of one file.
//
//   Save:      delete the section, every bag saves under its prefix, flush to disk.
//   LoadWarm:  every bag loads again from the image the save left in memory.
//   LoadCold:  the file was replaced on disk, so the first read parses it again.
//
// Run: build/bench/profile_save [--benchmark_repetitions=3]

#include "foundation/Properties.h"
#include "foundation/SettingsFile.h"
#include "platform/Profile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kGroups = 100, kComputers = 10, kMonitors = 10;

struct Configuration
{
    CProperties m_nameBag{"Monitors"};    // a logical group or a computer: Name
    CProperties m_monitorBag{"Monitors"}; // TimerValue, IsScheduled, Pending
    CProperties m_groupBag{"Monitors"};   // filter or task group
    std::vector<std::string> m_monitorPrefixes;

    Configuration()
    {
        m_nameBag.AddProperty("Name", "Object Name", "Server in the lab");
        m_monitorBag.AddLongProperty("TimerValue", "Timer value", 10);
        m_monitorBag.AddBoolProperty("IsScheduled", "Scheduled", 0);
        m_monitorBag.AddBoolProperty("Pending", "Pending", 0);
        m_groupBag.AddLongProperty("UID", "Unique ID", 12345);
        m_groupBag.AddLongProperty("Type", "Object Type", 0);
        m_groupBag.AddProperty("Name", "Object Name", "Check the web server");
        m_groupBag.AddProperty("Description", "Object Description", "Pellion Object Interface");
        m_groupBag.AddProperty("StatusMsg", "Status Message", "");
        m_groupBag.AddBoolProperty("ErrorFlag", "Error flag", 0);
        m_groupBag.AddBoolProperty("Enabled", "Enabled or not", 1);
        m_groupBag.AddBoolProperty("ExitOnTrue", "Exits on TRUE", 1);
        m_groupBag.AddProperty("Operator", "Operator (AND/OR)", "AND");
        m_groupBag.AddLongProperty("RetryCount", "Retry count on error", 0);
        for (int g = 0; g < kGroups; ++g)
            for (int c = 0; c < kComputers; ++c)
                for (int m = 0; m < kMonitors; ++m)
                    m_monitorPrefixes.push_back("Group" + std::to_string(g) + "Computer" + std::to_string(c) +
                                                "Monitor" + std::to_string(m));
    }

    // Returns the number of keys written.
    long Save()
    {
        CSettingsFile& settings = GetSettingsFile();
        settings.DeleteSection("Monitors");
        long keys = 0;
        for (int g = 0; g < kGroups; ++g) {
            std::string group = "Group" + std::to_string(g);
            m_nameBag.SaveSettings(group);
            ++keys;
            for (int c = 0; c < kComputers; ++c) {
                m_nameBag.SaveSettings(group + "Computer" + std::to_string(c));
                ++keys;
            }
        }
        for (const std::string& monitor : m_monitorPrefixes) {
            m_monitorBag.SaveSettings(monitor);
            for (const char* part : {"Filters", "True", "False", "Error"})
                m_groupBag.SaveSettings(monitor + part);
            keys += 3 + 4 * 10;
        }
        settings.Flush();
        return keys;
    }

    bool Load()
    {
        bool ok = true;
        for (const std::string& monitor : m_monitorPrefixes) {
            ok = m_monitorBag.LoadSettings(monitor) && ok;
            for (const char* part : {"Filters", "True", "False", "Error"})
                ok = m_groupBag.LoadSettings(monitor + part) && ok;
        }
        return ok;
    }
};

struct Fixture
{
    std::string m_folder;
    std::string m_file;
    Configuration m_configuration;

    Fixture()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/profile_saveXXXXXX";
        m_folder = mkdtemp(pattern.data());
        m_file = m_folder + "/PellionProService.ini";
        GetSettingsFile().SetFileName(m_file);
    }
    ~Fixture() { std::filesystem::remove_all(m_folder); }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void Save(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    long keys = 0;
    for (auto _ : state)
        keys = fixture.m_configuration.Save();
    state.counters["keys"] = static_cast<double>(keys);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(fixture.m_file)) / 1e6;
}

void LoadWarm(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    fixture.m_configuration.Save();
    for (auto _ : state) {
        if (!fixture.m_configuration.Load())
            state.SkipWithError("a bag did not load");
    }
}

void LoadCold(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    fixture.m_configuration.Save();
    const std::string copy = fixture.m_file + ".copy";
    for (auto _ : state) {
        state.PauseTiming();
        // A new file under the old name, as another process would leave it.
        std::filesystem::copy_file(fixture.m_file, copy, std::filesystem::copy_options::overwrite_existing);
        std::rename(copy.c_str(), fixture.m_file.c_str());
        state.ResumeTiming();
        if (!fixture.m_configuration.Load())
            state.SkipWithError("a bag did not load");
    }
}

} // namespace

BENCHMARK(Save)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LoadWarm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LoadCold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
