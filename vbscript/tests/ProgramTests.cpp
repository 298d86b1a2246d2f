// Code compiled once and run by many engines, as the console runs its pages: every run starts
// fresh, sees its own named item, and runs may overlap on several threads.
#include "automation/Dispatch.h"
#include "automation/ErrorInfo.h"
#include "vbscript/ActiveScript.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace automation;
using namespace vbs;

namespace {

// Interface id handed to MakeMemberTable together with Item's rows; nothing else in this file
// reads it.
const IID IID_IItem = MakeGuid("{0B6F3E1A-2C4D-4E5F-8A9B-1C2D3E4F5A6B}");

// Dispatch object each run registers as its named item "Page": Write appends to output and Value
// reads or sets value, so after a run these fields show what that run's script did to its own
// item.
class Item : public DispatchImpl<Item>
{
public:
    static const MemberTable kMembers;
    std::string output;
    int32_t value = 0;
    HRESULT Write(std::string_view text)
    {
        output += text;
        return S_OK;
    }
    HRESULT get_Value(int32_t* result)
    {
        *result = value;
        return S_OK;
    }
    HRESULT put_Value(int32_t v)
    {
        value = v;
        return S_OK;
    }
};
// Write gets dispatch id 1, while the getter and setter of Value share id 2, so the script sees
// Value as one read-write property.
const Member kItemRows[] = {
    Method<&Item::Write>("Write", 1),
    PropGet<&Item::get_Value>("Value", 2),
    PropPut<&Item::put_Value>("Value", 2),
};
const MemberTable Item::kMembers = MakeMemberTable(kItemRows, &IID_IItem);

// Site for one test engine. It is uncounted and lives on RunProgram's stack, so it must outlive
// the engine, which RunProgram releases before returning.
class Site : public UncountedImpl<IActiveScriptSite, IID_IActiveScriptSite>
{
public:
    explicit Site(Item* item) : m_item(item) {}
    std::vector<std::string> errors;
    std::vector<uint32_t> errorLines;

    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    // Only "Page" resolves. The item is written only when the mask asks for the IUnknown, and it
    // is AddRef'd first because the caller takes that reference.
    HRESULT GetItemInfo(const char* name, uint32_t mask, IUnknown** item, void**) override
    {
        if (std::string(name) != "Page")
            return TYPE_E_ELEMENTNOTFOUND;
        if (mask & SCRIPTINFO_IUNKNOWN) {
            m_item->AddRef();
            *item = static_cast<IDispatch*>(m_item);
        }
        return S_OK;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    // Copies the description and line before ClearExcepInfo frees the strings in info. The line is
    // zero-based, so a failure on a script's second line records 1.
    HRESULT OnScriptError(IActiveScriptError* error) override
    {
        EXCEPINFO info;
        error->GetExceptionInfo(&info);
        uint32_t line = 0;
        error->GetSourcePosition(nullptr, &line, nullptr);
        errors.push_back(std::string(SysStringView(info.bstrDescription)));
        errorLines.push_back(line);
        ClearExcepInfo(info);
        return S_OK;
    }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }

private:
    Item* m_item;
};

// One engine with its own item "Page" (Value starting at value) running a compiled program.
struct RunResult
{
    std::string output;
    int32_t valueAfter = 0;
    std::vector<std::string> errors;
    std::vector<uint32_t> errorLines;
    HRESULT added = E_FAIL;
};

// Runs program once on a brand-new engine and returns what the item and site saw. The site is set
// before InitNew, and "Page" is added before the program so its references resolve. Optional
// parsedFirst text is parsed before AddScriptProgram, which leaves the engine already holding
// code. SetScriptState(CONNECTED) is what runs the program, and the item and site are read only
// after Close and Release.
RunResult RunProgram(const std::shared_ptr<const ScriptProgram>& program, int32_t value,
                     const char* parsedFirst = nullptr)
{
    RunResult run;
    auto item = ComPtr<Item>::Attach(new Item);
    item->value = value;
    Site site(item.Get());
    vbs::IActiveScript* engine = nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros may only be used in functions that
    // return void.
    EXPECT_EQ(CreateScriptEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine)), S_OK);
    ComPtr<IActiveScriptParse> parse;
    ComPtr<IActiveScriptProgram> compiled;
    engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    engine->QueryInterface(IID_IActiveScriptProgram, reinterpret_cast<void**>(&compiled));
    engine->SetScriptSite(&site);
    parse->InitNew();
    engine->AddNamedItem("Page", SCRIPTITEM_ISVISIBLE);
    if (parsedFirst)
        parse->ParseScriptText(parsedFirst, "Page", nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    // Recorded but not checked here. The run goes on to SetScriptState whether or not the program
    // was accepted, and each caller compares this result itself.
    run.added = compiled->AddScriptProgram(program);
    engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    engine->Close();
    engine->Release();
    run.output = item->output;
    run.valueAfter = item->value;
    run.errors = site.errors;
    run.errorLines = site.errorLines;
    return run;
}

// Globals, a constant, a class with a field and a procedure, members reached by name: everything a
// run could leave behind in code shared with the next one.
const char* kScript = "Const greeting = \"hi\"\n"
                      "Dim n\n"
                      "Class Counter\n"
                      "  Public count\n"
                      "  Public Sub Bump() : count = count + 1 : End Sub\n"
                      "End Class\n"
                      "Sub Twice(c) : c.Bump : c.Bump : End Sub\n"
                      "n = n + 1\n"
                      "Set c = New Counter\n"
                      "Twice c\n"
                      "Write greeting & n & c.count & Value\n"
                      "Value = Value + 1\n";

} // namespace

// Runs one compiled program twice. With Value 7 the output is "hi" & n=1 & count=2 & 7 = "hi127",
// and with 40 it is "hi1240". n being 1 again shows globals restart empty, and Value ending at 8
// and 41 shows each run writes only its own item.
TEST(ScriptProgram, EveryRunStartsFreshAndUsesItsOwnItem)
{
    auto program = CompileScriptProgram(kScript, "Page");
    ASSERT_TRUE(program);
    for (int32_t value : {7, 40}) {
        RunResult run = RunProgram(program, value);
        EXPECT_EQ(run.added, S_OK);
        // gtest evaluates the streamed message only on failure, so errors[0] is read only when the
        // vector is non-empty.
        EXPECT_TRUE(run.errors.empty()) << run.errors[0];
        EXPECT_EQ(run.output, "hi12" + std::to_string(value)) << "value " << value;
        EXPECT_EQ(run.valueAfter, value + 1);
    }
}

// Four threads each run the shared program 25 times with distinct values; thread 2's sixth run
// uses 2005 and must print "hi122005". Each thread writes only its own failures slot and keeps
// just its last failure, so no lock is needed. Every thread is joined before the slots are read.
TEST(ScriptProgram, RunsOnSeveralThreadsAtOnce)
{
    auto program = CompileScriptProgram(kScript, "Page");
    ASSERT_TRUE(program);
    constexpr int kThreads = 4;
    constexpr int kRuns = 25;
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRuns; ++i) {
                int32_t value = t * 1000 + i;
                RunResult run = RunProgram(program, value);
                if (run.output != "hi12" + std::to_string(value) || !run.errors.empty())
                    failures[t] = run.output + (run.errors.empty() ? "" : " / " + run.errors[0]);
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
}

TEST(ScriptProgram, ErrorsAndRefusals)
{
    EXPECT_FALSE(CompileScriptProgram("If Then\n", "Page")) << "a syntax error compiles to nothing";

    // A run-time error is reported with its line, as for parsed text.
    auto failing = CompileScriptProgram("Write \"a\"\nx = 1 / 0\nWrite \"b\"\n", "Page");
    ASSERT_TRUE(failing);
    RunResult run = RunProgram(failing, 0);
    EXPECT_EQ(run.output, "a");
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errorLines[0], 1u);

    // Instructions address the engine's globals by index: an engine already holding code refuses.
    RunResult second = RunProgram(CompileScriptProgram(kScript, "Page"), 0, "Dim other\n");
    EXPECT_EQ(second.added, E_UNEXPECTED);

    RunResult unknown = RunProgram(CompileScriptProgram(kScript, "Elsewhere"), 0);
    EXPECT_EQ(unknown.added, E_INVALIDARG);
}
