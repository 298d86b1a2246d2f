// The engine as a host drives it: a site, a named item backed by a C++ dispatch object, parsing
// and running, error reports and notifications.
#include "automation/Dispatch.h"
#include "automation/ErrorInfo.h"
#include "vbscript/ActiveScript.h"

#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using namespace automation;
using namespace vbs;

namespace {

const IID IID_IPage = MakeGuid("{3F2504E0-4F89-11D3-9A0C-0305E82C3401}");

class IActiveScript;

// The named item: Write collects output, Value is a read/write property, Fill has an out
// parameter, Fail reports an error the script can catch, CloseEngine closes the engine mid-script.
class Page : public DispatchImpl<Page>
{
public:
    static const MemberTable kMembers;
    std::string output;
    int32_t value = 7;
    vbs::IActiveScript* engine = nullptr;

    HRESULT Write(std::string_view text)
    {
        output += text;
        return S_OK;
    }
    // Optional hook run on every read of Value. The interrupt test uses it to learn that the
    // script has started.
    std::function<void()> onValueRead;
    HRESULT get_Value(int32_t* result)
    {
        if (onValueRead)
            onValueRead();
        *result = value;
        return S_OK;
    }
    HRESULT put_Value(int32_t v)
    {
        value = v;
        return S_OK;
    }
    // Sets the out parameter and ok. The script sees the text in its variable and ok as the call's
    // result.
    HRESULT Fill(int32_t seed, Variant* out, bool* ok)
    {
        *out = Variant(std::string("filled ") + std::to_string(seed));
        *ok = true;
        return S_OK;
    }
    // Reports a rich error under IID_IPage. Under On Error Resume Next the script then finds its
    // number, description and source in Err.
    HRESULT Fail() { return ReportError(IID_IPage, "TavoScriptEngine", "Cannot find logical group."); }
    HRESULT CloseEngine()
    {
        // Calls back into the engine while that engine is running the script that made this call.
        engine->Close();
        return S_OK;
    }
};

// Value has a getter and a setter under the same id 2, which makes it a read/write property for
// scripts.
const Member kPageRows[] = {
    Method<&Page::Write>("Write", 1),      PropGet<&Page::get_Value>("Value", 2),
    PropPut<&Page::put_Value>("Value", 2), Method<&Page::Fill>("Fill", 3),
    Method<&Page::Fail>("Fail", 4),        Method<&Page::CloseEngine>("CloseEngine", 5),
};

struct Report
{
    std::string source;
    std::string description;
    int32_t scode;
    uint16_t wCode;
    uint32_t line;
};

// Collects errors and notifications. depth goes up on each enter and down on each leave, so 0
// after a run means every enter was matched.
class Site : public UncountedImpl<IActiveScriptSite, IID_IActiveScriptSite>
{
public:
    Page* page = nullptr;
    std::vector<Report> errors;
    std::vector<std::string> events;
    int depth = 0;

    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetItemInfo(const char* name, uint32_t mask, IUnknown** item, void**) override
    {
        // Only the one item name the harness adds is known. The page is handed out only when the
        // engine asks for the object itself.
        if (std::string(name) != "TavoScriptEngine")
            return TYPE_E_ELEMENTNOTFOUND;
        if (mask & SCRIPTINFO_IUNKNOWN) {
            page->AddRef();
            *item = static_cast<IDispatch*>(page);
        }
        return S_OK;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override
    {
        events.push_back("terminate");
        return S_OK;
    }
    HRESULT OnStateChange(SCRIPTSTATE state) override
    {
        events.push_back("state " + std::to_string(state));
        return S_OK;
    }
    HRESULT OnScriptError(IActiveScriptError* error) override
    {
        EXCEPINFO ei;
        error->GetExceptionInfo(&ei);
        uint32_t line = 0;
        int32_t column = 0;
        error->GetSourcePosition(nullptr, &line, &column);
        // The source may be absent; a null data() marks that case, and it is stored as an empty
        // string.
        errors.push_back(
            {SysStringView(ei.bstrSource).data() ? std::string(SysStringView(ei.bstrSource)) : "",
             std::string(SysStringView(ei.bstrDescription)), ei.scode, ei.wCode, line});
        ClearExcepInfo(ei);
        return S_OK;
    }
    HRESULT OnEnterScript() override
    {
        ++depth;
        events.push_back("enter");
        return S_OK;
    }
    HRESULT OnLeaveScript() override
    {
        --depth;
        events.push_back("leave");
        return S_OK;
    }
};

// One engine with the page as named item "TavoScriptEngine", the way the console sets it up.
struct Harness
{
    Site site;
    Page* page = new Page;
    vbs::IActiveScript* engine = nullptr;
    IActiveScriptParse* parse = nullptr;

    Harness()
    {
        // The site is attached before InitNew and the item is added after it. page->engine lets
        // CloseEngine reach the engine.
        site.page = page;
        EXPECT_EQ(CreateScriptEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine)), S_OK);
        engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
        page->engine = engine;
        engine->SetScriptSite(&site);
        parse->InitNew();
        engine->AddNamedItem("TavoScriptEngine", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE);
    }
    ~Harness()
    {
        // Close comes first, while the engine and page are still held. The last Release drops the
        // harness's own reference to the page.
        engine->Close();
        parse->Release();
        engine->Release();
        page->Release();
    }
    HRESULT Run(const std::string& code)
    {
        // Parses the text in the item's context, then connects, which runs it. Only the parse
        // result is returned.
        HRESULT hr = parse->ParseScriptText(code.c_str(), "TavoScriptEngine", nullptr, nullptr, 0, 0, 0,
                                            nullptr, nullptr);
        engine->SetScriptState(SCRIPTSTATE_CONNECTED);
        return hr;
    }
};

} // namespace

const MemberTable Page::kMembers = MakeMemberTable(kPageRows, &IID_IPage);

TEST(Engine, NamesTheScriptDoesNotDefineComeFromTheItem)
{
    Harness h;
    // The script never declares Value, so it comes from the item: 7 at first, 14 after doubling.
    // Value2 is a script variable and does not reach the page.
    h.Run("Write \"a\" & Value\n"
          "Value = Value * 2\n"
          "Dim Value2 : Value2 = 1\n"
          "Write \",\" & Value & \",\" & Value2\n");
    EXPECT_TRUE(h.site.errors.empty());
    EXPECT_EQ(h.page->output, "a7,14,1");
    EXPECT_EQ(h.page->value, 14);
}

TEST(Engine, OutParameterReachesTheScriptVariable)
{
    Harness h;
    // Fill(4) leaves out its out parameter, and the test expects True there. cells(1) shows that
    // an array element can receive an out value.
    h.Run("Dim text, ok\n"
          "ok = Fill(3, text)\n"
          "Write text & \"|\" & ok\n"
          "Write \"|\" & Fill(4)\n"
          "Dim cells(1)\n"
          "Fill 5, cells(1)\n"
          "Write \"|\" & cells(1)\n");
    EXPECT_TRUE(h.site.errors.empty());
    EXPECT_EQ(h.page->output, "filled 3|True|True|filled 5")
        << "a left-out trailing out parameter is the result";
}

TEST(Engine, MemberFailureIsSeenInErr)
{
    Harness h;
    h.Run("On Error Resume Next\n"
          "Fail\n"
          "Write Err.Number & \"|\" & Err.Description & \"|\" & Err.Source\n");
    EXPECT_TRUE(h.site.errors.empty());
    EXPECT_EQ(h.page->output, "-2147467259|Cannot find logical group.|TavoScriptEngine");
}

TEST(Engine, ErrorReportsCarryNumberTextAndLine)
{
    struct Row
    {
        const char* code;
        uint32_t line;
        uint16_t number;
        const char* description;
    } rows[] = {
        {"Write 1\nWrite 2\nx = 1 / 0\n", 2, 11, "Division by zero"},
        {"Sub S\n  Dim a(1)\n  a(5) = 1\nEnd Sub\nS\n", 2, 9, "Subscript out of range"},
        {"Write 1\nIf x Then\n", 2, 1014, "Expected 'End'"},
        {"Option Explicit\nDim a\nb = 1\n", 2, 500, "Variable is undefined: 'b'"},
        {"Fail\n", 0, 0x4005, "Cannot find logical group."},
    };
    // Each row gets a new harness, so exactly one error is expected. Lines are zero-based: the
    // division sits on the third line, so 2 is expected.
    for (const Row& r : rows) {
        Harness h;
        h.Run(r.code);
        ASSERT_EQ(h.site.errors.size(), 1u) << r.code;
        EXPECT_EQ(h.site.errors[0].line, r.line) << r.code;
        EXPECT_EQ(h.site.errors[0].wCode, r.number) << r.code;
        EXPECT_EQ(h.site.errors[0].description, r.description) << r.code;
    }
}

TEST(Engine, SyntaxErrorRunsNothing)
{
    Harness h;
    // The whole text is parsed before anything runs, so "Write 1" never executes and Run returns
    // SCRIPT_E_REPORTED.
    EXPECT_EQ(h.Run("Write 1\nWrite (\n"), SCRIPT_E_REPORTED);
    EXPECT_EQ(h.page->output, "");
    ASSERT_EQ(h.site.errors.size(), 1u);
    EXPECT_EQ(h.site.errors[0].scode, static_cast<int32_t>(0x800A03FF)) << "Expected expression";
}

TEST(Engine, EnterAndLeaveBracketEachRun)
{
    Harness h;
    h.Run("Write 1");
    // A run brings two state changes and then one enter/leave pair. Text parsed later while the
    // engine is connected runs at once, which makes the output "12".
    std::vector<std::string> expected = {"state 5", "state 2", "enter", "leave"};
    EXPECT_EQ(h.site.events, expected);
    EXPECT_EQ(h.site.depth, 0);
    h.parse->ParseScriptText("Write 2", "TavoScriptEngine", nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(h.page->output, "12") << "text parsed while connected runs at once";
}

TEST(Engine, CloseDuringTheScriptStopsIt)
{
    Harness h;
    // The endless loop after CloseEngine would hang the test if closing did not stop the script.
    // "after" must never be written, and depth must return to 0.
    h.Run("Write \"before\"\nCloseEngine\nWrite \"after\"\nDo : Loop\n");
    EXPECT_EQ(h.page->output, "before");
    EXPECT_TRUE(h.site.errors.empty());
    SCRIPTSTATE state;
    h.engine->GetScriptState(&state);
    EXPECT_EQ(state, SCRIPTSTATE_CLOSED);
    EXPECT_EQ(h.site.depth, 0);
}

TEST(Engine, GlobalsAndProceduresPersistAcrossParses)
{
    Harness h;
    h.Run("Dim total : total = 5\nFunction Twice(n) : Twice = n * 2 : End Function\n");
    h.parse->ParseScriptText("Write Twice(total)", "TavoScriptEngine", nullptr, nullptr, 0, 0, 0, nullptr,
                             nullptr);
    EXPECT_EQ(h.page->output, "10");
    Variant result;
    // The expression form returns its value in result instead of running as a statement. total is
    // still 5 from the first parse, so 6 is expected.
    ASSERT_EQ(h.parse->ParseScriptText("total + 1", nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION,
                                       &result, nullptr),
              S_OK);
    int32_t value = 0;
    ASSERT_EQ(VariantToInt32(result, value), S_OK);
    EXPECT_EQ(value, 6);
}

struct SmallStackRun
{
    std::string output;
    std::vector<Report> errors;
};

// Runs code in a fresh engine on a thread with a 512 KB stack, as hosts run pages on worker
// threads whose stacks may be small.
SmallStackRun RunOnSmallStack(const std::string& code)
{
    // Lives on the caller's stack. The thread fills result, and the join makes sure the thread has
    // finished before job is read.
    struct Job
    {
        std::string code;
        SmallStackRun result;
    } job{code, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    int started = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            auto* job = static_cast<Job*>(arg);
            // The harness is built on the small-stack thread, so the engine and its script run
            // there.
            Harness h;
            h.Run(job->code);
            job->result = {h.page->output, h.site.errors};
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(started, 0);
    // If the thread could not be started, the empty result is returned.
    if (started == 0)
        pthread_join(thread, nullptr);
    return job.result;
}

TEST(Engine, DeepRecursionIsAnErrorOnASmallStack)
{
    // Runaway recursion must end with "Out of stack space", not a crash.
    SmallStackRun run = RunOnSmallStack("Function R(n)\n  R = R(n + 1)\nEnd Function\nR 0\n");
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].wCode, 28);
    EXPECT_EQ(run.errors[0].line, 1u);
}

TEST(Engine, RegExpOnLongTextWorksOrIsAnErrorOnASmallStack)
{
    // The regular expression matcher recurses per character: texts such as long log messages
    // need far more stack than a worker thread has.
    const std::string prelude =
        "Function R(p)\n Set R = New RegExp : R.Pattern = p : R.Global = True\nEnd Function\n"
        "Dim x, long : long = String(5000, \"a\")\n";
    struct Case
    {
        const char* what;
        const char* code;
        const char* output;
        bool deep; // recurses until the largest stack runs out
    };
    // At 1024 bytes per character, 5000 characters exceed the 512 KB stack, so those matches move
    // to RunRegex's helper thread. 3,000,000 characters overrun even its 128 MB stack and give 28.
    // The 6001-character nested pattern is under RunRegex's cap of 16384 (128 MB / 2 / 4096); the
    // 80000-character pattern is over it and is refused before compiling.
    const Case cases[] = {
        {"repeated group over a long text", "Write R(\"^(a|b)*!$\").Test(long & \"!\")", "True", false},
        {"match of a long run", "Write R(\"a+\").Execute(long & \"!\" & long).Item(1).Length", "5000", false},
        {"replace over a long run", "Write R(\"a+\").Replace(long & \"!\" & long, \"x\")", "x!x", false},
        {"deeply nested pattern", "Write R(String(3000, \"(\") & \"a\" & String(3000, \")\")).Test(\"a\")",
         "True", false},
        {"text too long for any stack",
         "On Error Resume Next : x = R(\"a+\").Test(String(3000000, \"a\")) : Write Err.Number", "28", true},
        {"pattern too large",
         "On Error Resume Next : x = R(String(40000, \"(\") & String(40000, \")\")).Test(\"a\") : Write Err.Number",
         "28", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer's own record of the call stack has a fixed size that such a match
        // overflows long before the thread's stack.
        if (c.deep)
            continue;
#endif
        SmallStackRun run = RunOnSmallStack(prelude + c.code + "\n");
        // gtest evaluates the streamed message only when the expectation fails, so errors[0]
        // exists whenever it is read.
        EXPECT_TRUE(run.errors.empty()) << run.errors[0].description;
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(Engine, InterruptFromAnotherThreadStopsALoop)
{
    // How a host enforces a time limit on a page: another thread interrupts the running script.
    Harness h;
    std::thread watchdog;
    // The started flag is guarded by the mutex. The watchdog waits up to 60 seconds for the script
    // to read Value, which happens on its first line before the endless loop, and then interrupts
    // every script thread.
    struct Started
    {
        std::mutex lock;
        std::condition_variable cv;
        bool started = false;
    } started;
    h.page->onValueRead = [&] {
        std::lock_guard<std::mutex> guard(started.lock);
        started.started = true;
        started.cv.notify_all();
    };
    watchdog = std::thread([&] {
        std::unique_lock<std::mutex> guard(started.lock);
        started.cv.wait_for(guard, std::chrono::seconds(60), [&] { return started.started; });
        h.engine->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
    });
    h.Run("Dim n : n = Value\nDo : n = n + 1 : Loop\n");
    watchdog.join();
    EXPECT_TRUE(started.started);
    EXPECT_TRUE(h.site.errors.empty()) << "an interruption is not a script error";
    EXPECT_EQ(h.site.depth, 0);
    // The engine must still accept and run new text after an interruption.
    h.parse->ParseScriptText("Write \"again\"", "TavoScriptEngine", nullptr, nullptr, 0, 0, 0, nullptr,
                             nullptr);
    EXPECT_EQ(h.page->output, "again") << "the engine runs later text after an interruption";
}
