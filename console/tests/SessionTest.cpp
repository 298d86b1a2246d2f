#include "HttpConfigObject.h"
#include "SessionTable.h"
#include "platform/Clock.h"

#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Accepts "PAdmin" with "secret" (full access) and "reader" with an empty password (read only).
class FakeAuthorization : public IAuthorizationObj
{
public:
    int AuthorizeUser(const std::string& userName, const std::string& password, int32_t& rights) override
    {
        calls.push_back(userName + "|" + password + "|" + std::to_string(rights));
        if (userName == "PAdmin" && password == "secret") {
            rights = 2;
            return 1;
        }
        if (userName == "reader" && password.empty()) {
            rights = 1;
            return 1;
        }
        return 0;
    }
    // PAdmin's account as the host sees it now; the reader's never changes.
    std::string GetUserStamp(const std::string& userName) override
    {
        return userName == "PAdmin" ? adminStamp : "r";
    }
    int CheckUser(const std::string& userName, const std::string& stamp, int32_t& rights) override
    {
        if (userName != "PAdmin")
            return 1;
        if (!adminExists || !adminEnabled || stamp != adminStamp)
            return 0;
        rights = adminRights;
        return 1;
    }
    void ReportLoginFailure(const std::string& userName, const std::string& address, int lockSeconds) override
    {
        events.push_back(userName + "|" + address + "|" + std::to_string(lockSeconds));
    }
    std::vector<std::string> calls;
    std::vector<std::string> events;
    bool adminExists = true;
    bool adminEnabled = true;
    int32_t adminRights = 2;
    std::string adminStamp = "first";
};

class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_clock.Set(platform::TimePoint(std::chrono::seconds(1'700'000'000)));
        platform::SetClock(&m_clock);
        m_sessions.SetAuthorizationObj(&m_authorization);
    }
    void TearDown() override
    {
        m_sessions.Clear();
        platform::SetClock(nullptr);
    }

    // A page request with the given extra header lines, checked as the worker does.
    int Check(CHttpConfigObject& request, const std::string& headers)
    {
        std::string text = "GET /index.plp HTTP/1.0\r\n" + headers + "\r\n";
        std::vector<char> buffer(text.begin(), text.end());
        buffer.resize(text.size() + 3);
        int length = static_cast<int>(text.size());
        EXPECT_EQ(request.FillRequest(buffer.data(), length), 1);
        return request.Authenticate();
    }

    // Logs in with Basic credentials and returns the new session identifier.
    std::string Login(const std::string& cookieLine = "")
    {
        CHttpConfigObject request(&m_sessions);
        EXPECT_EQ(Check(request, cookieLine + "Authorization: Basic UEFkbWluOnNlY3JldA==\r\n"), 1);
        std::smatch match;
        std::string setCookie = request.GetRspHeader("Set-Cookie");
        EXPECT_TRUE(std::regex_match(
            setCookie, match, std::regex("SessionID=([0-9a-f]{32}); Path=/; HttpOnly; SameSite=Strict")))
            << setCookie;
        return match.size() > 1 ? match[1].str() : std::string();
    }

    platform::ManualClock m_clock;
    FakeAuthorization m_authorization;
    SessionTable m_sessions;
};

TEST_F(SessionTest, RequestWithoutCredentialsGets401)
{
    CHttpConfigObject request(&m_sessions);
    request.WriteResponse("partial");
    EXPECT_EQ(Check(request, ""), 0);
    EXPECT_EQ(request.GetResponseCode(), 401);
    EXPECT_EQ(request.GetRspHeader("WWW-Authenticate"), "Basic realm=\"Pellion Pro\"");
    EXPECT_EQ(request.GetRspHeader("Set-Cookie"), "SessionID=;Auth=ReqForAuth;");
    EXPECT_EQ(request.GetRspHeader("Location"), "/index.plp");
    EXPECT_EQ(request.GetResponseBody(), "");
    EXPECT_TRUE(m_authorization.calls.empty());
}

TEST_F(SessionTest, RefusedCredentials)
{
    const char* cases[] = {
        "Authorization: Basic UEFkbWluOndyb25n\r\n",      // PAdmin:wrong
        "Authorization: Digest UEFkbWluOnNlY3JldA==\r\n", // not Basic
        "Authorization: Basic cEFkbWluOnNlY3JldA==\r\n",  // pAdmin:secret, names are case-sensitive
        // a session the table does not know decides alone, even with good credentials
        "Cookie: SessionID=0123456789abcdef0123456789abcdef\r\nAuthorization: Basic UEFkbWluOnNlY3JldA==\r\n",
    };
    for (const char* headers : cases) {
        SCOPED_TRACE(headers);
        CHttpConfigObject request(&m_sessions);
        EXPECT_EQ(Check(request, headers), 0);
        EXPECT_EQ(request.GetResponseCode(), 401);
    }
}

TEST_F(SessionTest, BasicLoginCreatesSessionThatTheCookieThenCarries)
{
    // The browser's second attempt after a 401 sends the emptied cookie with its credentials.
    std::string id = Login("Cookie: SessionID=;Auth=ReqForAuth\r\n");
    ASSERT_EQ(m_authorization.calls, std::vector<std::string>{"PAdmin|secret|0"});
    CSESession* stored = nullptr;
    ASSERT_EQ(m_sessions.GetSession(id, stored), 1);
    EXPECT_EQ(stored->GetUserName(), "PAdmin");
    EXPECT_EQ(stored->GetRights(), 2);

    CHttpConfigObject later(&m_sessions);
    EXPECT_EQ(Check(later, "Cookie: Theme=blue; SessionID=" + id + "; Other=1\r\n"), 1);
    EXPECT_EQ(later.GetRspHeader("Set-Cookie"), "");
    EXPECT_EQ(m_authorization.calls.size(), 1u) << "a session cookie needs no credential check";
    automation::ComPtr<CSESession> session =
        automation::ComPtr<CSESession>::Attach(m_sessions.FindSessionOfPage(later));
    ASSERT_TRUE(session);
    EXPECT_EQ(session.Get(), stored);
}

TEST_F(SessionTest, PageOfTheLoginRequestGetsTheNewSession)
{
    CHttpConfigObject withCookie(&m_sessions);
    ASSERT_EQ(Check(withCookie, "Cookie: SessionID=;\r\nAuthorization: Basic UEFkbWluOnNlY3JldA==\r\n"), 1);
    auto session = automation::ComPtr<CSESession>::Attach(m_sessions.FindSessionOfPage(withCookie));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->GetUserName(), "PAdmin");

    // Without any cookie the page runs with the session this very login made: a page's user comes
    // only from what the console verified.
    CHttpConfigObject noCookie(&m_sessions);
    ASSERT_EQ(Check(noCookie, "Authorization: Basic cmVhZGVy\r\n"), 1); // "reader", no ":"
    EXPECT_EQ(m_authorization.calls.back(), "reader||0");
    EXPECT_NE(noCookie.GetRspHeader("Set-Cookie"), "");
    auto own = automation::ComPtr<CSESession>::Attach(m_sessions.FindSessionOfPage(noCookie));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->GetUserName(), "reader");
    EXPECT_EQ(noCookie.GetCheckedUser(), "reader");
    EXPECT_EQ(noCookie.GetCheckedRights(), 1);
}

TEST_F(SessionTest, SessionsLapseTwentyMinutesAfterTheirLastPage)
{
    std::string id = Login();
    std::string other = Login();

    m_clock.Advance(19min);
    CHttpConfigObject page(&m_sessions);
    ASSERT_EQ(Check(page, "Cookie: SessionID=" + id + "\r\n"), 1);
    automation::ComPtr<CSESession>::Attach(m_sessions.FindSessionOfPage(page)); // refreshed by the page

    m_clock.Advance(19min); // 38 minutes: the refreshed session lives, the other lapsed at 20
    CHttpConfigObject again(&m_sessions);
    EXPECT_EQ(Check(again, "Cookie: SessionID=" + id + "\r\n"), 1);
    CSESession* lapsed = nullptr;
    EXPECT_EQ(m_sessions.GetSession(other, lapsed), 0) << "removed by another browser's request";

    m_clock.Advance(21min);
    CHttpConfigObject late(&m_sessions);
    EXPECT_EQ(Check(late, "Cookie: SessionID=" + id + "\r\nAuthorization: Basic UEFkbWluOnNlY3JldA==\r\n"),
              0);
    // The 401 emptied the cookie; the browser's next attempt logs in again.
    EXPECT_FALSE(Login("Cookie: SessionID=;Auth=ReqForAuth\r\n").empty());
}

TEST_F(SessionTest, AnAbandonedSessionIsRefusedEvenAfterAPageRefreshedIt)
{
    std::string id = Login();
    CHttpConfigObject signOut(&m_sessions);
    ASSERT_EQ(Check(signOut, "Cookie: SessionID=" + id + "\r\n"), 1);
    auto session = automation::ComPtr<CSESession>::Attach(m_sessions.FindSessionOfPage(signOut));
    ASSERT_TRUE(session);
    session->Abandon();

    // A page of the same browser that was already under way refreshes it afterwards.
    automation::ComPtr<CSESession>::Attach(m_sessions.FindSessionOfPage(signOut));

    CHttpConfigObject next(&m_sessions);
    EXPECT_EQ(Check(next, "Cookie: SessionID=" + id + "\r\nAuthorization: Basic UEFkbWluOnNlY3JldA==\r\n"),
              0);
    CSESession* gone = nullptr;
    EXPECT_EQ(m_sessions.GetSession(id, gone), 0);
    // Signing in again gives a new session.
    EXPECT_NE(Login("Cookie: SessionID=;Auth=ReqForAuth\r\n"), id);
}

struct AccountChange
{
    const char* name;
    void (*apply)(FakeAuthorization&);
    int accepted;
    int32_t rights;
};

TEST_F(SessionTest, SessionsFollowTheirAccount)
{
    const AccountChange cases[] = {
        {"unchanged", [](FakeAuthorization&) {}, 1, 2},
        {"demoted", [](FakeAuthorization& a) { a.adminRights = 1; }, 1, 1},
        {"disabled", [](FakeAuthorization& a) { a.adminEnabled = false; }, 0, 0},
        {"given a new password", [](FakeAuthorization& a) { a.adminStamp = "second"; }, 0, 0},
        {"removed", [](FakeAuthorization& a) { a.adminExists = false; }, 0, 0},
    };
    for (const AccountChange& row : cases) {
        SCOPED_TRACE(row.name);
        m_authorization = FakeAuthorization();
        std::string id = Login();
        row.apply(m_authorization);
        CHttpConfigObject page(&m_sessions);
        ASSERT_EQ(Check(page, "Cookie: SessionID=" + id + "\r\n"), row.accepted);
        CSESession* stored = nullptr;
        EXPECT_EQ(m_sessions.GetSession(id, stored), row.accepted) << "a refused session is gone for good";
        if (row.accepted) {
            auto session = automation::ComPtr<CSESession>::Attach(m_sessions.FindSessionOfPage(page));
            ASSERT_TRUE(session);
            EXPECT_EQ(session->GetRights(), row.rights);
        }
    }
}

TEST_F(SessionTest, RepeatedFailuresLockTheAddressAndTheAccount)
{
    auto attempt = [this](const std::string& address, const std::string& credentials) {
        CHttpConfigObject request(&m_sessions);
        request.SetClientAddress(address);
        Check(request, "Authorization: Basic " + credentials + "\r\n");
        return std::pair{request.GetResponseCode(), request.GetRspHeader("Retry-After")};
    };
    const std::string wrong = "UEFkbWluOng="; // PAdmin:x
    const std::string right = "UEFkbWluOnNlY3JldA==";
    for (int i = 1; i <= LoginThrottle::kFreeFailures; ++i)
        EXPECT_EQ(attempt("10.0.0.1", wrong).first, 401) << i;
    ASSERT_EQ(m_authorization.events.size(), 5u);
    EXPECT_EQ(m_authorization.events[0], "PAdmin|10.0.0.1|0");
    EXPECT_EQ(m_authorization.events[4], "PAdmin|10.0.0.1|1") << "the fifth failure locks";

    const size_t checks = m_authorization.calls.size();
    EXPECT_EQ(attempt("10.0.0.1", right), (std::pair<int, std::string>{429, "1"}));
    EXPECT_EQ(attempt("10.0.0.2", right).first, 429) << "the account is locked from every address";
    EXPECT_EQ(m_authorization.calls.size(), checks) << "a locked attempt's password is not looked at";

    m_clock.Advance(2s);
    EXPECT_EQ(attempt("10.0.0.1", right).first, 200) << "the right password once the lock has ended";

    // The lock doubles with every further failure, up to its limit.
    LoginThrottle throttle;
    std::time_t now = 1000;
    std::vector<int> locks;
    for (int i = 0; i < 11; ++i)
        locks.push_back(throttle.Failed("a", "u" + std::to_string(i), now));
    EXPECT_EQ(locks, (std::vector<int>{0, 0, 0, 0, 1, 2, 4, 8, 16, 30, 30})) << "per address";
    EXPECT_EQ(throttle.RetryAfter("a", "other", now + 10), 20);
    EXPECT_EQ(throttle.RetryAfter("b", "other", now + 10), 0);
}

TEST_F(SessionTest, WithoutAuthorizationObjectEveryPageIsRefused)
{
    m_sessions.SetAuthorizationObj(nullptr);
    CHttpConfigObject request(&m_sessions);
    EXPECT_EQ(Check(request, "Authorization: Basic UEFkbWluOnNlY3JldA==\r\n"), 0);
    CHttpConfigObject detached;
    EXPECT_EQ(Check(detached, "Authorization: Basic UEFkbWluOnNlY3JldA==\r\n"), 0);
}

} // namespace
