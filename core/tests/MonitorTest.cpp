/*
 * Drives CMonitorInterface end to end with ScriptedObject items, whose scripted results decide
 * which task group a check runs and what status it records. Group 0 holds the filter items and
 * groups 1 to 3 hold the tasks. Tests read results either directly or through the shared
 * TestInstallation, which records every history event. A ManualClock fixes "now" for the delay
 * arithmetic, and Eventually polls for what the monitor's own thread does. Some tests block a
 * check on purpose to show how edits, Stop and pending changes behave while a check holds a group.
 */
#include "core/HistoryThread.h"
#include "core/MonitorInterface.h"
#include "core/WeeklySchedule.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "platform/Thread.h"
#include "support/ScriptedObject.h"
#include "support/TestInstallation.h"
#include "tests/support/Eventually.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::Eventually;

class Monitor : public ::testing::Test
{
protected:
    // Binding happens once for the whole suite because every test shares the single
    // TestInstallation.
    static void SetUpTestSuite() { TestInstallation::Get().BindComponents(); }
    // Draining the recorded events before each test means that counts such as "exactly one event"
    // later on refer only to the current test.
    void SetUp() override { TestInstallation::Get().TakeEvents(); }

    // One task per task group, so a test can see which group ran.
    void AddTasks(CMonitorInterface& monitor)
    {
        // Index 1 to 3 matches the task group number, so m_tasks[g] is the task of group g.
        for (int index = 1; index <= 3; ++index) {
            // The raw pointer stays in m_tasks after SetObject so that tests can read Calls().
            // ASSERT_TRUE here leaves only this helper, not the calling test.
            m_tasks[index] = new ScriptedObject("task" + std::to_string(index), "T", OBJECT_TYPE_TASK);
            ASSERT_TRUE(monitor.SetObject(index, m_tasks[index]->GetName(), m_tasks[index]));
        }
    }

    // Slot 0 stays null because group 0 is the filter group and gets no task here.
    ScriptedObject* m_tasks[4] = {};
};

// Builds a time point from local calendar fields. For example, 2024-03-05 becomes tm_year 124 and
// tm_mon 2. Setting tm_isdst to -1 lets the conversion decide daylight saving, so the expected
// delays hold in zones that use it.
platform::TimePoint LocalMoment(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(platform::FromLocalTime(local));
}

// Unscheduled, TimerValue is the delay in seconds. Scheduled, it is a packed date whose weekday
// and time of day repeat weekly. Wednesday 09:00 against Wednesday 08:30 has passed by 30 minutes,
// so the next occurrence is 7×86400 − 1800 = 603000 s. Saturday 08:30 to Wednesday 08:30 is 4
// days. Inside the scheduled second the delay is 0, not a week.
TEST_F(Monitor, DelayIsTheIntervalOrTheTimeToTheWeeklyOccurrence)
{
    // 2024-01-10 is a Wednesday.
    const std::int32_t wednesday0830 = core::PackTimerValue({2024, 1, 10, 8, 30});
    struct Row
    {
        const char* label;
        BOOL scheduled;
        LONG timerValue;
        platform::TimePoint now;
        DWORD expected;
    } rows[] = {
        {"interval", 0, 10, LocalMoment(2024, 3, 5, 12, 0, 0), 10},
        {"Wednesday 09:00, a week less half an hour", 1, wednesday0830, LocalMoment(2024, 1, 17, 9, 0, 0),
         6 * 86400 + 23 * 3600 + 30 * 60},
        {"Tuesday 08:30, one day", 1, wednesday0830, LocalMoment(2024, 1, 16, 8, 30, 0), 86400},
        {"in the scheduled second", 1, wednesday0830, LocalMoment(2024, 2, 7, 8, 30, 0), 0},
        {"one second before", 1, wednesday0830, LocalMoment(2024, 2, 7, 8, 29, 59), 1},
        {"Saturday, wrapping to next week", 1, wednesday0830, LocalMoment(2024, 1, 13, 8, 30, 0), 4 * 86400},
    };
    // The clock is installed globally and reset at the end, so later tests see real time. The loop
    // only uses EXPECT, so the reset is always reached.
    platform::ManualClock clock;
    platform::SetClock(&clock);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A fresh monitor for each row keeps properties from one row out of the next.
        CMonitorInterface monitor;
        monitor.GetProperties()->SetBoolProperty("IsScheduled", row.scheduled);
        monitor.GetProperties()->SetLongProperty("TimerValue", row.timerValue);
        clock.Set(row.now);
        EXPECT_EQ(monitor.GetNextDelay(), row.expected);
    }
    platform::SetClock(nullptr);
}

// Defaults are a 10-second interval, unscheduled and nothing pending.
TEST_F(Monitor, FreshMonitorChecksEveryTenSeconds)
{
    CMonitorInterface monitor;
    CProperties* bag = monitor.GetProperties();
    EXPECT_EQ(bag->GetLongValue("TimerValue"), 10);
    EXPECT_EQ(bag->GetBoolValue("IsScheduled"), 0);
    EXPECT_EQ(bag->GetBoolValue("Pending"), 0);
    EXPECT_EQ(monitor.GetNextDelay(), 10u);
}

// The filter's result picks the task group: T runs group 1, F group 2 and E group 3.
TEST_F(Monitor, FilterResultRunsExactlyOneTaskGroup)
{
    struct Row
    {
        const char* filterScript;
        int expectedGroup;
    } rows[] = {{"T", 1}, {"F", 2}, {"E", 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.filterScript);
        CMonitorInterface monitor("checks");
        AddTasks(monitor);
        monitor.GetGroup(0)->SetLongProperty("Type", OBJECT_TYPE_MONITOR);
        monitor.SetObject(0, "filter", new ScriptedObject("filter", row.filterScript));
        // With interval 0, checks run back to back.
        monitor.GetProperties()->SetLongProperty("TimerValue", 0);
        ASSERT_TRUE(monitor.Start());
        // Waiting for two runs of the right group gives the other groups at least two chances to
        // run wrongly before their counts are checked.
        ASSERT_TRUE(Eventually([&] { return m_tasks[row.expectedGroup]->Calls() >= 2; }));
        monitor.Stop();
        for (int index = 1; index <= 3; ++index) {
            if (index != row.expectedGroup) {
                EXPECT_EQ(m_tasks[index]->Calls(), 0) << "group " << index;
            }
        }
    }
}

// A disabled filter group makes a timer event check nothing, yet the timer is re-armed. Enabling
// the group again therefore leads to a check without a restart.
TEST_F(Monitor, DisabledFilterGroupRunsNothingButKeepsTheTimerGoing)
{
    CMonitorInterface monitor("disabled");
    AddTasks(monitor);
    auto* filter = new ScriptedObject("filter", "T");
    monitor.SetObject(0, "filter", filter);
    monitor.GetGroup(0)->GetProperties()->SetBoolProperty("Enabled", 0);
    monitor.GetProperties()->SetLongProperty("TimerValue", 0);
    ASSERT_TRUE(monitor.Start());
    // At interval 0, 200 ms spans many timer events.
    platform::Sleep(200); // room for a wrong check to happen
    EXPECT_EQ(filter->Calls(), 0);
    EXPECT_EQ(m_tasks[1]->Calls(), 0);
    // Switched on again, the next timer event checks: the timer was re-armed all along.
    monitor.GetGroup(0)->GetProperties()->SetBoolProperty("Enabled", 1);
    EXPECT_TRUE(Eventually([&] { return m_tasks[1]->Calls() >= 1; }));
    monitor.Stop();
}

// While a check blocks in group 0, a SetObject on that group is accepted but queued. Pending
// becomes 1 and the item is absent until the check ends. The queued change writes one type-1
// history event that uses the group name as computer and source.
TEST_F(Monitor, ChangeToABusyGroupIsDeferredUntilTheCheckEnds)
{
    CMonitorInterface monitor("deferring");
    monitor.GetGroup(0)->GetProperties()->SetProperty("Name", std::string("Deferring"));
    auto* slow = new ScriptedObject("slow", "B");
    monitor.SetObject(0, "slow", slow);
    monitor.GetProperties()->SetLongProperty("TimerValue", 0);
    ASSERT_TRUE(monitor.Start());
    ASSERT_TRUE(slow->WaitUntilBlocked());
    // After the blocked check ends, the next one is an hour away, so the group is idle when the
    // pending change is applied.
    monitor.GetProperties()->SetLongProperty("TimerValue", 3600);

    auto* added = new ScriptedObject("added", "T");
    EXPECT_TRUE(monitor.SetObject(0, "added", added));
    EXPECT_EQ(monitor.GetProperties()->GetBoolValue("Pending"), 1);
    EXPECT_EQ(monitor.GetGroup(0)->GetItemIndex("added"), -1);
    std::vector<RecordedHistoryEvent> events = TestInstallation::Get().TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 1);
    EXPECT_EQ(events[0].computer, "Deferring");
    EXPECT_EQ(events[0].source, "Deferring");
    EXPECT_EQ(events[0].keywords, "Deferring,PENDING OPERATION");
    EXPECT_EQ(events[0].description, "Operation would block - scheduling as pending operation.");

    // One change waits at a time; the caller keeps what was refused.
    ScriptedObject second("second", "T");
    // The refusal covers both SetObject and DelObjectAt, because one change is already waiting.
    EXPECT_FALSE(monitor.SetObject(0, "second", &second));
    EXPECT_FALSE(monitor.DelObjectAt(0, 0));

    slow->Release();
    ASSERT_TRUE(Eventually([&] { return monitor.GetProperties()->GetBoolValue("Pending") == 0; }));
    // The queued item is appended after "slow", at index 1.
    EXPECT_EQ(monitor.GetGroup(0)->GetItemIndex("added"), 1);
    monitor.Stop();
}

// Only group indices 0 to 3 are accepted. Others are refused without queuing a change or writing
// an event.
TEST_F(Monitor, GroupIndexOutsideTheFourGroupsFailsAtOnce)
{
    CMonitorInterface monitor;
    ScriptedObject object("x", "T");
    EXPECT_FALSE(monitor.SetObject(4, "x", &object));
    EXPECT_FALSE(monitor.SetObject(-1, "x", &object));
    EXPECT_FALSE(monitor.DelObjectAt(4, 0));
    EXPECT_EQ(monitor.GetProperties()->GetBoolValue("Pending"), 0);
    EXPECT_TRUE(TestInstallation::Get().TakeEvents().empty());
}

// Stop returns FALSE while the check blocks. After Release the thread ends without running "next"
// or any task group, so a stop cuts the check short between items.
TEST_F(Monitor, StopInterruptsACheckAndRunsNoTaskGroup)
{
    auto monitor = std::make_unique<CMonitorInterface>("stopping");
    AddTasks(*monitor);
    auto* slow = new ScriptedObject("slow", "B");
    auto* next = new ScriptedObject("next", "T");
    monitor->SetObject(0, "slow", slow);
    monitor->SetObject(0, "next", next);
    monitor->GetProperties()->SetLongProperty("TimerValue", 0);
    ASSERT_TRUE(monitor->Start());
    ASSERT_TRUE(slow->WaitUntilBlocked());
    EXPECT_FALSE(monitor->Stop()) << "the check holds the thread longer than Stop waits";
    slow->Release();
    // The thread handle is signalled once the thread has ended. The test waits up to 30 s for
    // that.
    EXPECT_EQ(platform::WaitForSingleObject(monitor->GetThreadHandle(), 30000), platform::kWaitObject0);
    EXPECT_EQ(next->Calls(), 0);
    for (int index = 1; index <= 3; ++index)
        EXPECT_EQ(m_tasks[index]->Calls(), 0) << "group " << index;
}

} // namespace

namespace {

// The service thread edits, reads and saves groups while their monitors check without pause.
TEST_F(Monitor, EditsWhileChecksRunKeepTheListsConsistent)
{
    // Four monitors check without pause while this thread edits their filter groups in turn.
    std::vector<std::unique_ptr<CMonitorInterface>> monitors;
    for (int i = 0; i < 4; ++i) {
        auto monitor = std::make_unique<CMonitorInterface>("busy" + std::to_string(i));
        monitor->GetGroup(0)->SetLongProperty("Type", OBJECT_TYPE_MONITOR);
        monitor->SetObject(0, "first", new ScriptedObject("first", "TFE"));
        monitor->SetObject(1, "task", new ScriptedObject("task", "T", OBJECT_TYPE_TASK));
        monitor->GetProperties()->SetLongProperty("TimerValue", 0);
        ASSERT_TRUE(monitor->Start());
        monitors.push_back(std::move(monitor));
    }
    for (int round = 0; round < 2000; ++round) {
        // The rounds rotate through the monitors, round % 4.
        CMonitorInterface& monitor = *monitors[static_cast<std::size_t>(round) % monitors.size()];
        CGroupInterface& filter = *monitor.GetGroup(0);
        auto* extra = new ScriptedObject("extra", "T");
        // The add is refused when a change already waits for a busy group. The refused object
        // stays with this thread.
        if (!monitor.SetObject(0, "extra", extra))
            delete extra;
        CPellionObjectInterface* item = nullptr;
        // "first" always stays at index 0, because the edits only append and remove the last item.
        if (filter.GetItemAt(0, item)) {
            EXPECT_EQ(item->GetProperties()->GetStringValue("Name"), "first");
        }
        // Swapping index 0 with itself leaves the order unchanged but still goes through the
        // group's edit path.
        filter.SwapObjectAtWith(0, 0);
        int count = filter.GetItemCount();
        // Deleting only when more than one item exists keeps "first" from ever being removed.
        if (count > 1)
            monitor.DelObjectAt(0, count - 1);
        monitor.GetGroup(1)->GetItemIndex("task");
    }
    for (auto& monitor : monitors) {
        monitor->Stop();
        EXPECT_EQ(monitor->GetGroup(0)->GetItemIndex("first"), 0);
    }
}

} // namespace

namespace {

// True only once a check has been recorded and both its result and its run count match. The count
// is the number of consecutive checks with that result, so TRUE, TRUE, FALSE gives 1, 2, 1.
bool StatusIs(CMonitorInterface& monitor, ENUM_JOB_STATUS result, LONG count)
{
    const core::StatusRecord status = monitor.GetStatus();
    return status.checked && status.result == result && status.count == count;
}

// Keeps only result-change events, whose keywords hold ",RESULT,", and drops others such as
// pending-operation notices.
std::vector<RecordedHistoryEvent> ResultEvents(const std::vector<RecordedHistoryEvent>& events)
{
    std::vector<RecordedHistoryEvent> found;
    for (const auto& event : events) {
        if (event.keywords.find(",RESULT,") != std::string::npos)
            found.push_back(event);
    }
    return found;
}

} // namespace

// With a 3600 s interval only CheckNow triggers checks. "steady" is always T and "flip" plays TTFE
// then T again, so the monitor's overall result follows "flip".
TEST_F(Monitor, StatusRecordFollowsEachCheckAndAChangeIsWrittenToTheHistory)
{
    CMonitorInterface monitor("watch");
    monitor.SetComputerName("web01");
    monitor.GetGroup(0)->SetLongProperty("Type", OBJECT_TYPE_MONITOR);
    monitor.GetGroup(0)->SetProperty("Name", std::string("watch"));
    monitor.SetObject(0, "steady", new ScriptedObject("steady", "T"));
    monitor.SetObject(0, "flip", new ScriptedObject("flip", "TTFE"));
    monitor.GetProperties()->SetLongProperty("TimerValue", 3600);
    EXPECT_FALSE(monitor.CheckNow()) << "no thread runs yet";
    ASSERT_TRUE(monitor.Start());
    // nextCheck turns non-zero once the thread has armed its first timer.
    ASSERT_TRUE(Eventually([&] { return monitor.GetStatus().nextCheck != 0; }));
    const std::time_t armedAt = platform::GetCurrentTime();
    core::StatusRecord status = monitor.GetStatus();
    EXPECT_FALSE(status.checked);
    EXPECT_STREQ(core::ResultWord(status), "");
    // The 10 s of slack covers the time between arming and reading the clock.
    EXPECT_GE(status.nextCheck, armedAt + 3590);

    struct Step
    {
        ENUM_JOB_STATUS result;
        LONG count;
        const char* word;
        short historyType; // -1: no event
    } steps[] = {
        {JOB_STATUS_TRUE, 1, "TRUE", -1}, // a first result that is fine is no news
        {JOB_STATUS_TRUE, 2, "TRUE", -1},  {JOB_STATUS_FALSE, 1, "FALSE", 1},
        {JOB_STATUS_ERROR, 1, "ERROR", 0}, {JOB_STATUS_TRUE, 1, "TRUE", 2},
    };
    // Holds status.since from the first check of each run of equal results, for example the first
    // TRUE, FALSE or ERROR.
    std::time_t since = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.word) + " #" + std::to_string(step.count));
        TestInstallation::Get().TakeEvents();
        ASSERT_TRUE(monitor.CheckNow());
        ASSERT_TRUE(Eventually([&] { return StatusIs(monitor, step.result, step.count); }));
        status = monitor.GetStatus();
        EXPECT_STREQ(core::ResultWord(status), step.word);
        EXPECT_GE(status.time, armedAt);
        // Each check restarts the interval, so nextCheck moves forward from the check's own time.
        EXPECT_GE(status.nextCheck, status.time + 3590) << "the interval runs again from this check";
        if (step.count == 1)
            since = status.since;
        EXPECT_EQ(status.since, since) << "since when the result holds";
        core::StatusRecord item;
        ASSERT_TRUE(monitor.GetItemStatus("flip", item));
        EXPECT_EQ(item.result, step.result);
        ASSERT_TRUE(monitor.GetItemStatus("steady", item));
        EXPECT_EQ(item.result, JOB_STATUS_TRUE);
        EXPECT_GE(item.count, step.count);
        // A result other than TRUE carries the failing item's name in the message.
        if (step.result != JOB_STATUS_TRUE) {
            EXPECT_NE(status.message.find("flip: "), std::string::npos) << status.message;
        }

        // Only a change of result writes an event. The first result, being TRUE, writes none, and
        // neither does a repeat of it.
        if (step.historyType < 0) {
            EXPECT_TRUE(ResultEvents(TestInstallation::Get().TakeEvents()).empty());
            continue;
        }
        // The event follows the record; wait for it.
        const auto events = ResultEvents(TestInstallation::Get().WaitForEvents(1));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, step.historyType);
        EXPECT_EQ(events[0].computer, "web01");
        EXPECT_EQ(events[0].source, "watch");
        EXPECT_EQ(events[0].keywords, std::string("watch,RESULT,") + step.word);
        EXPECT_EQ(events[0].description.rfind(std::string("Result ") + step.word + " (was ", 0), 0u)
            << events[0].description;
    }
    core::StatusRecord missing;
    EXPECT_FALSE(monitor.GetItemStatus("nothing", missing));
    monitor.Stop();
    // Stopping clears nextCheck, and CheckNow is refused from then on.
    EXPECT_EQ(monitor.GetStatus().nextCheck, 0) << "a stopped monitor has no next check";
    EXPECT_FALSE(monitor.CheckNow());
}

// Inside a HistoryMonitorScope, an event's keywords gain the monitor name as a first item unless
// that exact item is already first. "watcher,x" is still prefixed, because "watcher" is a
// different item from "watch".
TEST_F(Monitor, EventsWrittenDuringACheckNameTheMonitorFirst)
{
    struct Row
    {
        const char* keywords;
        const char* expected;
    } rows[] = {
        {"Ping,127.0.0.1,Ping Monitor", "watch,Ping,127.0.0.1,Ping Monitor"},
        {"watch,PENDING OPERATION", "watch,PENDING OPERATION"},
        {"watcher,x", "watch,watcher,x"},
        {"watch", "watch"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keywords);
        TestInstallation::Get().TakeEvents();
        {
            // The scope ends at the closing brace, so the second write below happens outside it.
            core::HistoryMonitorScope scope("watch");
            iHistory.AddHistoryEvent(2, "c", "s", row.keywords, "d");
        }
        iHistory.AddHistoryEvent(2, "c", "s", row.keywords, "d");
        const auto events = TestInstallation::Get().WaitForEvents(2);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].keywords, row.expected);
        EXPECT_EQ(events[1].keywords, row.keywords) << "outside a check nothing is added";
    }
}
