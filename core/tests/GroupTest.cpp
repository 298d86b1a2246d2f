/*
 * Drives CGroupInterface through tables of scripted items and checks both the combined PerformJob
 * result and how often each item was called. Each script letter gives the outcome of one call. The
 * evaluation is chosen only through the property bag (Type, Operator, ExitOnTrue, RetryCount),
 * which is set before PerformJob. Other tests cover SetObject's clash and copy-on-replace rules,
 * relative swaps and bounds, refusal of changes during a running evaluation, the parent stop
 * event, and assignment.
 */
#include "core/GroupInterface.h"
#include "platform/Event.h"
#include "support/ScriptedObject.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// One evaluation case: the group settings, one script per item, and the expected call count for
// the item at the same index. calls must be as long as scripts.
struct EvaluationRow
{
    const char* label;
    LONG type;
    const char* op;
    BOOL exitOnTrue;
    std::vector<const char*> scripts; // one item per script
    ENUM_JOB_STATUS expected;
    std::vector<int> calls; // expected calls per item
};

TEST(Group, CombinesItemsByTypeOperatorAndExitOnTrue)
{
    // Worked reading: with OR and ExitOnTrue, F then T ends the evaluation, so the E is never
    // called. With ExitOnTrue off, the same items run on to the E and the group reports error. A
    // first item's error never stands once a later item answers: E then T gives true under OR but
    // false under AND.
    const EvaluationRow rows[] = {
        {"empty group", 1, "AND", 1, {}, JOB_STATUS_TRUE, {}},
        {"AND evaluates all after a false", 1, "AND", 1, {"T", "F", "T"}, JOB_STATUS_FALSE, {1, 1, 1}},
        {"OR exits on first true", 1, "OR", 1, {"F", "T", "E"}, JOB_STATUS_TRUE, {1, 1, 0}},
        {"OR without exit reaches the error", 1, "OR", 0, {"F", "T", "E"}, JOB_STATUS_ERROR, {1, 1, 1}},
        {"first item's error, OR", 1, "OR", 1, {"E", "T"}, JOB_STATUS_TRUE, {1, 1}},
        {"first item's error, AND", 1, "AND", 1, {"E", "T"}, JOB_STATUS_FALSE, {1, 1}},
        {"only item in error", 1, "AND", 1, {"E"}, JOB_STATUS_ERROR, {1}},
        {"other operator text never exits early", 1, "XOR", 1, {"T", "F"}, JOB_STATUS_TRUE, {1, 1}},
        {"tasks: later error stops the rest", 0, "AND", 1, {"T", "E", "T"}, JOB_STATUS_ERROR, {1, 1, 0}},
        {"tasks: first error then success", 0, "AND", 1, {"E", "T"}, JOB_STATUS_TRUE, {1, 1}},
        {"tasks: false counts as done", 2, "AND", 1, {"F", "F"}, JOB_STATUS_TRUE, {1, 1}},
        {"a throwing item keeps the previous result", 0, "AND", 1, {"T", "X"}, JOB_STATUS_TRUE, {1, 1}},
        {"a throwing first item counts as error", 1, "OR", 1, {"X", "F"}, JOB_STATUS_FALSE, {1, 1}},
    };
    for (const EvaluationRow& row : rows) {
        SCOPED_TRACE(row.label);
        CGroupInterface group;
        group.GetProperties()->SetLongProperty("Type", row.type);
        group.GetProperties()->SetProperty("Operator", std::string(row.op));
        group.GetProperties()->SetBoolProperty("ExitOnTrue", row.exitOnTrue);
        std::vector<ScriptedObject*> items;
        // Items are named item0, item1 and so on, so no name clashes and SetObject appends each
        // one. The raw pointers are kept only to read call counts after the evaluation.
        for (std::size_t i = 0; i < row.scripts.size(); ++i) {
            items.push_back(new ScriptedObject("item" + std::to_string(i), row.scripts[i]));
            ASSERT_TRUE(group.SetObject(items.back()->GetName(), items.back()));
        }
        EXPECT_EQ(group.PerformJob(), row.expected);
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->Calls(), row.calls[i]) << "item " << i;
    }
}

TEST(Group, RetriesAnErrorRetryCountTimes)
{
    // Calls count the first attempt plus retries. RetryCount 2 with E gives 1 + 2 = 3 calls, and
    // EET succeeds on the third. With EF, the F ends the attempts after 2 calls although 5 retries
    // were allowed.
    struct Row
    {
        LONG retryCount;
        const char* script;
        ENUM_JOB_STATUS expected;
        int calls;
    } rows[] = {
        {0, "E", JOB_STATUS_ERROR, 1},  {2, "E", JOB_STATUS_ERROR, 3},  {2, "EET", JOB_STATUS_TRUE, 3},
        {5, "EF", JOB_STATUS_FALSE, 2}, {3, "EX", JOB_STATUS_ERROR, 2}, // a throw ends the attempts
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.retryCount) + " " + row.script);
        CGroupInterface group;
        group.GetProperties()->SetLongProperty("Type", 1);
        group.GetProperties()->SetLongProperty("RetryCount", row.retryCount);
        auto* item = new ScriptedObject("only", row.script);
        group.SetObject("only", item);
        EXPECT_EQ(group.PerformJob(), row.expected);
        EXPECT_EQ(item->Calls(), row.calls);
    }
}

TEST(Group, SetObjectReplacesByNameAndRefusesAClashBeforeIt)
{
    CGroupInterface group;
    auto* a = new ScriptedObject("A", "T");
    auto* b = new ScriptedObject("B", "T");
    ASSERT_TRUE(group.SetObject("A", a));
    ASSERT_TRUE(group.SetObject("B", b));
    EXPECT_EQ(a->Inits(), 1);

    // Replacing B with an object named A clashes with item 0.
    ScriptedObject namedA("A", "F");
    // The name clash is checked only against items before the slot being replaced. Item 0 is named
    // A, so replacing slot 1 is refused and B is neither changed nor uninitialised.
    EXPECT_FALSE(group.SetObject("B", &namedA));
    EXPECT_EQ(b->UnInits(), 0);

    // Replacing A with an object named B succeeds: only items before A are checked.
    ScriptedObject namedB("B", "F");
    DWORD uid = namedB.GetID();
    EXPECT_TRUE(group.SetObject("A", &namedB));
    EXPECT_EQ(group.GetItemCount(), 2);
    CPellionObjectInterface* item0 = nullptr;
    ASSERT_TRUE(group.GetItemAt(0, item0));
    // Replacement uninitialises the existing item, copies the new object into it and initialises
    // it again. That gives a one UnInit and a second Init.
    EXPECT_EQ(item0, a) << "the item takes a copy; the caller keeps its object";
    EXPECT_EQ(item0->GetName(), "B");
    EXPECT_NE(item0->GetID(), uid) << "the copy takes a new UID";
    EXPECT_EQ(a->UnInits(), 1);
    EXPECT_EQ(a->Inits(), 2);
    // Both items are now named B, and GetItemIndex returns the first match.
    EXPECT_EQ(group.GetItemIndex("B"), 0);
    EXPECT_EQ(group.GetItemIndex("A"), -1);
}

TEST(Group, IndexOperationsRefuseOutOfRange)
{
    CGroupInterface group;
    group.SetObject("A", new ScriptedObject("A", "T"));
    group.SetObject("B", new ScriptedObject("B", "T"));
    CPellionObjectInterface* item = nullptr;
    EXPECT_FALSE(group.GetItemAt(2, item));
    EXPECT_FALSE(group.GetItemAt(-1, item));
    EXPECT_FALSE(group.DelObjectAt(2));
    // The second argument is an offset from the first index. 1 + 1 = 2 and 0 - 1 = -1 fall outside
    // the two items, while 1 - 1 = 0 swaps B to the front.
    EXPECT_FALSE(group.SwapObjectAtWith(1, 1));
    EXPECT_FALSE(group.SwapObjectAtWith(0, -1));
    EXPECT_TRUE(group.SwapObjectAtWith(1, -1));
    EXPECT_EQ(group.GetItemIndex("B"), 0);
    EXPECT_TRUE(group.DelObjectAt(0));
    EXPECT_EQ(group.GetItemCount(), 1);
    EXPECT_EQ(group.GetItemIndex("A"), 0);
}

TEST(Group, ChangesFailWhileAnEvaluationHoldsTheGroup)
{
    CGroupInterface group;
    auto* blocking = new ScriptedObject("slow", "B");
    group.SetObject("slow", blocking);
    // The evaluation runs on another thread and holds the group while the B item blocks inside its
    // call.
    auto evaluation = std::async(std::launch::async, [&] { return group.PerformJob(); });
    ASSERT_TRUE(blocking->WaitUntilBlocked());

    auto* other = new ScriptedObject("other", "T");
    // Insert, delete and swap are all refused while the evaluation runs. The refused object is not
    // taken, so the same pointer is handed in again below.
    EXPECT_FALSE(group.SetObject("other", other));
    EXPECT_FALSE(group.DelObjectAt(0));
    EXPECT_FALSE(group.SwapObjectAtWith(0, 0));
    // Readers are not held up by an evaluation.
    EXPECT_EQ(group.GetItemCount(), 1);

    blocking->Release();
    EXPECT_EQ(evaluation.get(), JOB_STATUS_TRUE);
    EXPECT_TRUE(group.SetObject("other", other));
}

TEST(Group, ParentStopEventEndsTheEvaluationBeforeTheNextAttempt)
{
    CGroupInterface group;
    group.GetProperties()->SetLongProperty("RetryCount", 10);
    auto* failing = new ScriptedObject("failing", "E");
    group.SetObject("failing", failing);
    platform::Handle stop = platform::CreateEvent(platform::ResetMode::Manual);
    group.SetParentStopEvent(&stop);
    // With RetryCount 10 and no stop signalled, the E item is called 1 + 10 = 11 times.
    EXPECT_EQ(group.PerformJob(), JOB_STATUS_ERROR);
    EXPECT_EQ(failing->Calls(), 11);

    // The manual-reset event stays signalled, so the next PerformJob ends before any attempt and
    // reports error without a call.
    platform::SetEvent(stop);
    EXPECT_EQ(group.PerformJob(), JOB_STATUS_ERROR);
    EXPECT_EQ(failing->Calls(), 11);
    // The group keeps the pointer it was given, so it is cleared before the handle is closed.
    group.SetParentStopEvent(nullptr);
    platform::CloseHandle(stop);
}

TEST(Group, AssignmentCopiesBagsWithoutPluginBehaviour)
{
    CGroupInterface source("Source");
    source.GetProperties()->SetLongProperty("Type", 1);
    source.SetObject("A", new ScriptedObject("A", "F"));
    CGroupInterface copy;
    copy.SetObject("old", new ScriptedObject("old", "F"));
    // Assignment replaces the old item and takes the source's name and items.
    copy = source;
    EXPECT_EQ(copy.GetProperties()->GetStringValue("Name"), "Source");
    ASSERT_EQ(copy.GetItemCount(), 1);
    EXPECT_EQ(copy.GetItemIndex("A"), 0);
    // The base class's PerformJob: true, where the source item says false.
    EXPECT_EQ(copy.PerformJob(), JOB_STATUS_TRUE);
    EXPECT_EQ(source.PerformJob(), JOB_STATUS_FALSE);
}

} // namespace
