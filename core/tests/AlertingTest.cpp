// When task groups run: run policies, recovery, acknowledgement and maintenance windows, driven
// through a running monitor with a manual clock. Each check moves the clock on by a fixed step, so
// check i happens at start + (i + 1) * step.
//
// Threads: the monitor's thread runs the checks and the recording task; the test thread waits for
// the count of checks (atomic) and reads the record after the monitor has stopped.
#include "core/AlertValues.h"
#include "core/KeyScheme.h"
#include "core/MaintenanceWindow.h"
#include "core/MonitorInterface.h"
#include "foundation/SettingsFile.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "platform/Profile.h"
#include "platform/Thread.h"
#include "support/TestInstallation.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using core::RunMode;

std::time_t LocalTime(int year, int month, int day, int hour, int minute)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return platform::FromLocalTime(local);
}

// 2026-12-12 is a Saturday.
const std::time_t kStart = LocalTime(2026, 12, 12, 12, 0);

// The filter: plays its results ('T', 'F', 'E'), one per check, moving the clock on first; after
// the last it keeps giving the last. A hook can act inside a check, before its result is known.
class SequenceFilter : public CPellionObjectInterface
{
public:
    SequenceFilter(std::string results, platform::ManualClock& clock, std::chrono::minutes step)
        : CPellionObjectInterface("filter", OBJECT_TYPE_MONITOR), m_results(std::move(results)),
          m_clock(clock), m_step(step)
    {}
    ENUM_JOB_STATUS PerformJob() override
    {
        const int check = m_checks;
        m_clock.Advance(m_step);
        if (m_hook)
            m_hook(check);
        const char step = m_results[std::min<std::size_t>(check, m_results.size() - 1)];
        GetProperties()->SetStringProperty("StatusMsg", std::string("check ") + std::to_string(check));
        ++m_checks;
        return step == 'T' ? JOB_STATUS_TRUE : step == 'F' ? JOB_STATUS_FALSE : JOB_STATUS_ERROR;
    }
    int Checks() const { return m_checks; }
    std::function<void(int)> m_hook;

private:
    std::string m_results;
    platform::ManualClock& m_clock;
    std::chrono::minutes m_step;
    std::atomic<int> m_checks{0};
};

// A task that writes down, per check, that its group ran: the result's letter, 'R' for a recovery.
class RecordingTask : public CPellionObjectInterface
{
public:
    RecordingTask(std::string& record, const SequenceFilter& filter)
        : CPellionObjectInterface("record", OBJECT_TYPE_TASK), m_record(record), m_filter(filter)
    {}
    ENUM_JOB_STATUS PerformJob() override
    {
        const core::AlertValues* values = core::CurrentAlert();
        const std::size_t check = static_cast<std::size_t>(m_filter.Checks() - 1);
        if (values && check < m_record.size()) {
            m_record[check] = values->recovery == "true" ? 'R' : values->newResult[0];
            m_last = *values;
        }
        return JOB_STATUS_TRUE;
    }
    core::AlertValues m_last;

private:
    std::string& m_record;
    const SequenceFilter& m_filter;
};

core::RunPolicy Policy(RunMode mode, long trueRepeat, long falseRepeat, long errorRepeat)
{
    core::RunPolicy policy;
    policy.byResult[JOB_STATUS_TRUE] = {mode, trueRepeat};
    policy.byResult[JOB_STATUS_FALSE] = {mode, falseRepeat};
    policy.byResult[JOB_STATUS_ERROR] = {mode, errorRepeat};
    return policy;
}

class Alerting : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestInstallation::Get().BindComponents();
        GetCoreSettingsFile().SetFileName(TestInstallation::Get().Folder() + "/PellionProService.ini");
    }
    void SetUp() override
    {
        m_clock.Set(std::chrono::system_clock::from_time_t(kStart));
        platform::SetClock(&m_clock);
        platform::DeleteProfileSection(GetCoreSettingsFile().GetFileName(), "Monitors");
        TestInstallation::Get().TakeEvents();
    }
    void TearDown() override { platform::SetClock(nullptr); }

    // Runs the monitor for as many checks as there are results; what its task groups did per
    // check: '.' nothing, else the letter of the group that ran ('R' a recovery).
    std::string Play(CMonitorInterface& monitor, const std::string& results, std::chrono::minutes step,
                     std::function<void(int)> hook = {}, RecordingTask** trueTask = nullptr)
    {
        std::string record(results.size(), '.');
        auto* filter = new SequenceFilter(results, m_clock, step);
        filter->m_hook = std::move(hook);
        monitor.GetGroup(0)->SetLongProperty("Type", OBJECT_TYPE_MONITOR);
        monitor.GetGroup(0)->SetProperty("Name", std::string("Disk C"));
        EXPECT_TRUE(monitor.SetObject(0, "filter", filter));
        for (int index = 1; index <= 3; ++index) {
            auto* task = new RecordingTask(record, *filter);
            EXPECT_TRUE(monitor.SetObject(index, "record", task));
            if (index == CMonitorInterface::kTrueGroup && trueTask)
                *trueTask = task;
        }
        monitor.GetProperties()->SetLongProperty("TimerValue", 0);
        EXPECT_TRUE(monitor.Start());
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (filter->Checks() < static_cast<int>(results.size()) + 1 &&
               std::chrono::steady_clock::now() < deadline)
            platform::Sleep(1);
        monitor.Stop();
        return record;
    }

    platform::ManualClock m_clock;
};

TEST_F(Alerting, SequencesOfResultsRunTheirGroupsByPolicy)
{
    struct Row
    {
        const char* label;
        core::RunPolicy policy;
        const char* results;
        const char* runs;
    } rows[] = {
        {"every check (stored monitors)", core::RunPolicy(), "TTFFET", "TTFFET"},
        {"on change, no repeats", Policy(RunMode::OnChange, 0, 0, 0), "TTFFFTT", "T.F..R."},
        {"on change, FALSE every 30 min", Policy(RunMode::OnChange, 0, 30, 0), "FFFFFFFT", "F..F..FR"},
        {"new monitor defaults (FALSE every 60 min)", core::NewMonitorRunPolicy(), "FFFFFFFT", "F.....FR"},
        {"the first check tells its result", Policy(RunMode::OnChange, 0, 0, 0), "FF", "F."},
        {"ERROR to FALSE is a change, not a recovery", Policy(RunMode::OnChange, 0, 0, 0), "EEFFT", "E.F.R"},
        {"TRUE repeats when asked", Policy(RunMode::OnChange, 20, 0, 0), "TTTTT", "T.T.T"},
        {"on change for FALSE only",
         [] {
             core::RunPolicy policy;
             policy.byResult[JOB_STATUS_FALSE] = {RunMode::OnChange, 0};
             return policy;
         }(),
         "TFFTT", "TF.TT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        m_clock.Set(std::chrono::system_clock::from_time_t(kStart));
        CMonitorInterface monitor("sequence");
        monitor.GetAlerting().SetPolicy(row.policy);
        EXPECT_EQ(Play(monitor, row.results, 10min), row.runs);
    }
}

// A task added to the group of the result the tasks were told runs once at the next check, so an
// administrator sees a new task work; tasks of other groups are not disturbed.
TEST_F(Alerting, TaskAddedToTheToldGroupRunsOnce)
{
    CMonitorInterface monitor("added");
    monitor.GetAlerting().SetPolicy(Policy(RunMode::OnChange, 0, 0, 0));
    EXPECT_EQ(Play(monitor, "TTTTTT", 10min,
                   [&](int check) {
                       if (check == 2)
                           monitor.SetObject(CMonitorInterface::kFalseGroup, "extra",
                                             new CPellionObjectInterface("extra", OBJECT_TYPE_TASK));
                       if (check == 4)
                           monitor.SetObject(CMonitorInterface::kTrueGroup, "extra",
                                             new CPellionObjectInterface("extra", OBJECT_TYPE_TASK));
                   }),
              "T...T.");
}

// A recovery notice carries what the tasks need to say what happened.
TEST_F(Alerting, RecoveryCarriesTheAlertValues)
{
    CMonitorInterface monitor("recovery");
    monitor.GetAlerting().SetPolicy(core::NewMonitorRunPolicy());
    monitor.GetAlerting().SetComputerName("SRV1");
    monitor.GetGroup(0)->SetProperty("Description", std::string("Free space on C:"));
    RecordingTask* task = nullptr;
    EXPECT_EQ(Play(monitor, "TEET", 10min, {}, &task), "TE.R");
    const std::tm since = platform::ToLocalTime(kStart + 40 * 60);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &since);
    EXPECT_EQ(task->m_last.monitor, "Disk C");
    EXPECT_EQ(task->m_last.computer, "SRV1");
    EXPECT_EQ(task->m_last.oldResult, "ERROR");
    EXPECT_EQ(task->m_last.newResult, "TRUE");
    EXPECT_EQ(task->m_last.since, text);
    EXPECT_EQ(task->m_last.message, "Free space on C:");
    EXPECT_EQ(task->m_last.recovery, "true");
}

// Acknowledged during the third check: the FALSE repeats stop; a change ends the acknowledgement,
// so the next FALSE is told again. Only a FALSE or ERROR monitor can be acknowledged.
TEST_F(Alerting, AcknowledgementStopsRepeatsUntilTheResultChanges)
{
    CMonitorInterface monitor("acknowledged");
    monitor.GetAlerting().SetPolicy(Policy(RunMode::OnChange, 0, 10, 10));
    monitor.GetAlerting().SetComputerName("SRV1");
    EXPECT_FALSE(monitor.Acknowledge("ops", "nothing to acknowledge yet"));
    BOOL acknowledged = FALSE;
    const std::string runs = Play(monitor, "FFFFFTFF", 10min, [&](int check) {
        if (check == 2)
            acknowledged = monitor.Acknowledge("ops", "disk ordered");
    });
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(runs, "FF...RFF");
    EXPECT_FALSE(monitor.GetAlerting().GetAcknowledgement().Active());

    bool found = false;
    for (const RecordedHistoryEvent& event : TestInstallation::Get().TakeEvents()) {
        if (event.keywords == "Disk C,ACKNOWLEDGED") {
            found = true;
            EXPECT_EQ(event.computer, "SRV1");
            EXPECT_EQ(event.description, "FALSE acknowledged by ops: disk ordered");
        }
    }
    EXPECT_TRUE(found);
}

// The acknowledgement is stored with the monitor: after a restart the same FALSE stays quiet.
TEST_F(Alerting, AcknowledgementSurvivesARestart)
{
    {
        CMonitorInterface monitor("before");
        monitor.GetAlerting().SetPolicy(core::NewMonitorRunPolicy());
        EXPECT_EQ(Play(monitor, "FF", 10min,
                       [&](int check) {
                           if (check == 1)
                               monitor.Acknowledge("ops", "known; line 2\r\nof the comment");
                       }),
                  "F.");
        ASSERT_TRUE(monitor.SaveSettings("M"));
    }
    CMonitorInterface restarted("after");
    ASSERT_TRUE(restarted.LoadSettings("M"));
    const core::Acknowledgement ack = restarted.GetAlerting().GetAcknowledgement();
    EXPECT_EQ(ack.by, "ops");
    EXPECT_EQ(ack.comment, "known; line 2  of the comment");
    EXPECT_EQ(ack.result, JOB_STATUS_FALSE);
    EXPECT_EQ(ack.at, kStart + 20 * 60);
    EXPECT_EQ(Play(restarted, "FFFFFFFFT", 10min), "........R");
}

// A stored monitor without the new keys loads as before and runs its group on every check; a
// monitor with the defaults writes none of them.
TEST_F(Alerting, StoredMonitorWithoutTheSettingsRunsEveryCheck)
{
    {
        CMonitorInterface monitor("stored");
        ASSERT_TRUE(monitor.SaveSettings("M"));
    }
    GetCoreSettingsFile().Flush();
    std::ifstream file(GetCoreSettingsFile().GetFileName());
    std::stringstream text;
    text << file.rdbuf();
    for (const char* key : {"RunMode", "RepeatMinutes", "Maintenance", "Ack"})
        EXPECT_EQ(text.str().find(key), std::string::npos) << key;

    CMonitorInterface loaded("loaded");
    ASSERT_TRUE(loaded.LoadSettings("M"));
    for (const core::GroupRunPolicy& group : loaded.GetAlerting().GetPolicy().byResult)
        EXPECT_EQ(group, core::GroupRunPolicy());
    EXPECT_EQ(Play(loaded, "FFFEEFT", 10min), "FFFEEFT");
}

TEST_F(Alerting, SettingsAreStoredWithTheMonitor)
{
    std::string reason;
    {
        CMonitorInterface monitor("stored");
        monitor.GetAlerting().SetPolicy(core::NewMonitorRunPolicy());
        ASSERT_TRUE(monitor.GetAlerting().SetMaintenance("weekly Sat 22:00-02:00", reason)) << reason;
        EXPECT_FALSE(monitor.GetAlerting().SetMaintenance("weekly Someday 22:00-02:00", reason));
        ASSERT_TRUE(monitor.SaveSettings("M"));
    }
    const std::string file = GetCoreSettingsFile().GetFileName();
    EXPECT_EQ(platform::ReadProfileValue(file, "Monitors", "MFalseRunMode").value_or(""), "OnChange");
    EXPECT_EQ(platform::ReadProfileValue(file, "Monitors", "MFalseRepeatMinutes").value_or(""), "60");
    EXPECT_EQ(platform::ReadProfileValue(file, "Monitors", "MMaintenance").value_or(""),
              "weekly Sat 22:00-02:00");
    CMonitorInterface loaded("loaded");
    ASSERT_TRUE(loaded.LoadSettings("M"));
    EXPECT_EQ(loaded.GetAlerting().GetPolicy().byResult[JOB_STATUS_FALSE],
              (core::GroupRunPolicy{RunMode::OnChange, 60}));
    EXPECT_EQ(loaded.GetAlerting().GetPolicy().byResult[JOB_STATUS_TRUE],
              (core::GroupRunPolicy{RunMode::OnChange, 0}));
    EXPECT_EQ(loaded.GetAlerting().GetMaintenance(), "weekly Sat 22:00-02:00");
}

TEST(MaintenanceWindows, WeeklyAcrossMidnightAndOneOff)
{
    struct Row
    {
        const char* windows;
        std::time_t now;
        bool expected;
    } rows[] = {
        // 2026-12-12 Saturday, 2026-12-13 Sunday, 2026-12-14 Monday.
        {"weekly Sat 22:00-02:00", LocalTime(2026, 12, 12, 21, 59), false},
        {"weekly Sat 22:00-02:00", LocalTime(2026, 12, 12, 22, 0), true},
        {"weekly Sat 22:00-02:00", LocalTime(2026, 12, 13, 1, 59), true},
        {"weekly Sat 22:00-02:00", LocalTime(2026, 12, 13, 2, 0), false},
        {"weekly Sat 22:00-02:00", LocalTime(2026, 12, 11, 23, 0), false},
        {"weekly sat,SUN 23:00-01:00", LocalTime(2026, 12, 13, 0, 30),
         true}, // Saturday's, past the week's end
        {"weekly sat,SUN 23:00-01:00", LocalTime(2026, 12, 14, 0, 30), true}, // Sunday's
        {"weekly Sat,Sun 23:00-01:00", LocalTime(2026, 12, 14, 23, 30), false},
        {"weekly * 12:00-12:00", LocalTime(2026, 12, 16, 3, 0), true},
        {"weekly Mon 08:00-09:00; once 2026-12-20 08:00 - 2026-12-20 12:30", LocalTime(2026, 12, 20, 8, 0),
         true},
        {"once 2026-12-20 08:00 - 2026-12-20 12:30", LocalTime(2026, 12, 20, 12, 29), true},
        {"once 2026-12-20 08:00 - 2026-12-20 12:30", LocalTime(2026, 12, 20, 12, 30), false},
        {"once 2026-12-20 08:00 - 2026-12-20 12:30", LocalTime(2026, 12, 20, 7, 59), false},
        {"", LocalTime(2026, 12, 20, 8, 0), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.windows) + " at " + std::to_string(row.now));
        std::vector<core::MaintenanceWindow> windows;
        std::string reason;
        ASSERT_TRUE(core::ParseMaintenanceWindows(row.windows, windows, reason)) << reason;
        EXPECT_EQ(core::IsInMaintenance(windows, row.now), row.expected);
    }
    for (const char* bad : {"weekly Sat 22:00", "weekly Sat 24:00-01:00", "daily 12:00-13:00",
                            "once 2026-12-20 12:00 - 2026-12-20 08:00", "weekly Sat 22:00-02:00 extra"}) {
        std::vector<core::MaintenanceWindow> windows;
        std::string reason;
        EXPECT_FALSE(core::ParseMaintenanceWindows(bad, windows, reason)) << bad;
        EXPECT_NE(reason.find(bad), std::string::npos) << reason;
    }
}

// During a window checks run but no group does; at its end a result that differs from what the
// tasks were last told runs the group once, and one that came back to it runs nothing.
TEST_F(Alerting, MaintenanceHoldsGroupsAndTheEndTellsAChange)
{
    struct Row
    {
        const char* label;
        core::RunPolicy policy;
        const char* windows;
        const char* results;
        const char* runs;
    } rows[] = {
        // Checks at 12:10, 12:20, 12:30, 12:40, 12:50 on Saturday 2026-12-12.
        {"one-off, changed inside", Policy(RunMode::OnChange, 0, 0, 0),
         "once 2026-12-12 12:15 - 2026-12-12 12:35", "TFFFF", "T..F."},
        {"one-off, back before the end", Policy(RunMode::OnChange, 0, 0, 0),
         "once 2026-12-12 12:15 - 2026-12-12 12:35", "TFTTT", "T...."},
        {"weekly, recovered inside", Policy(RunMode::OnChange, 0, 0, 0), "weekly Sat 12:15-12:35", "FFTTT",
         "F..R."},
        {"every check is held too", core::RunPolicy(), "weekly Sat 12:15-12:35", "FFFFF", "F..FF"},
        {"another day's window", Policy(RunMode::OnChange, 0, 0, 0), "weekly Sun 12:15-12:35", "TFFTT",
         "TF.R."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        m_clock.Set(std::chrono::system_clock::from_time_t(kStart));
        CMonitorInterface monitor("maintained");
        monitor.GetAlerting().SetPolicy(row.policy);
        std::string reason;
        ASSERT_TRUE(monitor.GetAlerting().SetMaintenance(row.windows, reason)) << reason;
        EXPECT_EQ(Play(monitor, row.results, 10min), row.runs);
    }
}

// The windows of the monitor's computer and logical group hold it as its own do.
TEST_F(Alerting, InheritedWindowsHoldTheMonitor)
{
    CMonitorInterface monitor("inherited");
    monitor.GetAlerting().SetInheritedMaintenance("weekly Sat 12:15-12:35");
    EXPECT_TRUE(monitor.GetAlerting().IsInMaintenance(kStart + 20 * 60));
    EXPECT_FALSE(monitor.GetAlerting().IsInMaintenance(kStart + 40 * 60));
    EXPECT_EQ(Play(monitor, "FFFFF", 10min), "F..FF");
}

// An alert's text leaves an unknown result empty; a page or a metric label that must show a word
// shows it as an error.
TEST(ResultWords, UnknownValuesAreEmptyInTextsAndErrorsInWords)
{
    const struct
    {
        int status;
        const char* text;
        const char* word;
    } cases[] = {
        {JOB_STATUS_ERROR, "ERROR", "ERROR"},
        {JOB_STATUS_FALSE, "FALSE", "FALSE"},
        {JOB_STATUS_TRUE, "TRUE", "TRUE"},
        {7, "", "ERROR"},
        {-1, "", "ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_STREQ(core::JobStatusText(c.status), c.text);
        EXPECT_STREQ(core::JobStatusWord(c.status), c.word);
    }
}

} // namespace
