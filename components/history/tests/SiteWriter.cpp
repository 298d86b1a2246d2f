// One "service" of a site for the tests of several services on one database: writes history events
// and syslog messages through the real components under its site name (and, given a journal folder,
// consolidates its System log), waits until the database holds them, and exits 0.
//   SiteWriter SITE CONNECTION-STRING COUNT [JOURNAL-FOLDER]
#include "DbTestSupport.h"
#include "EVConsolidation.h"
#include "HistoryLibrary.h"
#include "SysLogConsolidation.h"
#include "platform/DatabaseRows.h"
#include "platform/Thread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: SiteWriter SITE CONNECTION-STRING COUNT [JOURNAL-FOLDER]\n");
        return 2;
    }
    const std::string site = argv[1];
    const std::string dsn = argv[2];
    // A COUNT that is not a number reads as 0.
    const int count = std::atoi(argv[3]);
    dbtest::UseTestOdbcDrivers();
    // The site name is set before any row is built, so every row the components make afterwards
    // carries it.
    platform::SetSiteName(site);

    std::string error;
    HistoryLibrary* history = HistoryLibrary::Get(error);
    if (!history) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    history->SetEnableHistory(TRUE);
    history->SetHistoryDSN(dsn);
    SysLogConsolidation.SetSysLogConsolidationDSN(dsn);
    SysLogConsolidation.SetEnableSysLogConsolidation(1);
    // Both components must start; either failing ends the process with 1.
    if (!history->Startup() || !SysLogConsolidation.Start()) {
        std::fprintf(stderr, "the components did not start\n");
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        history->AddHistoryEvent(2, "pc", "sites", "k", site + " event " + std::to_string(i));
        SysLogConsolidation.AddSysLogMessage(6, 1, "127.0.0.1", site + " message " + std::to_string(i));
    }
    std::unique_ptr<CEVConsolidationThread> eventLogs;
    // The event-log consolidation runs only with a fifth argument, reading localhost's System log
    // from the given journal folder.
    if (argc == 5) {
        eventLogs = std::make_unique<CEVConsolidationThread>(argv[4]);
        eventLogs->SetEVConsolidationDSN(dsn);
        eventLogs->SetEnableEVConsolidation(1);
        eventLogs->AddElement("localhost", "System", 0, 0);
        if (!eventLogs->Start()) {
            std::fprintf(stderr, "the event-log consolidation did not start\n");
            return 1;
        }
    }
    std::string rows;
    // The LIKE pattern picks this site's events out of the rows other sites write to the same
    // database; the site goes into the SQL text as given.
    bool ok = history->WaitForRows("SELECT * FROM History WHERE description LIKE '" + site + " event %'",
                                   count, rows);
    // One 60-second deadline is shared by the syslog wait and the event-log wait, so the second
    // gets only what the first leaves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SysLogConsolidation.GetWrittenCount() < static_cast<unsigned long long>(count) &&
           std::chrono::steady_clock::now() < deadline)
        platform::Sleep(20);
    ok = ok && SysLogConsolidation.GetWrittenCount() >= static_cast<unsigned long long>(count);
    if (eventLogs) {
        const std::string query = "SELECT * FROM Event_Log WHERE description LIKE '" + site + " entry %'";
        // Counts "<tr>" like CountRows; stepping one character gives the same count because "<tr>"
        // cannot overlap itself.
        auto written = [&] {
            size_t n = 0;
            for (size_t at = rows.find("<tr>"); at != std::string::npos; at = rows.find("<tr>", at + 1))
                ++n;
            return n;
        };
        // Repeats the query until it succeeds with enough rows or the shared deadline passes.
        while (!(eventLogs->DoExecuteEVQuery(query, rows) && written() >= static_cast<size_t>(count)) &&
               std::chrono::steady_clock::now() < deadline)
            platform::Sleep(20);
        ok = ok && written() >= static_cast<size_t>(count);
        eventLogs->Stop();
    }
    // The components are stopped whether or not the rows arrived; the exit code then tells whether
    // all of them reached the database.
    SysLogConsolidation.Stop();
    history->Terminate();
    if (!ok)
        std::fprintf(stderr, "%s: the rows did not all reach the database\n", site.c_str());
    return ok ? 0 : 1;
}
