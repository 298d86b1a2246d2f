#include "HttpConfigMaster.h"
#include "LoopbackClient.h"
#include "automation/ClassTable.h"
#include "platform/CallerContext.h"
#include "platform/Thread.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace automation;

// A scripting object that tells the page whom the console runs it for.
class Probe : public DispatchImpl<Probe>
{
public:
    static const MemberTable kMembers;
    HRESULT Caller(BSTR* result)
    {
        const platform::CallerContext* caller = platform::GetCallerContext();
        *result = SysAllocString(caller ? caller->userName + "/" + std::to_string(caller->rights) : "none");
        return S_OK;
    }
};
const Member kProbeRows[] = {Method<&Probe::Caller>("Caller", 1)};
const IID IID_IProbe = MakeGuid("{6A1C0E52-8C1B-4E0B-9E07-1D2F3A4B5C60}");
const CLSID CLSID_Probe = MakeGuid("{6A1C0E52-8C1B-4E0B-9E07-1D2F3A4B5C61}");
const MemberTable Probe::kMembers = MakeMemberTable(kProbeRows, &IID_IProbe);

class Accounts : public IAuthorizationObj
{
public:
    int AuthorizeUser(const std::string& userName, const std::string& password, int32_t& rights) override
    {
        if (userName == "thrower")
            throw std::bad_alloc(); // what any handler does when memory runs out
        rights = userName == "admin" ? 2 : 1;
        return (userName == "viewer" && password == "pw") || (userName == "admin" && password == "pw2");
    }
    void ReportLoginFailure(const std::string& userName, const std::string& address, int lockSeconds) override
    {
        std::lock_guard lock(m_lock);
        m_reports.push_back(userName + "@" + address + (lockSeconds > 0 ? " locked" : ""));
    }
    std::vector<std::string> Reports()
    {
        std::lock_guard lock(m_lock);
        return m_reports;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_reports;
};

struct Answer
{
    std::string status;
    std::string headers;
    std::string body;
};

Answer Split(const std::string& text)
{
    Answer answer;
    size_t line = text.find("\r\n");
    size_t end = text.find("\r\n\r\n");
    if (line == std::string::npos || end == std::string::npos || text.rfind("HTTP/", 0) != 0) {
        answer.body = text;
        return answer;
    }
    answer.status = text.substr(0, line);
    answer.headers = text.substr(line + 2, end - line);
    answer.body = text.substr(end + 4);
    return answer;
}

std::string Header(const Answer& answer, const std::string& name)
{
    std::smatch match;
    if (std::regex_search(answer.headers, match, std::regex("(^|\r\n)" + name + ": ([^\r\n]*)\r\n")))
        return match[2];
    return "";
}

class ConsoleServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ClassTable::Instance().Register(ClassEntry{CLSID_Probe, IID_IProbe, "Test.Probe.1",
                                                   [](REFIID iid, void** object) {
                                                       auto probe = ComPtr<Probe>::Attach(new Probe());
                                                       return probe->QueryInterface(iid, object);
                                                   },
                                                   &Probe::kMembers});
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/console-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_top = pattern;
        fs::path root = m_top / "site";
        fs::create_directories(root / "errorpages");
        Write(root / "errorpages/err-request.htm", "BAD REQUEST PAGE");
        Write(root / "errorpages/err-404.htm", "MISSING FILE PAGE");
        Write(root / "errorpages/err-scriptrun.htm", "PAGE FAILED PAGE");
        m_image = std::string("GIF89a\0\1\2", 9);
        Write(root / "logo.gif", m_image);
        for (int i = 0; i < 30000; ++i)
            m_big += std::to_string(i % 10);
        Write(root / "big.txt", m_big);
        Write(root / "style.css", "body{}");
        Write(root / "icon.svg", "<svg/>");
        Write(m_top / "secret.txt", "SECRET");
        fs::create_symlink(m_top / "secret.txt", root / "link.txt");
        Write(root / "hello.plp", "<h1>Hello</h1>\n<%= \"sum \" & (1 + 2) %>\n");
        Write(root / "who.plp", "<%= Probe.Caller() %>");
        Write(root / "fail.plp", "before\n<% x = 1 / 0 %>\n");
        Write(root / "forms.plp", "<form method=\"post\" action=\"/form.plp\"><input name=a></form>\n"
                                  "<FORM method=get action=\"/form.plp\"></FORM>");
        Write(root / "session.plp", "<%= Session.UserName %>/<%= Session.Rights %>");
        Write(root / "redirect.plp", "<% Response.Redirect \"/x.plp\" & vbCrLf & \"Set-Cookie: evil=1\" %>");
        Write(root / "header.plp", "<% Response.RspHeader(\"X-A\") = \"1\" & vbLf & \"X-B: 2\" %>");
        Write(root / "login.plp", "outcome:<%= Request.ReqParam(\"signin\") %>");
        Write(root / "logout.plp", "<% Session.Abandon %>out");
        Write(root / "form.plp", "<%= Response.IsPost %>:<%= Request.ReqParam(\"name\") %>:<%= "
                                 "Response.ReqParam(\"note\") %>");

        ASSERT_TRUE(m_master.PutScriptObject(CLSID_Probe, IID_IProbe, "Probe"));
        ASSERT_TRUE(m_master.PutScriptObject(CLSID_Probe, IID_IProbe, "Again"))
            << "a second registration is kept out";
        m_master.SetConfigRoot(root.string());
        m_master.SetConfigPort(0);
        m_master.GetProperties().SetStringProperty("ConfigAddress", "127.0.0.1");
        m_master.GetProperties().SetLongProperty("ReceiveTimeout", 5);
        m_master.GetProperties().SetLongProperty("HeaderTimeout", 3);
        m_master.SetAuthorizationObj(&m_accounts);
        ASSERT_TRUE(m_master.Start());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_master.GetLocalPort() == 0 && std::chrono::steady_clock::now() < deadline)
            platform::Sleep(5);
        m_port = m_master.GetLocalPort();
        ASSERT_NE(m_port, 0);
    }

    void TearDown() override
    {
        m_master.SetAuthorizationObj(nullptr);
        while (!m_master.Stop()) {
        }
        m_master.ReleaseScriptObjects();
        fs::remove_all(m_top);
    }

    static void Write(const fs::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    Answer Ask(const std::string& request)
    {
        LoopbackClient client(m_port);
        EXPECT_TRUE(client.Connected());
        client.Send(request);
        return Split(client.ReadAll());
    }

    // Signs in with Basic credentials and returns the session cookie's identifier.
    std::string SignIn()
    {
        Answer login = Ask("GET /hello.plp HTTP/1.0\r\nAuthorization: Basic dmlld2VyOnB3\r\n\r\n");
        std::smatch match;
        std::string cookie = Header(login, "Set-Cookie");
        EXPECT_TRUE(std::regex_match(
            cookie, match, std::regex("SessionID=([0-9a-f]{32}); Path=/; HttpOnly; SameSite=Strict")))
            << cookie;
        return match.size() > 1 ? match[1].str() : std::string();
    }
    // The sign-in form sent from the console's own page unless origin says otherwise.
    Answer PostSignIn(const std::string& body, const std::string& origin = "Origin: http://console:1\r\n")
    {
        return Ask(
            "POST /login.plp HTTP/1.0\r\nHost: console:1\r\n" + origin +
            "Accept: text/html\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    // The session identifier an answer's cookie sets, "" when none.
    static std::string SessionOf(const Answer& answer)
    {
        std::smatch match;
        std::string cookie = Header(answer, "Set-Cookie");
        if (std::regex_match(cookie, match,
                             std::regex("SessionID=([0-9a-f]{32}); Path=/; HttpOnly; SameSite=Strict")))
            return match[1];
        return "";
    }
    // The token the console writes into the session's forms.
    std::string TokenOfForms(const std::string& id)
    {
        Answer page = Ask("GET /forms.plp HTTP/1.0\r\nCookie: SessionID=" + id + "\r\n\r\n");
        std::smatch match;
        EXPECT_TRUE(
            std::regex_search(page.body, match,
                              std::regex("<form method=\"post\" action=\"/form.plp\"><input type=\"hidden\" "
                                         "name=\"SessionToken\" value=\"([0-9a-f]{32})\">")))
            << page.body;
        EXPECT_EQ(page.body.find("SessionToken", page.body.find("<FORM method=get")), std::string::npos)
            << "a form sent by GET would put the token in addresses";
        return match.size() > 1 ? match[1].str() : std::string();
    }

    fs::path m_top;
    std::string m_image;
    std::string m_big;
    Accounts m_accounts;
    CHttpConfigMaster m_master;
    int m_port = 0;
};

TEST_F(ConsoleServerTest, StaticFilesAndErrorPages)
{
    Answer image = Ask("GET /logo.gif HTTP/1.0\r\n\r\n");
    EXPECT_EQ(image.status, "HTTP/1.0 200 OK");
    EXPECT_EQ(Header(image, "Content-Type"), "image/gif");
    EXPECT_EQ(Header(image, "Content-Length"), "9");
    EXPECT_EQ(image.body, m_image);

    Answer big = Ask("GET /big.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(Header(big, "Content-Type"), "text/plain");
    EXPECT_EQ(big.body, m_big) << "a file larger than one block arrives whole";

    // Browsers refuse style sheets and SVG images that come as text/html.
    for (const auto& [path, type] :
         {std::pair{"/style.css", "text/css"}, std::pair{"/icon.svg", "image/svg+xml"}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Header(Ask(std::string("GET ") + path + " HTTP/1.0\r\n\r\n"), "Content-Type"), type);
    }

    Answer missing = Ask("GET /skins/none.gif HTTP/1.0\r\n\r\n");
    EXPECT_EQ(missing.status, "HTTP/1.0 404 Not Found") << "a check of a missing address must see it missing";
    EXPECT_EQ(missing.body, "MISSING FILE PAGE");
    EXPECT_EQ(Header(missing, "Content-Type"), "image/gif") << "the type of what was asked for";

    for (const char* bad :
         {"GET /folder/ HTTP/1.0\r\n\r\n", "PUT /x.htm HTTP/1.0\r\n\r\n", "GET /?a=1 HTTP/1.0\r\n\r\n"}) {
        SCOPED_TRACE(bad);
        Answer answer = Ask(bad);
        EXPECT_EQ(answer.status, "HTTP/1.0 400 Bad Request");
        EXPECT_EQ(answer.body, "BAD REQUEST PAGE");
    }
}

TEST_F(ConsoleServerTest, NothingOutsideTheRootIsServed)
{
    for (const char* request :
         {"GET /../secret.txt HTTP/1.0\r\n\r\n", "GET \\..\\secret.txt HTTP/1.0\r\n\r\n",
          "GET /errorpages/../../secret.txt HTTP/1.0\r\n\r\n", "GET /link.txt HTTP/1.0\r\n\r\n",
          // a page reached through a resource that is no page extension
          "GET /./hello.plp HTTP/1.0\r\n\r\n", "GET /errorpages/../who.plp HTTP/1.0\r\n\r\n"}) {
        SCOPED_TRACE(request);
        Answer answer = Ask(request);
        EXPECT_EQ(answer.body, "MISSING FILE PAGE");
        EXPECT_EQ(answer.body.find("SECRET"), std::string::npos);
        EXPECT_EQ(answer.body.find("<%"), std::string::npos);
    }
}

TEST_F(ConsoleServerTest, PagesNeedALoginAndThenTheSessionCookie)
{
    Answer refused = Ask("GET /HELLO.PLP HTTP/1.0\r\n\r\n");
    EXPECT_EQ(refused.status, "HTTP/1.0 401 Unauthorized");
    EXPECT_EQ(Header(refused, "WWW-Authenticate"), "Basic realm=\"Pellion Pro\"");
    EXPECT_EQ(Header(refused, "Set-Cookie"), "SessionID=;Auth=ReqForAuth;");
    EXPECT_EQ(Header(refused, "Content-Length"), "0");
    EXPECT_EQ(refused.body, "");

    // viewer:pw
    Answer login = Ask("GET /hello.plp HTTP/1.0\r\nCookie: SessionID=;Auth=ReqForAuth\r\n"
                       "Authorization: Basic dmlld2VyOnB3\r\n\r\n");
    EXPECT_EQ(login.status, "HTTP/1.0 200 OK");
    EXPECT_EQ(login.body, "<h1>Hello</h1>\nsum 3");
    EXPECT_EQ(Header(login, "Content-Type"), "text/html");
    std::smatch match;
    std::string cookie = Header(login, "Set-Cookie");
    ASSERT_TRUE(std::regex_match(cookie, match,
                                 std::regex("SessionID=([0-9a-f]{32}); Path=/; HttpOnly; SameSite=Strict")))
        << cookie;

    Answer again = Ask("GET /who.plp HTTP/1.0\r\nCookie: SessionID=" + match[1].str() + "\r\n\r\n");
    EXPECT_EQ(again.body, "viewer/1") << "the page runs with the session's user and rights";

    Answer noCookie = Ask("GET /who.plp HTTP/1.0\r\nAuthorization: Basic dmlld2VyOnB3\r\n\r\n");
    EXPECT_EQ(noCookie.body, "viewer/1") << "without a session the credentials of the request count";

    Answer wrong = Ask("GET /hello.plp HTTP/1.0\r\nAuthorization: Basic dmlld2VyOng=\r\n\r\n");
    EXPECT_EQ(wrong.status, "HTTP/1.0 401 Unauthorized");
}

TEST_F(ConsoleServerTest, FailingScriptsAndMissingPages)
{
    const std::string login = "Authorization: Basic dmlld2VyOnB3\r\n";
    Answer failing = Ask("GET /fail.plp HTTP/1.0\r\n" + login + "\r\n");
    EXPECT_EQ(failing.status, "HTTP/1.0 200 OK");
    EXPECT_EQ(failing.body.rfind("before\nScripting Error<br>", 0), 0u) << failing.body;
    EXPECT_NE(failing.body.find("Line:2<br>"), std::string::npos) << failing.body;

    Answer missing = Ask("GET /gone.plp HTTP/1.0\r\n" + login + "\r\n");
    EXPECT_EQ(missing.status, "HTTP/1.0 500 Internal Server Error");
    EXPECT_EQ(missing.body, "PAGE FAILED PAGE");
}

TEST_F(ConsoleServerTest, APageThatThrowsGetsTheErrorPageAndTheConsoleServesOn)
{
    const std::string login = "Authorization: Basic dmlld2VyOnB3\r\n";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Answer thrown = Ask("GET /hello.plp HTTP/1.0\r\nAuthorization: Basic dGhyb3dlcjp4\r\n\r\n");
        EXPECT_EQ(thrown.status, "HTTP/1.0 500 Internal Server Error");
        EXPECT_EQ(thrown.body, "PAGE FAILED PAGE");
        EXPECT_EQ(Ask("GET /hello.plp HTTP/1.0\r\n" + login + "\r\n").body, "<h1>Hello</h1>\nsum 3");
    }
}

TEST_F(ConsoleServerTest, OversizedRequestsAreRefusedAndTheConnectionClosed)
{
    // The declared length alone is enough: nothing of the body is waited for.
    LoopbackClient huge(m_port);
    huge.Send("POST /hello.plp HTTP/1.0\r\nContent-length: 2000000000\r\n\r\n");
    Answer refused = Split(huge.ReadAll(3000));
    EXPECT_EQ(refused.status, "HTTP/1.0 413 Content Too Large");
    EXPECT_EQ(refused.body, "BAD REQUEST PAGE");

    // Headers beyond 16 KiB in total, each line short.
    LoopbackClient many(m_port);
    many.Send("GET /logo.gif HTTP/1.0\r\n");
    bool sent = true;
    for (int i = 0; i < 400 && sent; ++i)
        sent = many.Send("X-" + std::to_string(i) + ": " + std::string(60, 'v') + "\r\n");
    Answer tooMany = Split(many.ReadAll(3000));
    EXPECT_EQ(tooMany.status, "HTTP/1.0 413 Content Too Large");
    EXPECT_FALSE(many.Readable(100) && !many.ReadAll(100).empty()) << "the connection is closed";
}

TEST_F(ConsoleServerTest, HeaderValuesWithLineBreaksAreScriptErrors)
{
    const std::string login = "Authorization: Basic dmlld2VyOnB3\r\n";
    for (const char* page : {"/redirect.plp", "/header.plp"}) {
        SCOPED_TRACE(page);
        Answer answer = Ask(std::string("GET ") + page + " HTTP/1.0\r\n" + login + "\r\n");
        EXPECT_EQ(answer.status, "HTTP/1.0 200 OK");
        EXPECT_NE(answer.body.find("Scripting Error"), std::string::npos) << answer.body;
        EXPECT_EQ(answer.headers.find("evil"), std::string::npos) << answer.headers;
        EXPECT_EQ(answer.headers.find("X-B"), std::string::npos) << answer.headers;
        EXPECT_EQ(Header(answer, "Location"), "");
    }
}

TEST_F(ConsoleServerTest, OnlyTheCookieNamedSessionIdIsTheSession)
{
    Answer login = Ask("GET /session.plp HTTP/1.0\r\nAuthorization: Basic dmlld2VyOnB3\r\n\r\n");
    EXPECT_EQ(login.body, "viewer/1") << "a Basic login's page runs with the session it made";
    std::smatch match;
    std::string cookie = Header(login, "Set-Cookie");
    ASSERT_TRUE(std::regex_search(cookie, match, std::regex("^SessionID=([0-9a-f]{32});"))) << cookie;
    const std::string id = match[1];

    // A look-alike cookie before the real one, and credentials of another user beside it: the
    // page is the session's, and the credentials are not looked at.
    Answer mixed = Ask("GET /session.plp HTTP/1.0\r\nCookie: SessionIDX=1; SessionID=" + id +
                       "\r\nAuthorization: Basic UEFkbWluOnNlY3JldA==\r\n\r\n");
    EXPECT_EQ(mixed.body, "viewer/1");
    Answer lookAlike = Ask("GET /session.plp HTTP/1.0\r\nCookie: XSessionID=" + id + "\r\n\r\n");
    EXPECT_EQ(lookAlike.status, "HTTP/1.0 401 Unauthorized") << "only the exact name counts";
}

TEST_F(ConsoleServerTest, PostedFormFieldsReachThePage)
{
    const std::string id = SignIn();
    const std::string token = TokenOfForms(id);
    const std::string body = "name=J%C3%BCrgen+K&note=a%26b&SessionToken=" + token;
    Answer posted = Ask(
        "POST /form.plp HTTP/1.0\r\nHost: console:1\r\nOrigin: http://console:1\r\nCookie: SessionID=" + id +
        "\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(posted.body, "True:J\xC3\xBCrgen K:a&b");
}

TEST_F(ConsoleServerTest, FormsFromAnotherSiteAreRefused)
{
    const std::string id = SignIn();
    const std::string token = TokenOfForms(id);
    struct Row
    {
        const char* name;
        std::string origin;
        std::string token;
        bool accepted;
    };
    const Row rows[] = {
        {"own origin and token", "Origin: http://console:1\r\n", token, true},
        {"own page as referer", "Referer: https://console:1/forms.plp\r\n", token, true},
        {"another site", "Origin: http://evil.example\r\n", token, false},
        {"a host that only starts alike", "Origin: http://console:1.evil.example\r\n", token, false},
        {"sandboxed frame", "Origin: null\r\n", token, false},
        {"neither origin nor referer", "", token, false},
        {"no token", "Origin: http://console:1\r\n", "", false},
        {"wrong token", "Origin: http://console:1\r\n", std::string(32, '0'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string body = "name=x&SessionToken=" + row.token;
        Answer answer =
            Ask("POST /form.plp HTTP/1.0\r\nHost: console:1\r\n" + row.origin + "Cookie: SessionID=" + id +
                "\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        if (row.accepted) {
            EXPECT_EQ(answer.body, "True:x:");
        } else {
            EXPECT_EQ(answer.status, "HTTP/1.0 403 Forbidden");
            EXPECT_EQ(answer.body, "BAD REQUEST PAGE");
        }
    }
}

TEST_F(ConsoleServerTest, RequestsArrivingInPiecesAndIncompleteOnes)
{
    LoopbackClient client(m_port);
    const std::string request = "GET /logo.gif HTTP/1.0\r\nUser-Agent: piecewise\r\n\r\n";
    for (char c : request) {
        client.Send(std::string(1, c));
        platform::Sleep(1);
    }
    EXPECT_EQ(Split(client.ReadAll()).body, m_image);

    // A request that never completes gets the bad-request page after the receive time-out.
    LoopbackClient slow(m_port);
    slow.Send("GET /logo.gif HTTP/1.0\r\n");
    EXPECT_EQ(Split(slow.ReadAll()).body, "BAD REQUEST PAGE");

    // So does one whose line can never fit.
    EXPECT_EQ(Ask("GET /" + std::string(5000, 'a') + ".gif HTTP/1.0\r\n\r\n").body, "BAD REQUEST PAGE");
}

TEST_F(ConsoleServerTest, BrowsersWithoutASessionAreSentToTheSignInFormToolsGetTheBasicChallenge)
{
    const std::string id = SignIn();
    struct Row
    {
        const char* name;
        std::string request;
        int status;
        std::string location;
    };
    const Row rows[] = {
        {"browser opening a page",
         "GET /who.plp?g=a%20b&x=1 HTTP/1.1\r\nAccept: text/html,application/xhtml+xml,*/*;q=0.8\r\n", 303,
         "/login.plp?next=/who.plp%3Fg%3Da%2520b%26x%3D1"},
        {"browser script fetching a page",
         "GET /hello.plp HTTP/1.1\r\nAccept: */*\r\nsec-fetch-mode: cors\r\n", 303,
         "/login.plp?next=/hello.plp"},
        {"browser posting after its session lapsed",
         "POST /form.plp HTTP/1.1\r\nAccept: text/html\r\nCookie: SessionID=" + std::string(32, 'a') +
             "\r\nContent-length: 3\r\n\r\na=1",
         303, "/login.plp?next=/form.plp"},
        {"tool", "GET /hello.plp HTTP/1.1\r\nAccept: */*\r\nUser-Agent: curl/7.88.1\r\n", 401, ""},
        {"tool sending no Accept", "GET /hello.plp HTTP/1.0\r\n", 401, ""},
        {"tool with a wrong password", "GET /hello.plp HTTP/1.0\r\nAuthorization: Basic dmlld2VyOng=\r\n",
         401, ""},
        {"tool with its password", "GET /who.plp HTTP/1.0\r\nAuthorization: Basic dmlld2VyOnB3\r\n", 200, ""},
        {"browser sending a password anyway",
         "GET /who.plp HTTP/1.0\r\nAccept: text/html\r\nAuthorization: Basic dmlld2VyOnB3\r\n", 200, ""},
        {"browser with its session",
         "GET /who.plp HTTP/1.0\r\nAccept: text/html\r\nCookie: SessionID=" + id + "\r\n", 200, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Answer answer = Ask(row.request + (row.request.find("\r\n\r\n") == std::string::npos ? "\r\n" : ""));
        EXPECT_EQ(answer.status.substr(0, 12), "HTTP/1.0 " + std::to_string(row.status)) << answer.status;
        EXPECT_EQ(Header(answer, "Location"), row.status == 401 ? "/hello.plp" : row.location);
        EXPECT_EQ(Header(answer, "WWW-Authenticate").empty(), row.status != 401)
            << "only clients that are not browsers are challenged";
        if (row.status == 200) {
            EXPECT_EQ(answer.body, "viewer/1");
        }
        if (row.request.find("Cookie: SessionID=aaaa") != std::string::npos) {
            EXPECT_EQ(Header(answer, "Set-Cookie"),
                      "SessionID=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0")
                << "the browser forgets a cookie that names no session";
        }
    }
}

TEST_F(ConsoleServerTest, TheSignInFormSignsInAndGoesOnOnlyToPagesOfThisConsole)
{
    Answer form = Ask("GET /login.plp?signin=failed HTTP/1.0\r\nAccept: text/html\r\n\r\n");
    EXPECT_EQ(form.status, "HTTP/1.0 200 OK") << "the form needs no session";
    EXPECT_EQ(form.body, "outcome:") << "only the console says how a sign-in went";

    Answer wrong = PostSignIn("user=viewer&password=nope&next=%2Fwho.plp");
    EXPECT_EQ(wrong.status, "HTTP/1.0 200 OK");
    EXPECT_EQ(wrong.body, "outcome:failed");
    EXPECT_EQ(Header(wrong, "Set-Cookie"), "");
    EXPECT_EQ(PostSignIn("user=&password=").body, "outcome:failed");

    // Another site must not sign a browser in to an account of its choosing.
    for (const char* origin : {"Origin: http://evil.example\r\n", "Origin: null\r\n", ""}) {
        SCOPED_TRACE(origin);
        Answer refused = PostSignIn("user=viewer&password=pw", origin);
        EXPECT_EQ(refused.status, "HTTP/1.0 403 Forbidden");
        EXPECT_EQ(Header(refused, "Set-Cookie"), "");
    }

    struct Row
    {
        const char* next; // as the form sends it
        const char* location;
    };
    const Row rows[] = {
        {"%2Fwho.plp%3Fg%3Da%2520b", "/who.plp?g=a%20b"},
        {"", "/index.plp"},
        {"%2F%2Fevil.example%2F", "/index.plp"},
        {"%2F%5Cevil.example", "/index.plp"},
        {"%2F%09%2Fevil.example", "/index.plp"},
        {"%2Fwho.plp%0D%0ASet-Cookie%3A+x%3D1", "/index.plp"},
        {"https%3A%2F%2Fevil.example%2F", "/index.plp"},
        {"evil.example", "/index.plp"},
        {"javascript%3Aalert(1)", "/index.plp"},
        {"%2Flogin.plp%3Fnext%3D%2F%2Fevil.example", "/index.plp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.next);
        Answer signedIn = PostSignIn(std::string("user=viewer&password=pw&next=") + row.next);
        EXPECT_EQ(signedIn.status, "HTTP/1.0 303 See Other");
        EXPECT_EQ(Header(signedIn, "Location"), row.location);
        EXPECT_EQ(signedIn.body, "");
        const std::string id = SessionOf(signedIn);
        ASSERT_FALSE(id.empty()) << Header(signedIn, "Set-Cookie");
        EXPECT_EQ(Ask("GET /who.plp HTTP/1.0\r\nCookie: SessionID=" + id + "\r\n\r\n").body, "viewer/1");
    }
}

TEST_F(ConsoleServerTest, SignInFormFailuresAreThrottledAndReported)
{
    // Failures until one is answered with a lock that still has at least a second to run.
    Answer locked;
    for (int attempt = 0; attempt < 20; ++attempt) {
        locked = PostSignIn("user=viewer&password=guess" + std::to_string(attempt));
        if (locked.status == "HTTP/1.0 429 Too Many Requests" &&
            std::atoi(Header(locked, "Retry-After").c_str()) >= 2)
            break;
        if (locked.status.find("429") != std::string::npos)
            platform::Sleep(1100);
    }
    ASSERT_EQ(locked.status, "HTTP/1.0 429 Too Many Requests");
    EXPECT_EQ(locked.body, "outcome:locked");
    EXPECT_EQ(Header(locked, "Set-Cookie"), "");

    Answer right = PostSignIn("user=viewer&password=pw");
    EXPECT_EQ(right.status, "HTTP/1.0 429 Too Many Requests") << "the right password waits for the lock too";
    EXPECT_EQ(Header(right, "Set-Cookie"), "");

    const std::vector<std::string> reports = m_accounts.Reports();
    ASSERT_GE(reports.size(), 6u);
    EXPECT_EQ(reports.front(), "viewer@127.0.0.1");
    EXPECT_EQ(reports[4], "viewer@127.0.0.1 locked") << "the fifth failure locks";

    platform::Sleep(1000 * (std::atoi(Header(right, "Retry-After").c_str()) + 1));
    EXPECT_EQ(PostSignIn("user=viewer&password=pw").status, "HTTP/1.0 303 See Other")
        << "accepted once the lock ends";
}

TEST_F(ConsoleServerTest, AfterSigningOutAnotherAccountSignsInInTheSameBrowser)
{
    const std::string viewer = SessionOf(PostSignIn("user=viewer&password=pw"));
    ASSERT_FALSE(viewer.empty());
    const std::string token = TokenOfForms(viewer);
    const std::string body = "action=signout&SessionToken=" + token;
    Answer out =
        Ask("POST /logout.plp HTTP/1.0\r\nHost: console:1\r\nOrigin: http://console:1\r\nCookie: SessionID=" +
            viewer + "\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(out.body, "out");

    Answer after =
        Ask("GET /who.plp HTTP/1.0\r\nAccept: text/html\r\nCookie: SessionID=" + viewer + "\r\n\r\n");
    EXPECT_EQ(after.status, "HTTP/1.0 303 See Other") << "the ended session is refused";
    EXPECT_EQ(Header(after, "Location"), "/login.plp?next=/who.plp");

    const std::string admin = SessionOf(PostSignIn("user=admin&password=pw2"));
    ASSERT_FALSE(admin.empty());
    EXPECT_NE(admin, viewer);
    EXPECT_EQ(Ask("GET /who.plp HTTP/1.0\r\nCookie: SessionID=" + admin + "\r\n\r\n").body, "admin/2");
}

} // namespace
