// The HTTP API and the metrics page of an installed service, driven over loopback as automation
// scripts and a metrics scraper would: tokens made from a console session, every route's answers,
// rights that follow the token's account, a monitor made through the API that runs.

#include "Loopback.h"
#include "ServiceInstallation.h"
#include "ServiceProcess.h"
#include "platform/Crypto.h"
#include "tests/support/Eventually.h"

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace servicetest;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// Upper bound on waiting for the service to start, accept connections and exit.
constexpr auto kPatience = 60s;
// Every account in AccountsFile gets this password; Session signs in with it.
const std::string kPassword = "Api-Test-Password-1";

// A parsed HTTP answer; status stays 0 and the fields stay empty when binding, connecting or
// parsing fails.
struct Reply
{
    int status = 0;
    std::string headers;
    std::string body;

    // Parses without throwing: a body that is not JSON gives a discarded value, so is_object() and
    // contains() are false.
    Json JsonBody() const { return Json::parse(body, nullptr, false); }
    std::string Header(const std::string& name) const
    {
        std::smatch match;
        // Finds the first "\r\n<name>: value" case-insensitively; the status line comes before
        // every header, so each header is preceded by \r\n. The name goes into the pattern as it
        // is.
        if (std::regex_search(headers, match, std::regex("\r\n" + name + ": ([^\r]*)", std::regex::icase)))
            return match[1].str();
        return {};
    }
};

std::ostream& operator<<(std::ostream& out, const Reply& reply)
{
    // For test failure output; the body is cut at 2000 characters.
    return out << reply.status << "\n" << reply.headers << "\n" << reply.body.substr(0, 2000);
}

// One request on its own connection; the connection closes after the answer. from: the loopback
// address to send from, when not 127.0.0.1.
Reply Send(int port, const std::string& raw, const char* from = nullptr)
{
    Reply reply;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            close(fd);
            return reply;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A server that never closes ends the read below after 30 seconds instead of blocking the
    // test.
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return reply;
    }
    size_t sent = 0;
    // send may accept only part of the request, so it is repeated from the first unsent byte.
    while (sent < raw.size()) {
        const ssize_t n = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[8192];
    // Reads until the service closes the connection (0) or an error or the receive timeout occurs
    // (-1).
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    const size_t end = answer.find("\r\n\r\n");
    // Only an answer that starts with "HTTP/" and contains the blank line after the headers is
    // parsed.
    if (answer.rfind("HTTP/", 0) != 0 || end == std::string::npos)
        return reply;
    // The number after the first space: "HTTP/1.0 201 Created" gives 201.
    reply.status = std::atoi(answer.c_str() + answer.find(' ') + 1);
    reply.headers = answer.substr(0, end);
    // Everything after the blank line, without checking Content-Length.
    reply.body = answer.substr(end + 4);
    return reply;
}

// The callers a test uses: a token, a console session (cookie and form token), or nobody.
struct Client
{
    int port = 0;
    std::string token;
    std::string cookie;
    std::string formToken;
    // Only used with a cookie: false leaves the Origin header out.
    bool sameOrigin = true;
    const char* from = nullptr; // see Send

    Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
               const std::string& extraHeaders = "") const
    {
        // HTTP/1.0 without keep-alive, so each call gets its own connection, closed after the
        // answer.
        std::string request =
            method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        // A token goes as a bearer credential; a cookie adds the console's Origin and the form
        // token when set.
        if (!token.empty())
            request += "Authorization: Bearer " + token + "\r\n";
        if (!cookie.empty()) {
            request += "Cookie: SessionID=" + cookie + "\r\n";
            if (sameOrigin)
                request += "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n";
            if (!formToken.empty())
                request += "X-Session-Token: " + formToken + "\r\n";
        }
        // POST and PUT always declare a length, "Content-Length: 0" for an empty body.
        if (!body.empty() || method == "POST" || method == "PUT")
            request +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        // extraHeaders must end each header with \r\n; the empty line that ends the head follows
        // it.
        request += extraHeaders + "\r\n" + body;
        return Send(port, request, from);
    }
};

// Each pair is a login and its rights; entries are numbered from 0, the display name equals the
// login, and every account is enabled.
std::string AccountsFile(const std::vector<std::array<std::string, 2>>& accounts)
{
    std::string text = "[Accounts]\n";
    for (size_t i = 0; i < accounts.size(); ++i) {
        const std::string n = std::to_string(i);
        // Stored as the MD5 hex digest of kPassword, the same for every account.
        text += "Login" + n + "=" + accounts[i][0] + "\nPassword" + n + "=" + platform::Md5Hex(kPassword) +
                "\nName" + n + "=" + accounts[i][0] + "\nDescription" + n + "=test\nRights" + n + "=" +
                accounts[i][1] + "\nEnabled" + n + "=1\n";
    }
    return text;
}

// A console form sent from a signed-in page: the session's cookie, this console's Origin and the
// form token.
Reply PostForm(const Client& session, const std::string& path, const std::string& fields)
{
    // The form token travels as a body field, not a header, as a page's form sends it; fields must
    // already be percent-encoded.
    const std::string body = fields + "&SessionToken=" + PercentEncoded(session.formToken);
    return Send(session.port, "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                                  std::to_string(session.port) + "\r\nCookie: SessionID=" + session.cookie +
                                  "\r\nOrigin: http://127.0.0.1:" + std::to_string(session.port) +
                                  "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The account form of the console's account page, as an administrator saves it.
std::string AccountForm(const std::string& login, const std::string& rights, bool enabled)
{
    // A disabled account sends no enabled field at all, as an unticked box sends nothing.
    return "login=" + login + "&name=" + login + "&realname=" + login +
           "&description=test&rights=" + PercentEncoded(rights) + (enabled ? "&enabled=1" : "") +
           "&password=" + PercentEncoded("**********") + "&confirm=" + PercentEncoded("**********");
}

// A documented path with every {name} filled in.
std::string Filled(std::string path, const std::map<std::string, std::string>& values)
{
    for (const auto& [name, value] : values) {
        // Replaces every occurrence of each name: "/api/v1/groups/{group}/computers/{computer}"
        // becomes "/api/v1/groups/G/computers/C"; a placeholder missing from values stays as
        // written.
        for (size_t at; (at = path.find("{" + name + "}")) != std::string::npos;)
            path.replace(at, name.size() + 2, value);
    }
    return path;
}

// Only tests that create G, C and M find these objects; elsewhere the filled routes answer 404 for
// the missing object.
const std::map<std::string, std::string> kPlaceholders = {
    {"group", "G"},   {"computer", "C"}, {"monitor", "M"},      {"item", "I"},
    {"when", "true"}, {"task", "T"},     {"account", "viewer"}, {"id", "0123456789abcdef"}};

class ApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_installation.IsReady(error)) << error;
        m_installation.ApplyEnvironmentHere();
        // The accounts are written before the configuration and before the process starts, so it
        // reads them at start-up.
        m_installation.Write(
            "Accounts.Ini",
            AccountsFile({{"PAdmin", "Full access"}, {"operator", "Full access"}, {"viewer", "Read only"}}));
        m_installation.WriteConfiguration();
        if (!m_consoleSettings.empty()) {
            std::string configuration = m_installation.Read("PellionProService.ini");
            // Thirteen is the length of "[ConfigSite]\n": the extra lines are inserted right after
            // the section header.
            configuration.replace(configuration.find("[ConfigSite]\n"), 13,
                                  "[ConfigSite]\n" + m_consoleSettings);
            m_installation.Write("PellionProService.ini", configuration);
        }
        // Started, then waited for in two steps: the log line, then the console port accepting
        // connections.
        ASSERT_TRUE(m_process.Start(m_installation.Program(), {}, m_installation.Environment()));
        ASSERT_TRUE(m_process.WaitForLine("Service started", kPatience)) << m_process.Output();
        ASSERT_TRUE(WaitForConnections(Port(), kPatience)) << m_process.Output();
    }

    void TearDown() override
    {
        // Ends the service with SIGTERM and requires exit code 0.
        if (m_process.Pid() > 0) {
            m_process.Signal(SIGTERM);
            EXPECT_EQ(m_process.WaitForExit(kPatience), 0) << m_process.Output();
        }
    }

    int Port() const { return m_installation.ConsolePort(); }

    // Signs in on a page with the password, as a browser does, and keeps the cookie and the form
    // token the page's forms carry.
    Client Session(const std::string& user)
    {
        Client client;
        client.port = Port();
        // Basic authentication on a console page opens a session whose cookie comes back in
        // Set-Cookie.
        const Reply page = Send(Port(), "GET /account.plp?login=" + user + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                                            std::to_string(Port()) + "\r\nAuthorization: Basic " +
                                            Base64(user + ":" + kPassword) + "\r\n\r\n");
        std::smatch match;
        EXPECT_TRUE(std::regex_search(page.headers, match, std::regex("Set-Cookie: SessionID=([^;\r]+)")))
            << page;
        // When no cookie is found the expectation fails and the cookie is left empty.
        client.cookie = match[1].str();
        // The form token is scraped from the page's hidden SessionToken field; without one,
        // formToken stays empty.
        if (std::regex_search(page.body, match, std::regex("name=\"SessionToken\" value=\"([^\"]+)\"")))
            client.formToken = match[1].str();
        return client;
    }

    // A token of the account, made by an administrator's console session.
    std::string MakeToken(const std::string& account, const std::string& scope,
                          const std::string& name = "script")
    {
        // Each call signs in again as PAdmin and creates the token through the API with that
        // session's cookie, Origin and form token.
        const Reply made = Session("PAdmin").Call("POST", "/api/v1/accounts/" + account + "/tokens",
                                                  Json{{"name", name}, {"scope", scope}}.dump());
        EXPECT_EQ(made.status, 201) << made;
        // An empty string when the answer holds no token; the status check reports the failure.
        return made.JsonBody().value("token", "");
    }

    // No cookie, so Call sends neither Origin nor a form token.
    Client WithToken(const std::string& token) const
    {
        Client client;
        client.port = Port();
        client.token = token;
        return client;
    }

    ServiceInstallation m_installation;
    // MetricsTest fills this in its constructor, so SetUp finds it set.
    std::string m_consoleSettings; // lines for [ConfigSite], set before SetUp
    ServiceProcess m_process;
};

// One request of the route table and its expected status.
struct Row
{
    const char* method;
    std::string path;
    std::string body;
    int status;
    // A dotted path into the error's fields, such as "items[0].properties.Port".
    const char* field = nullptr; // the error body names this field
};

const std::string kG = "/api/v1/groups/Lab";
// %2F keeps the slash of the computer name "pc/1" inside one path segment.
const std::string kC = kG + "/computers/pc%2F1";
const std::string kM = kC + "/monitors/Port";

TEST_F(ApiTest, EveryRouteAnswersItsSuccessAndErrorCodes)
{
    // Something listening on loopback for the TCP port monitor.
    const int open = FreeLoopbackPort(SocketKind::Stream);
    // Keeps the port open so the TCP port item created below succeeds.
    StreamListener listener(open);
    ASSERT_TRUE(listener.IsListening());
    const Client admin = WithToken(MakeToken("PAdmin", "full"));
    // Reused both for the monitor's first item and for the later duplicate item that must answer
    // 409.
    const std::string item = Json{{"plugin", "PellionTcpPort.dll"},
                                  {"name", "port"},
                                  {"properties", {{"HostName", "127.0.0.1"}, {"Port", open}}}}
                                 .dump();
    // The rows run in order on one shared state, and many depend on earlier rows: the second "Lab"
    // is a conflict, the first PUT of "Spare" creates (201) and the second replaces (200), and a
    // second DELETE finds nothing (404).
    const Row rows[] = {
        {"GET", "/api/v1/groups", "", 200},
        {"POST", "/api/v1/groups", R"({"name":"Lab"})", 201},
        {"POST", "/api/v1/groups", R"({"name":"Lab"})", 409},
        {"POST", "/api/v1/groups", R"({"name":""})", 400, "name"},
        {"POST", "/api/v1/groups", R"({"name":12})", 400, "name"},
        {"POST", "/api/v1/groups", R"({"name":)", 400},
        {"POST", "/api/v1/groups", R"(["Lab"])", 400},
        {"GET", kG, "", 200},
        {"GET", "/api/v1/groups/Nope", "", 404},
        {"PUT", "/api/v1/groups/Spare", R"({"maintenance":["weekly Sun 01:00-02:00"]})", 201},
        {"PUT", "/api/v1/groups/Spare", R"({"maintenance":["weekly Sun 01:00-02:00"]})", 200},
        {"PUT", "/api/v1/groups/Spare", R"({"maintenance":["sometimes"]})", 400, "maintenance"},
        {"PUT", "/api/v1/groups/Spare", R"({"name":"Lab"})", 409},
        {"DELETE", "/api/v1/groups/Spare", "", 204},
        {"DELETE", "/api/v1/groups/Spare", "", 404},
        {"PATCH", kG, "{}", 405},
        {"GET", "/api/v1/nothing", "", 404},
        {"POST", kG + "/computers", R"({"name":"pc/1"})", 201},
        {"POST", kG + "/computers", R"({"name":"pc/1"})", 409},
        {"POST", kG + "/computers", R"({"name":"pc2","properties":{"Colour":1}})", 400, "properties.Colour"},
        {"POST", "/api/v1/groups/Nope/computers", R"({"name":"x"})", 404},
        {"GET", kC, "", 200},
        {"GET", kG + "/computers", "", 200},
        {"POST", kC + "/monitors", R"({"name":"Port","interval":0})", 400, "interval"},
        {"POST", kC + "/monitors",
         R"({"name":"Port","items":[{"plugin":"PellionTcpPort.dll","properties":{"HostName":"127.0.0.1","Port":70000}}]})",
         400, "items[0].properties.Port"},
        {"POST", kC + "/monitors", R"({"name":"Port","items":[{"plugin":"../evil.dll"}]})", 400,
         "items[0].plugin"},
        {"POST", kC + "/monitors", R"({"name":"Port","interval":1,"items":[)" + item + "]}", 201},
        {"POST", kC + "/monitors", R"({"name":"Port"})", 409},
        {"GET", kM, "", 200},
        {"GET", "/api/v1/monitors", "", 200},
        {"GET", kC + "/monitors", "", 200},
        {"PUT", kM, R"({"description":"the lab's port","operator":"XOR"})", 400, "operator"},
        {"PUT", kM, R"({"description":"the lab's port","maintenance":["weekly * 03:00-03:30"]})", 200},
        {"POST", kM + "/disable", "", 200},
        {"POST", kM + "/check", "", 409},
        {"POST", kM + "/enable", "", 200},
        {"POST", kM + "/check", "", 202},
        {"POST", kM + "/acknowledge", R"({"comment":"looking"})", 409},
        {"GET", kM + "/items", "", 200},
        {"GET", kM + "/items/port", "", 200},
        {"GET", kM + "/items/none", "", 404},
        {"POST", kM + "/items", item, 409},
        {"POST", kM + "/items",
         R"({"plugin":"PellionTcpPort.dll","name":"second","properties":{"HostName":""}})", 400,
         "properties.HostName"},
        {"PUT", kM + "/items/port", R"({"properties":{"TimeOut":1000}})", 200},
        {"PUT", kM + "/items/port", R"({"properties":{"TimeOut":"soon"}})", 400, "properties.TimeOut"},
        {"GET", kM + "/tasks", "", 200},
        {"GET", kM + "/tasks/maybe", "", 404},
        {"PUT", kM + "/tasks/false", R"({"runMode":"OnChange","repeatMinutes":30})", 200},
        {"PUT", kM + "/tasks/false", R"({"runMode":"Sometimes"})", 400, "runMode"},
        {"POST", kM + "/tasks/false",
         R"({"plugin":"PellionWakeOnLAN.dll","name":"wake","properties":{"MACAddress":"02-00-00-00-00-21"}})",
         201},
        {"POST", kM + "/tasks/false",
         R"({"plugin":"PellionWakeOnLAN.dll","name":"bad","properties":{"MACAddress":"02:00"}})", 400,
         "properties.MACAddress"},
        {"GET", kM + "/tasks/false/wake", "", 200},
        {"DELETE", kM + "/tasks/false/wake", "", 204},
        {"DELETE", kM + "/tasks/false/wake", "", 404},
        {"GET", "/api/v1/history?limit=5&type=error", "", 200},
        {"GET", "/api/v1/history?type=loud", "", 400, "type"},
        {"GET", "/api/v1/history?from=yesterday", "", 400},
        {"GET", "/api/v1/history?limit=100000", "", 400, "limit"},
        {"DELETE", kM + "/items/port", "", 204},
        {"DELETE", kM, "", 204},
        {"DELETE", kM, "", 404},
        {"DELETE", kC, "", 204},
        {"GET", "/api/v1/openapi.json", "", 200},
    };
    // Each row is sent with the administrator's full-access token.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.path + " " + row.body);
        const Reply reply = admin.Call(row.method, row.path, row.body);
        EXPECT_EQ(reply.status, row.status) << reply;
        if (row.status >= 400) {
            const Json error = reply.JsonBody();
            // Every error answer must be a JSON object {"error": {"status": …, "fields": …}}; an
            // answer that is not stops the whole test here.
            ASSERT_TRUE(error.is_object() && error.contains("error")) << reply;
            EXPECT_EQ(error["error"]["status"], row.status);
            if (row.field) {
                EXPECT_TRUE(error["error"]["fields"].contains(row.field)) << reply;
            }
        }
        // A MAC address is stored as the twelve digits the task reads, as the console's form stores it.
        if (std::string(row.method) == "GET" && row.path == kM + "/tasks/false/wake") {
            EXPECT_EQ(reply.JsonBody()["properties"]["MACAddress"], "020000000021") << reply;
        }
    }
    // A token of the right shape that was never issued is refused with a Bearer challenge, and so
    // is a request with no credentials.
    const Reply bad = WithToken("ppt_0000000000000000_" + std::string(64, '0')).Call("GET", "/api/v1/groups");
    EXPECT_EQ(bad.status, 401) << bad;
    EXPECT_NE(bad.Header("WWW-Authenticate").find("Bearer"), std::string::npos) << bad;
    EXPECT_EQ(Client{Port()}.Call("GET", "/api/v1/groups").status, 401);

    // A body over the console's limit is refused before it is read.
    const Reply large = Send(Port(), "POST /api/v1/groups HTTP/1.0\r\nAuthorization: Bearer " + admin.token +
                                         "\r\nContent-Length: 2000000\r\n\r\n{");
    EXPECT_EQ(large.status, 413) << large;
}

TEST_F(ApiTest, TokensAreStoredOnlyAsSaltedDigestsInAPrivateFile)
{
    const std::string token = MakeToken("operator", "full");
    // The part after the last underscore is the token's secret; it must appear neither in the
    // accounts file nor in the listing.
    ASSERT_EQ(token.rfind("ppt_", 0), 0u) << token;
    const std::string accounts = m_installation.Read("Accounts.Ini");
    EXPECT_EQ(accounts.find(token.substr(token.rfind('_') + 1)), std::string::npos)
        << "the secret is not stored";
    EXPECT_NE(accounts.find("[ApiTokens]"), std::string::npos) << accounts;
    struct stat info = {};
    ASSERT_EQ(stat(m_installation.Path("Accounts.Ini").c_str(), &info), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Listed without the secret; a second token of that name is a clash; revoked, it stops working.
    const Client admin = Session("PAdmin");
    const Json list = admin.Call("GET", "/api/v1/accounts/operator/tokens").JsonBody();
    ASSERT_EQ(list["tokens"].size(), 1u) << list;
    EXPECT_EQ(list.dump().find(token.substr(token.rfind('_') + 1)), std::string::npos);
    // MakeToken's default name is "script", so a second token of that name for the account
    // clashes.
    EXPECT_EQ(admin.Call("POST", "/api/v1/accounts/operator/tokens", R"({"name":"script"})").status, 409);
    EXPECT_EQ(WithToken(token).Call("GET", "/api/v1/groups").status, 200);

    // The console's cross-site defences hold for a cookie: no form token, or another site, no change.
    Client noToken = admin;
    noToken.formToken.clear();
    EXPECT_EQ(noToken.Call("POST", "/api/v1/groups", R"({"name":"X"})").status, 403);
    Client otherSite = admin;
    otherSite.sameOrigin = false;
    EXPECT_EQ(otherSite.Call("POST", "/api/v1/groups", R"({"name":"X"})").status, 403);
    EXPECT_EQ(
        otherSite
            .Call("DELETE", "/api/v1/accounts/operator/tokens/" + list["tokens"][0]["id"].get<std::string>())
            .status,
        403);
    // A read by cookie needs neither, so the refusals above come from the missing defence, not
    // from the session.
    EXPECT_EQ(admin.Call("GET", "/api/v1/groups").status, 200) << "a session may read";
    // A token cannot mint tokens.
    EXPECT_EQ(WithToken(token).Call("POST", "/api/v1/accounts/operator/tokens", R"({"name":"more"})").status,
              403);

    const std::string id = list["tokens"][0]["id"];
    EXPECT_EQ(admin.Call("DELETE", "/api/v1/accounts/operator/tokens/" + id).status, 204);
    EXPECT_EQ(WithToken(token).Call("GET", "/api/v1/groups").status, 401);
    // Tokens survive a restart (read back from the file).
    const std::string kept = MakeToken("operator", "read", "kept");
    m_process.Signal(SIGTERM);
    ASSERT_EQ(m_process.WaitForExit(kPatience), 0);
    ServiceProcess again;
    ASSERT_TRUE(again.Start(m_installation.Program(), {}, m_installation.Environment()));
    ASSERT_TRUE(again.WaitForLine("Service started", kPatience));
    ASSERT_TRUE(WaitForConnections(Port(), kPatience));
    EXPECT_EQ(WithToken(kept).Call("GET", "/api/v1/groups").status, 200);
    again.Signal(SIGTERM);
    EXPECT_EQ(again.WaitForExit(kPatience), 0);
}

TEST_F(ApiTest, ATokensRightsFollowItsAccountAtEachRequest)
{
    // The token exists before any change to its account, so each step checks rights read at
    // request time.
    const Client script = WithToken(MakeToken("operator", "full"));
    const Client admin = Session("PAdmin");
    ASSERT_EQ(script.Call("POST", "/api/v1/groups", R"({"name":"Ops"})").status, 201);

    // read and change are the expected statuses of a GET and a group creation after the form is
    // saved.
    struct Step
    {
        const char* what;
        std::string form; // sent to the account page first
        int read;
        int change;
    };
    const Step steps[] = {
        {"demoted", AccountForm("operator", "Read only", true), 200, 403},
        {"given full access again", AccountForm("operator", "Full access", true), 200, 201},
        {"disabled", AccountForm("operator", "Full access", false), 401, 401},
        {"enabled", AccountForm("operator", "Full access", true), 200, 201},
    };
    // Each step creates a fresh name (Ops1, Ops2, …) whether or not the previous one was refused,
    // so a permitted creation never meets a 409.
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const Reply saved = PostForm(admin, "/account.plp", step.form);
        // 302 is the page's redirect after a save it accepted.
        ASSERT_EQ(saved.status, 302) << saved;
        EXPECT_EQ(script.Call("GET", "/api/v1/groups").status, step.read);
        const Reply change =
            script.Call("POST", "/api/v1/groups", Json{{"name", "Ops" + std::to_string(++n)}}.dump());
        EXPECT_EQ(change.status, step.change) << change;
    }

    // Removed, its tokens go with it: an account made again under that name does not inherit them.
    ASSERT_EQ(PostForm(admin, "/accounts.plp", "action=remove&login=operator").status, 302);
    EXPECT_EQ(script.Call("GET", "/api/v1/groups").status, 401);
    ASSERT_EQ(
        PostForm(admin, "/account.plp",
                 "new=1&name=operator&realname=o&description=o&rights=" + PercentEncoded("Full access") +
                     "&enabled=1&password=" + kPassword + "&confirm=" + kPassword)
            .status,
        302);
    EXPECT_EQ(script.Call("GET", "/api/v1/groups").status, 401);
    EXPECT_EQ(admin.Call("GET", "/api/v1/accounts/operator/tokens").JsonBody()["tokens"].size(), 0u);

    // Failed token use is a sign-in failure: a history warning naming the token, and the throttle.
    const Client reader = WithToken(MakeToken("PAdmin", "read"));
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            const Json found = reader.Call("GET", "/api/v1/history?type=warning&text=API+token").JsonBody();
            return found.is_object() && !found["events"].empty();
        },
        30s, 250ms))
        << reader.Call("GET", "/api/v1/history?limit=20").body;
    const Client guesser = WithToken("ppt_00000000000000aa_" + std::string(64, '1'));
    int status = 0;
    // Up to eight failed attempts with an unknown token; the loop stops at the first 429.
    for (int attempt = 0; attempt < 8 && status != 429; ++attempt)
        status = guesser.Call("GET", "/api/v1/groups").status;
    EXPECT_EQ(status, 429) << "repeated failures lock further attempts";
}

// Two kinds of reader: a read-scoped token of a full-access account, and a full-scoped token of a
// read-only account.
TEST_F(ApiTest, AReadOnlyTokenIsRefusedEveryChange)
{
    const Client admin = WithToken(MakeToken("PAdmin", "full"));
    ASSERT_EQ(admin.Call("PUT", "/api/v1/groups/G", "{}").status, 201);
    ASSERT_EQ(admin.Call("PUT", "/api/v1/groups/G/computers/C", "{}").status, 201);
    // The monitor is created disabled, so no check runs between the two listings compared below.
    ASSERT_EQ(
        admin.Call("POST", "/api/v1/groups/G/computers/C/monitors", R"({"name":"M","enabled":false})").status,
        201);
    const std::string before =
        admin.Call("GET", "/api/v1/monitors").body + admin.Call("GET", "/api/v1/groups").body;

    // The description is read without any credentials.
    const Json document = Client{Port()}.Call("GET", "/api/v1/openapi.json").JsonBody();
    ASSERT_TRUE(document.contains("paths"));
    const Client readers[] = {WithToken(MakeToken("PAdmin", "read", "read")),
                              WithToken(MakeToken("viewer", "full"))};
    int changes = 0;
    // Every documented operation except GET, with placeholder names and a body; each must be
    // refused with 403 even where the object is missing.
    for (const auto& [path, operations] : document["paths"].items()) {
        for (const auto& [method, operation] : operations.items()) {
            if (method == "get")
                continue;
            ++changes;
            std::string upper = method;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (const Client& reader : readers) {
                SCOPED_TRACE(upper + " " + path);
                const Reply reply = reader.Call(upper, Filled(path, kPlaceholders), R"({"name":"N"})");
                EXPECT_EQ(reply.status, 403) << reply;
            }
        }
    }
    // At least 21 changing operations, so an empty or cut description cannot pass unnoticed.
    EXPECT_GT(changes, 20);
    // The listings afterwards must match the ones taken before, byte for byte.
    EXPECT_EQ(admin.Call("GET", "/api/v1/monitors").body + admin.Call("GET", "/api/v1/groups").body, before);
}

TEST_F(ApiTest, TheDescriptionListsEveryRouteTheServerAnswers)
{
    const Client admin = WithToken(MakeToken("PAdmin", "full"));
    const Json document = Client{Port()}.Call("GET", "/api/v1/openapi.json").JsonBody();
    ASSERT_EQ(document.value("openapi", ""), "3.0.3");
    // Tells an unknown route from a missing object: 405, or a 404 whose body says "No such
    // resource."; any other 404 is an object the route looked for.
    const auto isNoRoute = [](const Reply& reply) {
        return reply.status == 405 ||
               (reply.status == 404 && reply.body.find("No such resource.") != std::string::npos);
    };
    std::set<std::string> documented;
    for (const auto& [path, operations] : document["paths"].items()) {
        for (const auto& [method, operation] : operations.items()) {
            std::string upper = method;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            documented.insert(upper + " " + path);
            SCOPED_TRACE(upper + " " + path);
            EXPECT_TRUE(operation.contains("summary") && operation.contains("responses"));
            // Every documented route answers (objects may be missing: that is its own 404).
            const Reply reply = admin.Call(upper, Filled(path, kPlaceholders), "{}");
            EXPECT_FALSE(isNoRoute(reply)) << reply;
        }
    }
    // Every route the server answers is documented: each method on each documented path, and on
    // each path one segment shorter or longer, answers only where a documented route matches.
    const auto split = [](const std::string& path) {
        std::vector<std::string> parts;
        for (size_t start = 1, end; start <= path.size(); start = end + 1) {
            end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            parts.push_back(path.substr(start, end - start));
        }
        return parts;
    };
    // A route matches when it has the same method and segment count, and each segment is equal or
    // is a {placeholder} against a non-empty part: GET /api/v1/groups/Lab matches GET
    // /api/v1/groups/{group}.
    const auto isDocumented = [&](const std::string& method, const std::string& concrete) {
        const std::vector<std::string> parts = split(concrete);
        for (const std::string& route : documented) {
            if (route.rfind(method + " ", 0) != 0)
                continue;
            const std::vector<std::string> pattern = split(route.substr(method.size() + 1));
            bool same = pattern.size() == parts.size();
            for (size_t i = 0; same && i < parts.size(); ++i)
                same = (pattern[i].front() == '{' && !parts[i].empty()) || pattern[i] == parts[i];
            if (same)
                return true;
        }
        return false;
    };
    // The probes: each documented path filled in, and for API paths also its parent and a child;
    // "/api/v1/groups/G" adds "/api/v1/groups" and "/api/v1/groups/G/extra". The set removes
    // duplicates.
    std::set<std::string> paths;
    for (const auto& [path, operations] : document["paths"].items()) {
        const std::string concrete = Filled(path, kPlaceholders);
        paths.insert(concrete);
        // Below /api/v1/ every path is the API's; /metrics is one path, the pages own the rest.
        if (concrete.rfind("/api/v1/", 0) == 0) {
            paths.insert(concrete.substr(0, concrete.rfind('/')));
            paths.insert(concrete + "/extra");
        }
    }
    for (const std::string& path : paths) {
        // Documented combinations are skipped; every other method on each probe must answer as no
        // route.
        for (const std::string method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
            if (isDocumented(method, path))
                continue;
            SCOPED_TRACE(method + " " + path);
            const Reply reply = admin.Call(method, path, "{}");
            EXPECT_TRUE(isNoRoute(reply)) << reply;
        }
    }
}

TEST_F(ApiTest, AMonitorMadeThroughTheApiRunsRecordsHistoryAndShowsInTheConsole)
{
    const int open = FreeLoopbackPort(SocketKind::Stream);
    StreamListener listener(open);
    ASSERT_TRUE(listener.IsListening());
    const Client script = WithToken(MakeToken("PAdmin", "full"));
    ASSERT_EQ(script.Call("POST", "/api/v1/groups", R"({"name":"Web"})").status, 201);
    ASSERT_EQ(script.Call("POST", "/api/v1/groups/Web/computers", R"({"name":"front"})").status, 201);
    const Json monitor = {{"name", "Front port"},
                          {"interval", 1},
                          {"items",
                           {{{"plugin", "PellionTcpPort.dll"},
                             {"name", "listener"},
                             {"properties", {{"HostName", "127.0.0.1"}, {"Port", open}}}}}}};
    const Reply made = script.Call("POST", "/api/v1/groups/Web/computers/front/monitors", monitor.dump());
    ASSERT_EQ(made.status, 201) << made;
    // The space in the monitor's name is percent-encoded in the new monitor's location.
    EXPECT_EQ(made.Header("Location"), "/api/v1/groups/Web/computers/front/monitors/Front%20port");

    const std::string path = "/api/v1/groups/Web/computers/front/monitors/Front%20port";
    Json state;
    // With a one-second interval the monitor should soon report TRUE for the open port; polled for
    // up to 30 seconds.
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            state = script.Call("GET", path).JsonBody();
            return state.is_object() && state["state"]["result"] == "TRUE";
        },
        30s, 250ms))
        << state.dump();
    EXPECT_FALSE(state["state"]["time"].is_null());
    EXPECT_EQ(state["items"][0]["state"]["result"], "TRUE") << state.dump();

    Json history;
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            history =
                script.Call("GET", "/api/v1/history?computer=front&monitor=" + PercentEncoded("Front port"))
                    .JsonBody();
            return history.is_object() && !history["events"].empty();
        },
        30s, 250ms))
        << history.dump();

    const Client admin = Session("PAdmin");
    // A plain page GET with the session cookie alone, without Origin or form token.
    const Reply console = Send(
        Port(), "GET /computer.plp?g=Web&c=front HTTP/1.0\r\nCookie: SessionID=" + admin.cookie + "\r\n\r\n");
    EXPECT_EQ(console.status, 200) << console;
    EXPECT_NE(console.body.find("Front port"), std::string::npos) << console;
}

// One sample of the metrics page as the Prometheus Python client's own text parser read it.
struct Sample
{
    // family is the metric family; name is the sample's own name, which may carry a suffix such as
    // _count or _bucket.
    std::string family, type, name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

// Parses the text with the client library's parser; false (with its complaint in error) when it
// refuses the text, or when a family shows up twice.
bool ParseMetrics(const std::string& text, std::vector<Sample>& samples, std::string& error)
{
    char path[] = "/tmp/pellion-metrics-XXXXXX";
    // The text goes to a temporary file whose path is passed to the script as its argument.
    const int fd = mkstemp(path);
    if (fd < 0) {
        error = "no temporary file";
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    std::string output;
    // The script prints the samples as JSON rows, or the exception's repr and exit status 1; -1
    // means the file was not fully written.
    const int exitCode =
        written
            ? RunProgram("/usr/bin/python3",
                         {"-c",
                          "import json, sys\n"
                          "from prometheus_client.parser import text_string_to_metric_families\n"
                          "seen, out = set(), []\n"
                          "try:\n"
                          "    for family in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
                          "        assert family.name not in seen, 'family twice: ' + family.name\n"
                          "        seen.add(family.name)\n"
                          "        for s in family.samples:\n"
                          "            out.append([family.name, family.type, s.name, s.labels, s.value])\n"
                          "    print(json.dumps(out))\n"
                          "except Exception as e:\n"
                          "    print(json.dumps(repr(e)))\n"
                          "    sys.exit(1)\n",
                          path},
                         {}, &output)
            : -1;
    // Removed whether or not the script ran.
    unlink(path);
    const Json parsed = Json::parse(output, nullptr, false);
    if (exitCode != 0 || !parsed.is_array()) {
        error = "parser exit " + std::to_string(exitCode) + ": " + output.substr(0, 2000);
        return false;
    }
    samples.clear();
    for (const Json& row : parsed) {
        // Each row is [family, type, sample name, labels, value]; label values are all strings.
        Sample sample{row[0], row[1], row[2], {}, row[4].get<double>()};
        for (const auto& [name, value] : row[3].items())
            sample.labels[name] = value.get<std::string>();
        samples.push_back(std::move(sample));
    }
    return true;
}

// The value of the sample with this name and these labels (others may be present); nullopt when
// there is none.
std::optional<double> Value(const std::vector<Sample>& samples, const std::string& name,
                            const std::map<std::string, std::string>& labels = {})
{
    // The first sample with this name whose labels include every given pair: {"state": "TRUE"}
    // matches a sample that also has other labels.
    for (const Sample& sample : samples) {
        if (sample.name != name)
            continue;
        bool match = true;
        for (const auto& [label, value] : labels)
            match = match && sample.labels.count(label) && sample.labels.at(label) == value;
        if (match)
            return sample.value;
    }
    return std::nullopt;
}

// For failure output: one line per sample, label values JSON-quoted.
std::ostream& operator<<(std::ostream& out, const std::vector<Sample>& samples)
{
    for (const Sample& sample : samples) {
        out << sample.type << " " << sample.name << "{";
        for (const auto& [label, value] : sample.labels)
            out << label << "=" << Json(value).dump() << ",";
        out << "} " << sample.value << "\n";
    }
    return out;
}

// The metrics scraper's view. 127.0.0.2 is listed for reading without a token; the tests' own
// address, 127.0.0.1, is not.
class MetricsTest : public ApiTest
{
protected:
    MetricsTest()
    {
        m_consoleSettings = "MetricsAllowedAddresses=10.0.0.9, not-an-address, ::ffff:127.0.0.2\n";
    }

    // Reads and parses the page with the token; fails the test when either does not work.
    std::vector<Sample> Scrape(const Client& scraper)
    {
        // A parse failure fails the test and leaves the returned list empty.
        const Reply page = scraper.Call("GET", "/metrics");
        EXPECT_EQ(page.status, 200) << page;
        EXPECT_EQ(page.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
        std::vector<Sample> samples;
        std::string error;
        EXPECT_TRUE(ParseMetrics(page.body, samples, error)) << error << "\n" << page.body.substr(0, 4000);
        return samples;
    }
};

TEST_F(MetricsTest, OnlyATokenOrAListedAddressReadsTheMetrics)
{
    const Reply anonymous = Client{Port()}.Call("GET", "/metrics");
    EXPECT_EQ(anonymous.status, 401) << anonymous;
    // The refusal carries no metric names.
    EXPECT_EQ(anonymous.body.find("pellion_"), std::string::npos) << anonymous;
    EXPECT_EQ(WithToken("ppt_00000000000000bb_" + std::string(64, '2')).Call("GET", "/metrics").status, 401);
    EXPECT_EQ(WithToken(MakeToken("viewer", "read")).Call("GET", "/metrics").status, 200);

    Client listed{Port()};
    listed.from = "127.0.0.2";
    const Reply open = listed.Call("GET", "/metrics");
    EXPECT_EQ(open.status, 200) << open;
    EXPECT_NE(open.body.find("pellion_monitors{"), std::string::npos) << open;
    // The listed address only opens the metrics page: the API still needs a token, and POST to the
    // page is 405.
    EXPECT_EQ(listed.Call("GET", "/api/v1/groups").status, 401) << "the address reads the metrics only";
    EXPECT_EQ(listed.Call("POST", "/metrics", "{}").status, 405);
    Client other{Port()};
    other.from = "127.0.0.3";
    EXPECT_EQ(other.Call("GET", "/metrics").status, 401);
}

TEST_F(MetricsTest, TheMetricsPageParsesAndCountsWhatTheServiceDoes)
{
    const int open = FreeLoopbackPort(SocketKind::Stream);
    StreamListener listener(open);
    ASSERT_TRUE(listener.IsListening());
    const std::string secret = MakeToken("PAdmin", "full");
    const Client admin = WithToken(secret);
    const Client scraper = WithToken(MakeToken("PAdmin", "read", "scraper"));
    ASSERT_EQ(admin.Call("PUT", "/api/v1/groups/G", "{}").status, 201);
    ASSERT_EQ(admin.Call("PUT", "/api/v1/groups/G/computers/C", "{}").status, 201);
    // Label values keep quotes and backslashes.
    const std::string name = "Port \"quoted\" \\ back";
    const Json monitor = {
        {"name", name},
        {"interval", 1},
        {"items",
         {{{"plugin", "PellionTcpPort.dll"}, {"properties", {{"HostName", "127.0.0.1"}, {"Port", open}}}}}}};
    const Reply made = admin.Call("POST", "/api/v1/groups/G/computers/C/monitors", monitor.dump());
    ASSERT_EQ(made.status, 201) << made;
    const std::map<std::string, std::string> ours = {{"group", "G"}, {"computer", "C"}, {"monitor", name}};

    std::vector<Sample> samples;
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            samples = Scrape(scraper);
            // Polled until the monitor's result sample reads 2 and the lateness histogram has
            // counted at least one timer.
            return Value(samples, "pellion_monitor_result", ours) == 2.0 &&
                   Value(samples, "pellion_timer_lateness_seconds_count").value_or(0) > 0;
        },
        30s, 250ms))
        << samples;

    // Per-state counts add up to every monitor the API lists.
    const Json all = admin.Call("GET", "/api/v1/monitors").JsonBody();
    ASSERT_TRUE(all.contains("monitors")) << all;
    double monitors = 0;
    // Each of the five state labels must be present, and their counts must add up to the monitors
    // the API lists.
    for (const char* state : {"TRUE", "FALSE", "ERROR", "unchecked", "disabled"}) {
        const std::optional<double> count = Value(samples, "pellion_monitors", {{"state", state}});
        ASSERT_TRUE(count) << state << "\n" << samples;
        monitors += *count;
    }
    EXPECT_EQ(monitors, static_cast<double>(all["monitors"].size())) << samples;
    EXPECT_GE(Value(samples, "pellion_monitors", {{"state", "TRUE"}}).value_or(0), 1);
    EXPECT_GE(Value(samples, "pellion_checks_total", {{"result", "TRUE"}}).value_or(0), 1);
    const double duration = Value(samples, "pellion_monitor_check_duration_seconds", ours).value_or(-1);
    EXPECT_TRUE(duration >= 0 && duration < 30) << duration;
    // The +Inf bucket of a histogram counts every observation, so it equals the _count sample.
    EXPECT_EQ(Value(samples, "pellion_timer_lateness_seconds_bucket", {{"le", "+Inf"}}),
              Value(samples, "pellion_timer_lateness_seconds_count"));
    EXPECT_GE(Value(samples, "pellion_configuration_saves_total", {{"outcome", "saved"}}).value_or(0), 1);
    EXPECT_GE(Value(samples, "pellion_console_sessions").value_or(0), 1) << "MakeToken signs in on a page";
    EXPECT_TRUE(Value(samples, "pellion_rows_queued", {{"table", "History"}})) << samples;

    // A failed token: one more sign-in failure, and a history warning. Once the monitor is off and
    // the queue empty, every history row is one this process wrote.
    const double failures = Value(samples, "pellion_login_failures_total").value_or(0);
    const double notFound = Value(samples, "pellion_console_requests_total", {{"status", "404"}}).value_or(0);
    EXPECT_EQ(WithToken("ppt_00000000000000bb_" + std::string(64, '2')).Call("GET", "/api/v1/groups").status,
              401);
    EXPECT_EQ(admin.Call("GET", "/api/v1/groups/Nowhere").status, 404);
    // With the monitor disabled, no further history rows come from it, so the queue can drain.
    ASSERT_EQ(admin.Call("POST", "/api/v1/groups/G/computers/C/monitors/" + PercentEncoded(name) + "/disable")
                  .status,
              200);
    long long rows = -1;
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            samples = Scrape(scraper);
            // A missing total keeps rows at -1 and the polling goes on.
            rows = admin.Call("GET", "/api/v1/history?limit=1").JsonBody().value("total", -1LL);
            // Done when the queue is empty and the rows written by this process equal the total
            // history rows.
            return rows > 0 && Value(samples, "pellion_rows_queued", {{"table", "History"}}) == 0.0 &&
                   Value(samples, "pellion_rows_written_total", {{"table", "History"}}) ==
                       static_cast<double>(rows);
        },
        30s, 250ms))
        << rows << " history rows\n"
        << samples;
    EXPECT_EQ(Value(samples, "pellion_login_failures_total"), failures + 1) << samples;
    EXPECT_EQ(Value(samples, "pellion_console_requests_total", {{"status", "404"}}), notFound + 1) << samples;

    // Nothing secret: no token, no password digest.
    const std::string text = scraper.Call("GET", "/metrics").body;
    // Neither the token's secret part nor the password's digest may appear anywhere on the page.
    EXPECT_EQ(text.find(secret.substr(secret.rfind('_') + 1)), std::string::npos);
    EXPECT_EQ(text.find(platform::Md5Hex(kPassword)), std::string::npos);
}

} // namespace
