// Compiled pages: what a request gets after the page or a file it includes changed, for requests
// the translation depends on, and when several requests ask for a new page at once.
#include "PageCache.h"

#include "HttpConfigObject.h"
#include "VBScriptResponse.h"
#include "VBScriptSite.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using automation::ComPtr;

// Pages that include files also write the include markers: the page's own text comes last.
::testing::AssertionResult EndsWith(const std::string& output, const std::string& tail)
{
    // Succeeds when output ends with tail; an empty tail always matches. On failure it reports
    // both strings.
    if (output.size() >= tail.size() && output.compare(output.size() - tail.size(), tail.size(), tail) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << output << "\" does not end with \"" << tail << "\"";
}

class PageCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place and creates a fresh directory, so each test has its
        // own site root. TearDown removes it whole.
        char pattern[] = "/tmp/pagecache-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Writes a file with a modification time of its own, so that a rewrite of the same size
    // within the file system's clock tick is still a change.
    void Write(const std::string& name, const std::string& text)
    {
        fs::create_directories((m_root / name).parent_path());
        std::ofstream(m_root / name, std::ios::binary) << text;
        // The access time is left untouched (UTIME_OMIT). The modification time is set to
        // 1,700,000,000 seconds plus a counter that grows by one for each write in this fixture,
        // so every write is strictly later than the one before.
        timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 + ++m_stamp, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (m_root / name).c_str(), times, 0), 0);
    }

    PageKey Key(const std::string& scriptFile, bool isIE = false) const
    {
        // The key combines root, script path, skin folder and IE flag. The tag test shows the same
        // file under a different path or IE flag compiles as its own page.
        return PageKey{m_root.string(), scriptFile, "/skins/default/", isIE};
    }

    // The output of the page as the cache gives it, or "FAILED" when it cannot be read.
    std::string Run(PageCache& cache, const std::string& scriptFile, bool isIE = false)
    {
        return RunCompiled(cache.Get(Key(scriptFile, isIE)), scriptFile, isIE);
    }

    std::string RunCompiled(std::shared_ptr<const CompiledPage> page, const std::string& scriptFile,
                            bool isIE)
    {
        // The page runs against a parsed GET for its own script, so the response object has a
        // request to answer.
        CHttpConfigObject request;
        std::string line = "GET " + scriptFile + " HTTP/1.0\r\n\r\n";
        std::vector<char> buffer(line.begin(), line.end());
        buffer.resize(line.size() + 3);
        int length = static_cast<int>(line.size());
        EXPECT_EQ(request.FillRequest(buffer.data(), length), 1);
        auto site = ComPtr<CVBScriptSite>::Attach(new CVBScriptSite());
        auto response = ComPtr<CVBScriptResponse>::Attach(new CVBScriptResponse(request));
        site->put_Response(response.Get());
        site->put_RootDir(m_root.string());
        site->put_ScriptFile(scriptFile);
        site->put_SkinDir("/skins/default/");
        // The site takes the IE flag as -1 for true and 0 for false.
        site->put_IsIE(isIE ? -1 : 0);
        automation::HRESULT hr = site->RunCompiledPage(std::move(page));
        // Output replacements are applied to the response body before the site is closed.
        std::string output = site->ApplyOutputReplacements(request.GetResponseBody());
        site->Close();
        // "FAILED" is returned whenever RunCompiledPage's HRESULT fails, whatever body was
        // written. The site is closed in either case.
        return automation::FAILED(hr) ? "FAILED" : output;
    }

    fs::path m_root;
    int m_stamp = 0;
};

TEST_F(PageCacheTest, ChangedPagesAndIncludesShowAtTheNextRequest)
{
    PageCache cache;
    Write("common.inc", "<% Function Greet() : Greet = \"hello\" : End Function %>");
    Write("a.plp", "<!-- #include file=\"common.inc\" --><%= Greet() %> from a");
    Write("b.plp", "<!-- #include file=\"common.inc\" --><%= Greet() %> from b");
    Write("c.plp", "<!-- #include file=\"later.inc\" -->c");

    EXPECT_TRUE(EndsWith(Run(cache, "/a.plp"), "hello from a"));
    EXPECT_TRUE(EndsWith(Run(cache, "/b.plp"), "hello from b"));
    EXPECT_TRUE(EndsWith(Run(cache, "/a.plp"), "hello from a"));
    // a.plp and b.plp each compile once, and the second request for a.plp is served from the
    // cache: 2 compilations, 1 hit.
    EXPECT_EQ(cache.GetCounts().compilations, 2u) << "an unchanged page is not compiled again";
    EXPECT_EQ(cache.GetCounts().hits, 1u);
    // c.plp names an include that does not exist yet, so the page reports it in its output.
    EXPECT_NE(Run(cache, "/c.plp").find("ERROR: Could Not find later.inc"), std::string::npos);

    // Each step changes files, then every page shows what it must (null: not asked).
    struct Step
    {
        const char* what;
        std::function<void()> change;
        const char* a;
        const char* b;
        const char* c;
    };
    // The steps run in order and each builds on the files left by the one before. A same-size
    // rewrite of common.inc is still seen thanks to Write's time stamps. A removed page fails, and
    // its rewrite compiles afresh. After common.inc goes, a.plp no longer includes it and still
    // gives "2". Creating later.inc lets c.plp pick it up, end-of-include marker included.
    const Step steps[] = {
        {"the shared include, same size",
         [&] { Write("common.inc", "<% Function Greet() : Greet = \"HELLO\" : End Function %>"); },
         "HELLO from a", "HELLO from b", nullptr},
        {"one page",
         [&] { Write("a.plp", "<!-- #include file=\"common.inc\" --><%= Greet() %> from page a"); },
         "HELLO from page a", "HELLO from b", nullptr},
        {"a page removed", [&] { fs::remove(m_root / "a.plp"); }, "FAILED", "HELLO from b", nullptr},
        {"the page back", [&] { Write("a.plp", "<%= 1 + 1 %>"); }, "2", "HELLO from b", nullptr},
        {"the shared include removed", [&] { fs::remove(m_root / "common.inc"); }, "2", nullptr, nullptr},
        {"a missing include created", [&] { Write("later.inc", "now "); }, "2", nullptr,
         "now <!-- End of include: later.inc -->\nc"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_TRUE(EndsWith(Run(cache, "/a.plp"), step.a));
        if (step.b) {
            EXPECT_TRUE(EndsWith(Run(cache, "/b.plp"), step.b));
        }
        if (step.c) {
            EXPECT_TRUE(EndsWith(Run(cache, "/c.plp"), step.c));
        }
    }
    // With common.inc gone, b.plp now reports the missing include.
    EXPECT_NE(Run(cache, "/b.plp").find("ERROR: Could Not find common.inc"), std::string::npos);
}

TEST_F(PageCacheTest, TagsOfTheRequestAreRightForEveryRequest)
{
    PageCache cache;
    Write("skins/default/frame.inc", "[frame]");
    // The page uses every request-dependent tag, plus an include whose path goes through
    // <skinpath>.
    Write("tags.plp", "<ieonly>old</ieonly>|<!SCRIPT_NAME>|<!SCRIPT_PATH>|<images>\n"
                      "<!-- #include file=\"<skinpath>frame.inc\" -->");
    fs::create_directories(m_root / "sub");
    // The symlink gives the same file a second script path, which changes <!SCRIPT_NAME> and
    // <!SCRIPT_PATH>.
    fs::create_symlink(m_root / "tags.plp", m_root / "sub" / "alias.plp");

    struct Row
    {
        const char* scriptFile;
        bool isIE;
        const char* firstLine;
    };
    // <!SCRIPT_PATH> is empty at the root and "/sub" for the alias. <images> is the skin folder
    // plus "/images/", hence the double slash. For IE the <ieonly> text is wrapped in an "IE Only
    // Code" comment.
    const Row rows[] = {
        {"/tags.plp", false, "old|/tags.plp||/skins/default//images/"},
        {"/tags.plp", true, "<!-- IE Only Code old -->|/tags.plp||/skins/default//images/"},
        {"/sub/alias.plp", false, "old|/sub/alias.plp|/sub|/skins/default//images/"},
    };
    // The second round reuses the three compiled pages and must still give each request its own
    // tags, so compilations stay at 3.
    for (int round = 0; round < 2; ++round)
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.scriptFile) + (row.isIE ? " for IE" : "") + " round " +
                         std::to_string(round));
            std::string output = Run(cache, row.scriptFile, row.isIE);
            EXPECT_EQ(output.substr(0, output.find('\n')), row.firstLine);
            EXPECT_NE(output.find("[frame]"), std::string::npos) << output;
        }
    EXPECT_EQ(cache.GetCounts().compilations, 3u);
}

TEST_F(PageCacheTest, SyntaxErrorsAreReportedOnEveryRequest)
{
    PageCache cache;
    Write("bad.plp", "before\n<% If Then %>\n");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::string output = Run(cache, "/bad.plp");
        EXPECT_NE(output.find("Scripting Error"), std::string::npos) << output;
        // Both the first request and the cached second one show the error and none of the page's
        // text.
        EXPECT_EQ(output.find("before"), std::string::npos) << "nothing of a page that does not compile runs";
    }
}

TEST_F(PageCacheTest, LeastRecentlyUsedPagesGoFirst)
{
    // Room for two pages. The order a, b, a, c makes b the least recently used, so c pushes b out.
    PageCache cache(2);
    for (const char* name : {"a.plp", "b.plp", "c.plp"})
        Write(name, name);
    Run(cache, "/a.plp");
    Run(cache, "/b.plp");
    Run(cache, "/a.plp"); // b is now the least recently used
    Run(cache, "/c.plp");
    EXPECT_EQ(cache.GetCounts().pages, 2u);
    uint64_t compiled = cache.GetCounts().compilations;
    EXPECT_EQ(Run(cache, "/a.plp"), "a.plp");
    EXPECT_EQ(cache.GetCounts().compilations, compiled) << "a stayed";
    EXPECT_EQ(Run(cache, "/b.plp"), "b.plp");
    EXPECT_EQ(cache.GetCounts().compilations, compiled + 1) << "b went";

    // Capacity 0 drops every held page at once, and later requests still run after compiling.
    cache.SetCapacity(0);
    EXPECT_EQ(cache.GetCounts().pages, 0u);
    EXPECT_EQ(Run(cache, "/a.plp"), "a.plp") << "without room every request compiles";
}

TEST_F(PageCacheTest, ConcurrentFirstRequestsCompileOnceAndShareTheProgram)
{
    // Big enough that compiling it takes a while: the requests really arrive together.
    std::string page = "<% Dim total : total = 0 %>\n";
    for (int i = 0; i < 2000; ++i)
        page += "<% total = total + " + std::to_string(i % 7) + " %>\n";
    page += "<%\nClass Box\n  Public v\nEnd Class\nSet b = New Box\nb.v = total\n%><%= b.v %>";
    Write("busy.plp", page);
    // 2000 = 285 * 7 + 5, so the sum is 285 * 21 + (0+1+2+3+4) = 5985 + 10 = 5995.
    int expected = 0;
    for (int i = 0; i < 2000; ++i)
        expected += i % 7;

    PageCache cache;
    constexpr int kRequests = 8;
    // Each thread arrives and waits, so all eight call Get together while the page is not yet
    // compiled.
    std::latch start(kRequests);
    std::vector<std::shared_ptr<const CompiledPage>> pages(kRequests);
    std::vector<std::string> outputs(kRequests);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            pages[i] = cache.Get(Key("/busy.plp"));
            // Every worker runs the shared program, several at once.
            for (int run = 0; run < 5; ++run)
                outputs[i] += RunCompiled(pages[i], "/busy.plp", false) + ";";
        });
    for (auto& thread : threads)
        thread.join();

    // Only one compilation happens, and every thread gets the same CompiledPage pointer.
    EXPECT_EQ(cache.GetCounts().compilations, 1u);
    const std::string want = [&] {
        std::string text;
        for (int run = 0; run < 5; ++run)
            text += std::to_string(expected) + ";";
        return text;
    }();
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pages[i], pages[0]);
        // Only the tail is compared, and it must be "5995;" repeated five times.
        EXPECT_EQ(outputs[i].substr(outputs[i].size() - want.size()), want);
    }
}

} // namespace
