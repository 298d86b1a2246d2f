#include "HttpConfigObject.h"
#include "SESession.h"
#include "VBScriptResponse.h"
#include "VBScriptSite.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using automation::ComPtr;

// Runs pages the way a worker does, without the server around them.
class ScriptSiteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/site-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { fs::remove_all(m_root); }

    // The page's output, or "FAILED: <reason>" when it could not run.
    std::string RunPage(const std::string& page,
                        const std::string& request = "GET /page.plp HTTP/1.0\r\n\r\n",
                        CSESession* session = nullptr)
    {
        std::ofstream(m_root / "page.plp", std::ios::binary) << page;
        std::vector<char> buffer(request.begin(), request.end());
        buffer.resize(request.size() + 3);
        int length = static_cast<int>(request.size());
        EXPECT_EQ(m_request.FillRequest(buffer.data(), length), 1);

        auto site = ComPtr<CVBScriptSite>::Attach(new CVBScriptSite());
        auto response = ComPtr<CVBScriptResponse>::Attach(new CVBScriptResponse(m_request));
        site->put_Response(response.Get());
        if (session)
            site->put_Session(session);
        site->put_RootDir(m_root.string());
        site->put_ScriptFile("/page.plp");
        site->put_SkinDir("/skins/default/");
        automation::HRESULT hr = site->RunScript();
        std::string output = site->ApplyOutputReplacements(m_request.GetResponseBody());
        site->Close();
        return automation::FAILED(hr) ? "FAILED: " + site->GetLastErrorText() : output;
    }

    fs::path m_root;
    CHttpConfigObject m_request;
};

TEST_F(ScriptSiteTest, RequestAndResponseAreOneObject)
{
    std::string viaResponse = RunPage("<% Response.Write \"a=\" & Response.ReqParam(\"a\") %>\n",
                                      "GET /page.plp?a=1 HTTP/1.0\r\n\r\n");
    m_request.Reset();
    std::string viaRequest = RunPage("<% Request.Write \"a=\" & Request.ReqParam(\"a\") %>\n",
                                     "GET /page.plp?a=1 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(viaResponse, "a=1");
    EXPECT_EQ(viaRequest, viaResponse);
}

TEST_F(ScriptSiteTest, PageOutputJoinsLiteralsExpressionsAndMacros)
{
    // An expression alone on its line writes no line end.
    std::string output = RunPage("<!-- #define WHO = \"World\" -->\n<b>Hello WHO</b>\n<% For i = 1 To 3 %>\n"
                                 "<%= i %>\n<% Next %>\n<ieonly>x</ieonly>\n");
    EXPECT_EQ(output, "<b>Hello \"World\"</b>\n123x\n");
}

TEST_F(ScriptSiteTest, ResponseMembers)
{
    std::string post = "POST /page.plp HTTP/1.0\r\nContent-Length: 3\r\nX-Test: yes\r\n\r\nb=2\r\n";
    EXPECT_EQ(
        RunPage(
            "<%= Response.IsPost %>|<%= Response.ReqHeader(\"X-Test\") %>|<%= Response.ReqParam(\"b\") %>",
            post),
        "True|yes|2");
    m_request.Reset();
    EXPECT_EQ(RunPage("<%= Response.IsPost %>", "GET /page.plp?b=2 HTTP/1.0\r\n\r\n"), "False");

    m_request.Reset();
    RunPage("before<% Response.RspHeader(\"X-Page\") = \"set\" : Response.Redirect \"/next.plp\" %>");
    EXPECT_EQ(m_request.GetResponseCode(), 302);
    EXPECT_EQ(m_request.GetRspHeader("Location"), "/next.plp");
    EXPECT_EQ(m_request.GetRspHeader("X-Page"), "set");
    EXPECT_EQ(m_request.GetResponseBody(), "");
    EXPECT_EQ(m_request.GetResponseHeaders().rfind("HTTP/1.0 302 Found\r\n", 0), 0u);
}

TEST_F(ScriptSiteTest, ScriptErrorsAreReportedInsideThePage)
{
    std::string output = RunPage("first\n<% x = 1 / 0 %>\nnever\n");
    EXPECT_EQ(output.rfind("first\nScripting Error<br>\r\nSource:'", 0), 0u) << output;
    EXPECT_NE(output.find("'<br>\r\nFile:'/page.plp'<br>\r\nLine:2<br>\r\nError:11  'Division by zero'\r\n"),
              std::string::npos)
        << output;

    m_request.Reset();
    std::string syntax = RunPage("<% If Then %>\n");
    EXPECT_EQ(syntax.rfind("Scripting Error<br>", 0), 0u) << syntax;
    EXPECT_NE(syntax.find("Line:1<br>"), std::string::npos) << syntax;
}

TEST_F(ScriptSiteTest, PagesCannotChangeTheSiteOrReachWhatIsNotThere)
{
    struct Case
    {
        const char* page;
        const char* expected;
    };
    const Case cases[] = {
        {"<% ScriptFile = \"/other.plp\" %>", "You may not set Property 'ScriptFile' from within a script"},
        {"<% RootDir = \"/\" %>", "You may not set Property 'RootDir' from within a script"},
        {"<% IsIE = True %>", "You may not set Property 'IsIE' from within a script"},
        {"<% RunScript %>", "You may not call method 'RunScript' from within a script"},
        {"<% Close %>", "You may not call method 'Close' from within a script"},
        // The fixed names only read.
        {"<% Set Response = Nothing %>", "Error:"},
        // Names compare with letter case: "response" is the write-only site member.
        {"<% response.Write \"x\" %>", "Error:"},
        // No session is given to this page.
        {"<% Set s = Session %>", "Error:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        m_request.Reset();
        std::string output = RunPage(c.page);
        EXPECT_EQ(output.rfind("Scripting Error<br>", 0), 0u) << output;
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    }
    m_request.Reset();
    EXPECT_EQ(RunPage("<%= Version %>"), "Tavo VBScript Engine v1.0");
}

TEST_F(ScriptSiteTest, PagesReadButCannotChangeTheirSessionsUserAndRights)
{
    auto session = ComPtr<CSESession>::Attach(new CSESession());
    session->SetUserName("viewer");
    session->SetRights(1);
    const std::string get = "GET /page.plp HTTP/1.0\r\n\r\n";
    EXPECT_EQ(RunPage("<%= Session.UserName %>|<%= Session.Rights %>", get, session.Get()), "viewer|1");

    for (const char* page : {"<% Session.Rights = 2 %>", "<% Session.UserName = \"PAdmin\" %>"}) {
        SCOPED_TRACE(page);
        m_request.Reset();
        std::string output = RunPage(page, get, session.Get());
        EXPECT_EQ(output.rfind("Scripting Error<br>", 0), 0u) << output;
    }
    EXPECT_EQ(session->GetRights(), 1);
    EXPECT_EQ(session->GetUserName(), "viewer");
}

TEST_F(ScriptSiteTest, MissingPageFailsTheRun)
{
    auto site = ComPtr<CVBScriptSite>::Attach(new CVBScriptSite());
    site->put_RootDir(m_root.string());
    site->put_ScriptFile("/nothing.plp");
    EXPECT_TRUE(automation::FAILED(site->RunScript()));
    EXPECT_EQ(site->GetLastErrorText(), "Failed to retrieve the requested page (/nothing.plp)");
    site->Close();

    EXPECT_EQ(RunPage(""), "") << "an empty page runs and writes nothing";
}

} // namespace
