// API requests and console pages changing the same logical group and monitor at once, on several
// threads, as console workers run them: every change goes through the tree's lock, so the tree ends
// holding exactly the computers both sides left, each once, and the monitor both sides edited.
#include "ScriptingTree.h"
#include "console/include/LoginThrottle.h"
#include "platform/Metrics.h"
#include "service/api/ApiServer.h"
#include "service/api/MetricsText.h"

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::json;

// Builds the scripting tree and adds the user "automation" with full rights. It then makes an API
// token for that user, which every Call sends as a bearer token.
class ApiConcurrencyTest : public ScriptingTreeTest
{
protected:
    ApiConcurrencyTest()
    {
        MakeTree();
        CAccountRecord account;
        account.GetProperties().SetStringProperty("Name", "automation");
        account.GetProperties().SetStringProperty("Rights", kRightsFullAccessText);
        m_tree.SetUser(account);
        service::ApiTokenInfo info;
        m_tree.GetApiTokens().Make("automation", "name", "full", m_token, info);
    }

    // target and path are the same, so no query string is parsed. The request runs synchronously
    // through the server on the calling thread, with a shared login throttle.
    api::Response Call(const std::string& method, const std::string& target, const std::string& body = "")
    {
        api::Request request;
        request.method = method;
        request.target = target;
        request.path = target;
        request.headers["Authorization"] = "Bearer " + m_token;
        request.body = body;
        request.clientAddress = "127.0.0.1";
        request.throttle = &m_throttle;
        api::Response response;
        m_server.Serve(request, response);
        return response;
    }

    // Three API threads and three page threads, each creating 12 computers.
    static constexpr int kThreads = 3;
    static constexpr int kComputers = 12;
    std::string m_token;
    LoginThrottle m_throttle;
    apiv1::ApiServer m_server{m_tree};
};

TEST_F(ApiConcurrencyTest, ApiAndPagesChangingOneGroupKeepTheTreeConsistent)
{
    // Every Call depends on this token for authorization.
    ASSERT_FALSE(m_token.empty());
    // A scraper reads the tree's state all along.
    m_server.SetMetricsWriter([this] { return apiv1::MetricsText(m_tree, 0); });
    // scrapeFailures is written only by the scraper and read only after it is joined.
    std::atomic<bool> changing{true};
    std::string scrapeFailures;
    std::thread scraper([&] {
        while (changing.load()) {
            const api::Response page = Call("GET", "/metrics");
            // Every scrape must succeed and still show the disabled-monitors series while the tree
            // is being changed.
            if (page.status != 200 ||
                page.body.find("pellion_monitors{state=\"disabled\"}") == std::string::npos)
                scrapeFailures += std::to_string(page.status) + " " + page.body.substr(0, 200) + "; ";
        }
    });
    std::vector<std::thread> threads;
    // Slots 0 to 2 hold the API threads' failures and slots 3 to 5 the page threads', so no two
    // threads write the same string.
    std::vector<std::string> failures(kThreads * 2);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kComputers; ++n) {
                const std::string name = "api-" + std::to_string(t) + "-" + std::to_string(n);
                if (Call("POST", "/api/v1/groups/G1/computers", Json{{"name", name}}.dump()).status != 201)
                    failures[t] += "create " + name + "; ";
                // Every third computer (n = 0, 3, 6, 9) is removed right after it is created. All
                // threads also keep rewriting M1's description.
                if (n % 3 == 0 && Call("DELETE", "/api/v1/groups/G1/computers/" + name).status != 204)
                    failures[t] += "delete " + name + "; ";
                const api::Response monitor = Call("PUT", "/api/v1/groups/G1/computers/PC1/monitors/M1",
                                                   Json{{"description", "api " + std::to_string(n)}}.dump());
                if (monitor.status != 200)
                    failures[t] += "monitor " + std::to_string(monitor.status) + " " + monitor.body + "; ";
                if (Call("GET", "/api/v1/monitors").status != 200)
                    failures[t] += "list; ";
            }
        });
        threads.emplace_back([&, t] {
            const std::string prefix = "page-" + std::to_string(t) + "-";
            // The same steps through the scripting objects the console's pages use. Run returns
            // the script's error text, which is empty on success.
            failures[kThreads + t] = Run(R"(
                Set g = LogicalGroups.GetItem("G1")
                For n = 0 To )" + std::to_string(kComputers - 1) +
                                         R"(
                    Set c = g.New()
                    c.Name = ")" + prefix +
                                         R"(" & n
                    c.Commit
                    If n Mod 3 = 0 Then g.GetItem(")" +
                                         prefix + R"(" & n).Remove
                    Set m = LogicalGroups.GetItem("G1").GetItem("PC1").GetItem("M1")
                    m.Description = "page " & n
                    m.Commit
                Next
            )");
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Stopped only after every changer has finished, so scrapes overlap the whole run.
    changing = false;
    scraper.join();
    EXPECT_EQ(scrapeFailures, "");
    for (int i = 0; i < kThreads * 2; ++i)
        EXPECT_EQ(failures[i], "") << "thread " << i;

    // The remaining names are PC1 and 42, plus each created name with n % 3 != 0. That is 8 of 12
    // per thread (n = 1, 2, 4, 5, 7, 8, 10, 11), so 2 + 3 × 2 × 8 = 50 names.
    std::set<std::string> expected = {"PC1", "42"};
    for (int t = 0; t < kThreads; ++t)
        for (int n = 0; n < kComputers; ++n)
            if (n % 3 != 0) {
                expected.insert("api-" + std::to_string(t) + "-" + std::to_string(n));
                expected.insert("page-" + std::to_string(t) + "-" + std::to_string(n));
            }
    const Json group = Json::parse(Call("GET", "/api/v1/groups/G1").body);
    // A multiset keeps duplicates: the set comparison checks which names remain, and the size
    // comparison checks that none appears twice.
    std::multiset<std::string> names;
    for (const Json& name : group["computerNames"])
        names.insert(name.get<std::string>());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), expected.size()) << "no computer twice";
    EXPECT_EQ(group["computers"], expected.size());

    const Json monitors = Json::parse(Call("GET", "/api/v1/groups/G1/computers/PC1/monitors").body);
    int m1 = 0;
    for (const Json& monitor : monitors["monitors"])
        m1 += monitor["name"] == "M1";
    // Concurrent edits and renames-in-place must leave exactly one M1 on PC1.
    EXPECT_EQ(m1, 1) << monitors.dump();
}

// Series made, counted into and written out from several threads at once: no count is lost and
// each series is written once.
TEST(MetricsRegistryTest, CountsFromManyThreadsWhileScrapedAreExact)
{
    constexpr int kWriters = 4;
    constexpr int kAdds = 20000;
    std::atomic<bool> counting{true};
    // The scraper keeps writing out every series while the writers create and count into them.
    std::thread scraper([&] {
        while (counting.load())
            platform::metrics::WriteText();
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
        writers.emplace_back([t] {
            // Each writer gets its own labelled series, while the "all" series and the histogram
            // are shared by every writer.
            auto& mine = platform::metrics::GetCounter("test_adds_total", "Adds",
                                                       platform::metrics::Label("writer", std::to_string(t)));
            auto& shared = platform::metrics::GetCounter("test_adds_total", "Adds",
                                                         platform::metrics::Label("writer", "all"));
            auto& spread = platform::metrics::GetHistogram("test_spread_seconds", "Spread", {0.5, 1.5});
            for (int n = 0; n < kAdds; ++n) {
                mine.Add();
                shared.Add();
                spread.Observe(n % 3);
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    counting = false;
    scraper.join();

    // Each count must be exact after the joins: 4 × 20000 = 80000 for the shared counter, and
    // 20000 for each writer's own.
    const std::string text = platform::metrics::WriteText();
    EXPECT_NE(text.find("test_adds_total{writer=\"all\"} " + std::to_string(kWriters * kAdds) + "\n"),
              std::string::npos)
        << text;
    for (int t = 0; t < kWriters; ++t)
        EXPECT_NE(text.find("test_adds_total{writer=\"" + std::to_string(t) + "\"} " + std::to_string(kAdds) +
                            "\n"),
                  std::string::npos)
            << t;
    // n % 3 is 0, 1 or 2: a third of the observations in each bucket, cumulative.
    const int third = kWriters * ((kAdds + 2) / 3);
    EXPECT_NE(text.find("test_spread_seconds_bucket{le=\"0.5\"} " + std::to_string(third) + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("test_spread_seconds_count " + std::to_string(kWriters * kAdds) + "\n"),
              std::string::npos)
        << text;
    size_t families = 0;
    // Counts the header lines for the counter family: every label of test_adds_total must be
    // written under one header.
    for (size_t at = 0; (at = text.find("# TYPE test_adds_total counter\n", at)) != std::string::npos; ++at)
        ++families;
    EXPECT_EQ(families, 1u);
}

} // namespace
