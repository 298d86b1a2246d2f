// API requests and console pages changing the same logical group and monitor at once, on several
// threads, as console workers run them: every change goes through the tree's lock, so the tree ends
// holding exactly the computers both sides left, each once, and the monitor both sides edited.
#include "ScriptingTree.h"

#include "console/include/LoginThrottle.h"
#include "service/api/ApiServer.h"

#include <nlohmann/json.hpp>

#include <set>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::json;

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

    static constexpr int kThreads = 3;
    static constexpr int kComputers = 12;
    std::string m_token;
    LoginThrottle m_throttle;
    apiv1::ApiServer m_server{m_tree};
};

TEST_F(ApiConcurrencyTest, ApiAndPagesChangingOneGroupKeepTheTreeConsistent)
{
    ASSERT_FALSE(m_token.empty());
    std::vector<std::thread> threads;
    std::vector<std::string> failures(kThreads * 2);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kComputers; ++n) {
                const std::string name = "api-" + std::to_string(t) + "-" + std::to_string(n);
                if (Call("POST", "/api/v1/groups/G1/computers", Json{{"name", name}}.dump()).status != 201)
                    failures[t] += "create " + name + "; ";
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
            failures[kThreads + t] = Run(R"(
                Set g = LogicalGroups.GetItem("G1")
                For n = 0 To )" + std::to_string(kComputers - 1) + R"(
                    Set c = g.New()
                    c.Name = ")" + prefix + R"(" & n
                    c.Commit
                    If n Mod 3 = 0 Then g.GetItem(")" + prefix + R"(" & n).Remove
                    Set m = LogicalGroups.GetItem("G1").GetItem("PC1").GetItem("M1")
                    m.Description = "page " & n
                    m.Commit
                Next
            )");
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads * 2; ++i)
        EXPECT_EQ(failures[i], "") << "thread " << i;

    std::set<std::string> expected = {"PC1", "42"};
    for (int t = 0; t < kThreads; ++t)
        for (int n = 0; n < kComputers; ++n)
            if (n % 3 != 0) {
                expected.insert("api-" + std::to_string(t) + "-" + std::to_string(n));
                expected.insert("page-" + std::to_string(t) + "-" + std::to_string(n));
            }
    const Json group = Json::parse(Call("GET", "/api/v1/groups/G1").body);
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
    EXPECT_EQ(m1, 1) << monitors.dump();
}

} // namespace
