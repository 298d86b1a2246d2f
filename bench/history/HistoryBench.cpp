// Eight threads call AddHistoryEvent as fast as they can for 10 s (or the seconds given as the first
// argument) while the component writes to a file database. Reports the latency of the calls (median
// and 99th percentile, from a histogram of every call) and the rows the component wrote per second.
// Then the database goes away for as long while the callers go on (the component keeps the rows in
// its spool file), and comes back: the callers' latency meanwhile, the spool's size, and how long
// the rows kept take to reach the table.
//
// The bench runs from a copy of itself in a folder laid out like an installation (odbcinst.ini beside
// the program, DataBase/ below it), so that the component keeps its spool there as in the service.
#include "core/ComponentAbi.h"
#include "db/Odbc.h"
#include "db/OdbcInst.h"
#include "platform/Library.h"
#include "platform/ProgramPath.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Latency buckets: 10 ns wide up to 100 us, then one bucket per 10 us up to 10 ms, then overflow.
struct Histogram
{
    static constexpr size_t kFine = 10000;
    static constexpr size_t kCoarse = 1000;
    std::vector<uint64_t> counts = std::vector<uint64_t>(kFine + kCoarse + 1);

    void Add(int64_t ns)
    {
        if (ns < 100000)
            ++counts[static_cast<size_t>(ns / 10)];
        else if (ns < 10000000)
            ++counts[kFine + static_cast<size_t>((ns - 100000) / 10000)];
        else
            ++counts.back();
    }
    void Merge(const Histogram& other)
    {
        for (size_t i = 0; i < counts.size(); ++i)
            counts[i] += other.counts[i];
    }
    uint64_t Total() const
    {
        uint64_t total = 0;
        for (auto c : counts)
            total += c;
        return total;
    }
    double PercentileUs(double p) const
    {
        uint64_t target = static_cast<uint64_t>(p * static_cast<double>(Total()));
        uint64_t seen = 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            seen += counts[i];
            if (seen > target) {
                if (i < kFine)
                    return static_cast<double>(i * 10 + 5) / 1000.0;
                if (i < kFine + kCoarse)
                    return 100.0 + static_cast<double>(i - kFine) * 10.0 + 5.0;
                return 10000.0;
            }
        }
        return 0;
    }
};

struct Run
{
    uint64_t calls = 0;
    double seconds = 0;
    Histogram latency;

    void Print(const char* what) const
    {
        std::printf(
            "%s: %llu calls in %.1f s (%.0f calls/s); latency median %.2f us, p99 %.2f us, p99.9 %.2f us\n",
            what, static_cast<unsigned long long>(latency.Total()), seconds,
            static_cast<double>(latency.Total()) / seconds, latency.PercentileUs(0.5),
            latency.PercentileUs(0.99), latency.PercentileUs(0.999));
    }
};

long CountRows(const std::string& dsn)
{
    db::Connection connection;
    if (!connection.Open(dsn))
        return -1;
    db::Statement statement(connection);
    std::string text;
    bool isNull = false;
    if (!statement.ExecuteDirect("SELECT COUNT(*) FROM History") ||
        statement.Fetch() != db::FetchResult::Row || !statement.GetText(1, text, isNull))
        return -1;
    return std::stol(text);
}

} // namespace

// Waits until the table's row count stays the same for a second; the count.
long Settle(const std::string& dsn)
{
    long settled = CountRows(dsn);
    for (long now = -1; now != settled; settled = CountRows(dsn)) {
        now = settled;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    return settled;
}

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int threads = 8;
    namespace fs = std::filesystem;
    const std::string folder = (fs::temp_directory_path() / "pellion-history-bench").string();
    std::error_code ec;
    if (!fs::equivalent(platform::GetProgramFolder(), folder, ec)) {
        fs::remove_all(folder);
        fs::create_directories(folder + "/DataBase");
        const std::string copy = folder + "/history_bench";
        fs::copy_file(platform::GetProgramPath(), copy);
        db::WriteOdbcInstIni(folder);
        execv(copy.c_str(), argv);
        std::perror("history_bench: exec");
        return 1;
    }
    db::UseOdbcInstFolder(folder, db::ExistingSetting::Replace);
    const std::string dsn =
        "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + folder + "/VxHistory.mdb;UID=;PWD=;";
    // A file where the database's folder should be: every attempt to open it fails.
    const std::string blocked = folder + "/blocked";
    std::FILE* blocker = std::fopen(blocked.c_str(), "w");
    if (blocker)
        std::fclose(blocker);
    const std::string awayDsn =
        "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + blocked + "/VxHistory.mdb;UID=;PWD=;";

    platform::LibraryHandle library = platform::LoadLibrary(PELLION_HISTORY_DLL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", PELLION_HISTORY_DLL,
                     platform::GetLibraryError().c_str());
        return 1;
    }
    auto startup = platform::GetProcAddressAs<PfnHistoryStartup>(library, "Startup");
    auto terminate = platform::GetProcAddressAs<PfnHistoryTerminate>(library, "Terminate");
    auto add = platform::GetProcAddressAs<PfnHistoryAddHistoryEvent>(library, "AddHistoryEvent");
    auto enable = platform::GetProcAddressAs<PfnHistorySetEnableHistory>(library, "SetEnableHistory");
    auto setDsn = platform::GetProcAddressAs<PfnHistorySetHistoryDSN>(library, "SetHistoryDSN");
    auto connect =
        platform::GetProcAddressAs<PfnHistoryDoDataBaseConnection>(library, "DoDataBaseConnection");
    enable(TRUE);
    setDsn(dsn);
    connect(); // creates the tables before the clock starts
    startup();

    auto hammer = [&](const char* tag) {
        std::atomic<bool> stop{false};
        std::vector<Histogram> histograms(threads);
        std::vector<std::thread> workers;
        auto begin = Clock::now();
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                const std::string computer = "bench-pc";
                const std::string source = "Monitor " + std::to_string(t);
                const std::string keywords = "Ping";
                std::string description = std::string("Host answered in 12 ms; ") + tag + " event ";
                size_t base = description.size();
                for (uint64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                    description.resize(base);
                    description += std::to_string(i);
                    auto start = Clock::now();
                    add(static_cast<short>(i % 3), computer, source, keywords, description);
                    histograms[t].Add(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stop = true;
        for (auto& worker : workers)
            worker.join();
        Run run;
        run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        for (const auto& h : histograms)
            run.latency.Merge(h);
        return run;
    };

    long before = CountRows(dsn);
    const Run up = hammer("up");
    long written = CountRows(dsn) - before;

    // The writer alone: wait until what is queued is written, then time a queue of 100,000 events.
    long settled = Settle(dsn);
    const long burst = 100000;
    const std::string computer = "bench-pc", source = "Monitor", keywords = "Ping";
    for (long i = 0; i < burst; ++i)
        add(2, computer, source, keywords, "Host answered in 12 ms; burst " + std::to_string(i));
    auto burstBegin = Clock::now();
    while (CountRows(dsn) < settled + burst)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    double burstSeconds = std::chrono::duration<double>(Clock::now() - burstBegin).count();

    // The database away: the callers go on; then it comes back.
    settled = Settle(dsn);
    setDsn(awayDsn);
    const Run away = hammer("away");
    // The writer appends to the spool in batches, and may still be doing so after the callers stop.
    const std::string spool = folder + "/DataBase/History.spool";
    uintmax_t spoolBytes = 0;
    auto noteSpool = [&] {
        const uintmax_t size = fs::file_size(spool, ec);
        if (!ec)
            spoolBytes = std::max(spoolBytes, size);
    };
    noteSpool();
    auto backBegin = Clock::now();
    setDsn(dsn);
    long delivered = 0;
    double deliverySeconds = 0;
    for (long last = -1;;) {
        long now = CountRows(dsn) - settled;
        if (now != last) {
            delivered = now;
            deliverySeconds = std::chrono::duration<double>(Clock::now() - backBegin).count();
        } else if (std::chrono::duration<double>(Clock::now() - backBegin).count() > deliverySeconds + 5) {
            // Five quiet seconds: longer than the writer's longest back-off.
            break;
        }
        last = now;
        noteSpool();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    terminate();

    std::printf("threads: %d\n", threads);
    up.Print("database up");
    std::printf("rows written while the callers ran: %ld (%.0f rows/s)\n", written,
                static_cast<double>(written) / up.seconds);
    std::printf("writer alone: %ld queued rows written in %.2f s (%.0f rows/s)\n", burst, burstSeconds,
                static_cast<double>(burst) / burstSeconds);
    away.Print("database away");
    std::printf("spool file at its largest: %.1f MB\n", static_cast<double>(spoolBytes) / 1e6);
    std::printf("database back: %ld rows kept and stored in %.2f s (%.0f rows/s)\n", delivered,
                deliverySeconds,
                deliverySeconds > 0 ? static_cast<double>(delivered) / deliverySeconds : 0.0);
    fs::remove_all(folder);
    return 0;
}
