// The console pages' own VBScript (the includes under include/ and every page) run by the console's
// script host on the real engine, without a service: syntax of every page, and the helpers that
// escape, encode, check forms and read viewer answers.

#include "HttpConfigObject.h"
#include "VBScriptResponse.h"
#include "VBScriptSite.h"

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using automation::ComPtr;

// Prefix of every test page: the four includes in this order, so each body can call the helpers
// they define.
const char* const kIncludes = "<!-- #include file=\"include/common.inc\" -->\n"
                              "<!-- #include file=\"include/viewer.inc\" -->\n"
                              "<!-- #include file=\"include/chart.inc\" -->\n"
                              "<!-- #include file=\"include/plugins.inc\" -->\n";

// Encodes every byte that is not an ASCII letter or digit as %XX with upper-case hex, including
// '-', '.', '_' and '~'. "a b" becomes "a%20b", and a multi-byte UTF-8 character is encoded byte
// by byte, so "é" becomes "%C3%A9".
std::string PercentEncode(const std::string& text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    // Taking each byte as unsigned char keeps values above 127 valid for std::isalnum and for the
    // shifts below; in the default C locale such bytes are not alphanumeric.
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Each test gets its own temporary web root, filled in SetUp and removed in TearDown, so pages one
// test writes are never seen by another.
class PageScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the created
        // directory's path.
        char pattern[] = "/tmp/webroot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // A copy: pages must lie inside the root, and the root must not reach them through links.
        for (const char* part : {"include", "skins"})
            fs::copy(fs::path(PELLION_WEBROOT) / part, m_root / part, fs::copy_options::recursive);
        // Only .plp files at the top of the webroot source are copied; include and skins were
        // already copied whole above.
        for (const auto& entry : fs::directory_iterator(PELLION_WEBROOT)) {
            if (entry.path().extension() == ".plp")
                fs::copy(entry.path(), m_root / entry.path().filename());
        }
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Runs the page file at path (under the root) for the request; its whole output.
    std::string RunFile(const std::string& path, const std::string& request)
    {
        // Parses the raw request, then runs the script host on path with a new site and response.
        // It returns the page output after ApplyOutputReplacements, or, when RunScript failed,
        // "FAILED: " plus the host's last error text, which the tests search for.
        CHttpConfigObject http;
        std::vector<char> buffer(request.begin(), request.end());
        // The buffer gets three zero bytes past the request, while length still counts only the
        // request itself.
        buffer.resize(request.size() + 3);
        int length = static_cast<int>(request.size());
        // FillRequest must return 1 for the request to count as parsed. The run continues either
        // way, so the page output still shows what happened.
        EXPECT_EQ(http.FillRequest(buffer.data(), length), 1) << request;

        auto site = ComPtr<CVBScriptSite>::Attach(new CVBScriptSite());
        auto response = ComPtr<CVBScriptResponse>::Attach(new CVBScriptResponse(http));
        site->put_Response(response.Get());
        site->put_RootDir(m_root.string());
        site->put_ScriptFile(path);
        site->put_SkinDir("/skins/default/");
        automation::HRESULT hr = site->RunScript();
        std::string output = site->ApplyOutputReplacements(http.GetResponseBody());
        site->Close();
        return automation::FAILED(hr) ? "FAILED: " + site->GetLastErrorText() : output;
    }

    // Runs a page made of the includes and body; what it wrote after the includes.
    std::string RunPage(const std::string& body,
                        const std::string& request = "GET /test.plp HTTP/1.0\r\n\r\n")
    {
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before RunFile reads it.
        std::ofstream(m_root / "test.plp", std::ios::binary) << kIncludes << body;
        std::string output = RunFile("/test.plp", request);
        // The output holds this marker after the last include, and everything after it is the
        // body's own output. If the marker is absent, as in a "FAILED:" answer, the whole output
        // is returned so assertions show it.
        const std::string lastInclude = "<!-- End of include: include/plugins.inc -->\n";
        size_t at = output.rfind(lastInclude);
        return at == std::string::npos ? output : output.substr(at + lastInclude.size());
    }

    // The text between "[" and "]" that the page wrote for one expression.
    std::string Eval(const std::string& expression,
                     const std::string& request = "GET /test.plp HTTP/1.0\r\n\r\n")
    {
        // The first '[' and the last ']' frame the value, so a value containing brackets survives:
        // "[a]b]" gives "a]b".
        std::string output = RunPage("[<%= " + expression + " %>]", request);
        size_t open = output.find('[');
        size_t close = output.rfind(']');
        // Without a frame the whole output is returned behind a prefix, so the failing comparison
        // shows what the page wrote.
        if (open == std::string::npos || close == std::string::npos || close < open)
            return "NO RESULT: " + output;
        return output.substr(open + 1, close - open - 1);
    }

    fs::path m_root;
};

// Every .plp file copied into the root is requested by its own name and must produce none of the
// three failure texts. The page count makes the test fail when no page was found at all.
TEST_F(PageScriptTest, EveryPageTranslatesAndCompiles)
{
    // Without a service the pages stop at the first scripting object they use; a syntax error
    // anywhere in a page or its includes stops them before anything runs.
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(m_root)) {
        if (entry.path().extension() != ".plp")
            continue;
        ++pages;
        const std::string name = "/" + entry.path().filename().string();
        SCOPED_TRACE(name);
        std::string output = RunFile(name, "GET " + name + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(output.find("FAILED:"), std::string::npos) << output;
        EXPECT_EQ(output.find("compilation error"), std::string::npos) << output;
        EXPECT_EQ(output.find("Could Not find"), std::string::npos) << output;
    }
    EXPECT_GT(pages, 0);
}

TEST_F(PageScriptTest, EscapesAndChecksFormText)
{
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    // IsWholeNumber accepts surrounding spaces and negatives inside the range. It refuses 0 below
    // a minimum of 1, fractions, exponents, empty text and a value beyond the 32-bit range.
    // DurationText drops seconds once a minute is reached: 61 gives "1 min", 3720 gives "1 h 2
    // min", and 90000 (25 hours) gives "1 d 1 h". NormalizedMac upper-cases the digits and trims
    // spaces; a bad digit, mixed separators, a lost separator or a wrong count of pairs gives
    // empty text.
    const Case cases[] = {
        {"H(\"<a href='x'>\"\"&\")", "&lt;a href=&#39;x&#39;&gt;&quot;&amp;"},
        {"H(Null) & H(Empty) & H(12)", "12"},
        {"U(\"a b/c?d=e&f+g\")", "a%20b%2Fc%3Fd%3De%26f%2Bg"},
        {"U(\"Az09-_.~\")", "Az09-_.~"},
        {"IsWholeNumber(\"12\", 1, 100)", "True"},
        {"IsWholeNumber(\" 7 \", 1, 10)", "True"},
        {"IsWholeNumber(\"-3\", -5, 5)", "True"},
        {"IsWholeNumber(\"0\", 1, 100)", "False"},
        {"IsWholeNumber(\"1.5\", 1, 100)", "False"},
        {"IsWholeNumber(\"\", 0, 100)", "False"},
        {"IsWholeNumber(\"1e3\", 0, 10000)", "False"},
        {"IsWholeNumber(\"99999999999\", 0, 2147483647)", "False"},
        {"Humanize(\"MACAddress\")", "MAC Address"},
        {"Humanize(\"ComputerName\")", "Computer Name"},
        {"Humanize(\"Port\")", "Port"},
        {"NoticeText(\"saved\")", "Changes saved."},
        {"NoticeText(\"<b>forged</b>\")", ""},
        {"IsTrue(1) & IsTrue(0) & IsTrue(\"\") & IsTrue(True) & IsTrue(\"0\")", "TrueFalseFalseTrueFalse"},
        // MAC addresses: ":" or "-" between pairs, or none, stored as the 12 hex digits the task reads.
        {"NormalizedMac(\"02:00:00:00:00:21\")", "020000000021"},
        {"NormalizedMac(\" 02-00-00-0a-00-2f \")", "0200000A002F"},
        {"NormalizedMac(\"020000000021\")", "020000000021"},
        {"NormalizedMac(\"02:00:00:00:00:2G\")", ""},
        {"NormalizedMac(\"02:00-00:00:00:21\")", ""},
        {"NormalizedMac(\"02:00:00:00:0021\")", ""},
        {"NormalizedMac(\"0200000000\")", ""},
        {"NormalizedMac(\"02:00:00:00:00:21:33\")", ""},
        {"DurationText(59) & \"|\" & DurationText(61) & \"|\" & DurationText(3720) & \"|\" & DurationText(90000)",
         "59 s|1 min|1 h 2 min|1 d 1 h"},
        {"ResultBadge(\"FALSE\", 1)", "<span class=\"result false\">&#10007; FALSE</span>"},
        {"ResultBadge(\"TRUE\", 0)",
         "<span class=\"result off\" title=\"Disabled: the monitor does not check\">&#8856; Disabled</span>"},
        {"FacilityName(\"4\") & \"|\" & FacilityName(\"23\") & \"|\" & FacilityName(\"99\")",
         "Security/authorization messages (1) (4)|Local use (7) (23)|99"},
        {"HistoryMonitor(\"watch,RESULT,FALSE\") & \"|\" & HistoryMonitor(\"solo\")", "watch|solo"},
        {"KnownPluginName(\"PellionTcpPort.dll\")", "TCP port"},
    };
    // Eval runs a new page for each case, so no case sees another's variables.
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

// A round trip: the value reaches the page percent-encoded, and U re-encodes what ReqParam
// decoded. That text, sent back raw as the next query, must decode to the original. The first
// check proves U's output holds none of the characters that would split or end a query.
TEST_F(PageScriptTest, LinkValuesComeBackUnchangedThroughTheConsolesDecoding)
{
    // The texts cover query separators, a literal %, multi-byte UTF-8 including a four-byte
    // character, and markup.
    for (const std::string text :
         {"plain", "two words", "a+b&c=d?e#f%g", "Grüße € 😀", "<script>x</script>"}) {
        SCOPED_TRACE(text);
        std::string encoded = Eval("U(Response.ReqParam(\"v\"))",
                                   "GET /test.plp?v=" + PercentEncode(text) + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(encoded.find_first_of(" +&?#<"), std::string::npos) << encoded;
        EXPECT_EQ(Eval("Response.ReqParam(\"v\")", "GET /test.plp?v=" + encoded + " HTTP/1.0\r\n\r\n"), text);
    }
}

TEST_F(PageScriptTest, FormsFromOtherSitesAreRefused)
{
    struct Case
    {
        const char* headers;
        const char* expected;
    };
    const Case cases[] = {
        {"Origin: http://127.0.0.1:5001\r\n", "True"},
        {"Origin: https://127.0.0.1:5001\r\n", "True"},
        {"Origin: http://evil.example\r\n", "False"},
        {"Origin: http://127.0.0.1:5001.evil.example\r\n", "False"},
        {"Referer: http://127.0.0.1:5001/groups.plp\r\n", "True"},
        {"Referer: http://127.0.0.1:5001.evil.example/groups.plp\r\n", "False"},
        {"Origin: null\r\nReferer: http://evil.example/\r\n", "False"},
        // A client that names neither (not a browser) is not a cross-site form.
        {"", "True"},
    };
    for (const Case& c : cases) {
        // Every request names the same Host and differs only in its origin headers; the final
        // blank line ends the header block.
        std::string request =
            std::string("GET /test.plp HTTP/1.0\r\nHost: 127.0.0.1:5001\r\n") + c.headers + "\r\n";
        EXPECT_EQ(Eval("IsSameOrigin()", request), c.expected) << c.headers;
    }
}

// PackWeeklyTime(weekday, 23, 59) returns a number whose high 16 bits hold a date and whose low 16
// bits hold a time. The test rebuilds the date and lets mktime work out its weekday.
TEST_F(PageScriptTest, WeeklyTimesPackTheChosenWeekday)
{
    // Unpacked as monitors read a scheduled timer value; the local weekday must be the chosen one.
    for (int weekday = 1; weekday <= 7; ++weekday) {
        SCOPED_TRACE(weekday);
        std::string text = Eval("PackWeeklyTime(" + std::to_string(weekday) + ", 23, 59)");
        long value = std::stol(text);
        // Layout read here: high-word bits 0 to 6 are years after 1980, bits 7 to 10 the month and
        // bits 11 to 15 the day. Low-word bits 0 to 4 hold the hour and bits 5 to 10 the minute,
        // so 23:59 packs as 23 + 59 * 32 = 1911.
        long hi = value >> 16;
        long lo = value & 0xFFFF;
        std::tm date{};
        date.tm_year = static_cast<int>((hi & 0x7F) + 1980 - 1900);
        date.tm_mon = static_cast<int>(((hi >> 7) & 0xF) - 1);
        date.tm_mday = static_cast<int>((hi >> 11) & 0x1F);
        date.tm_hour = static_cast<int>(lo & 0x1F);
        date.tm_min = static_cast<int>((lo >> 5) & 0x3F);
        // A tm_isdst of -1 lets mktime decide daylight saving itself. mktime also fills tm_wday,
        // counting 0 for Sunday, hence the + 1 before comparing with weekday.
        date.tm_isdst = -1;
        ASSERT_NE(std::mktime(&date), -1);
        EXPECT_EQ(date.tm_wday + 1, weekday);
        EXPECT_EQ(date.tm_hour, 23);
        EXPECT_EQ(date.tm_min, 59);
    }
}

// Feeds WriteEvents a viewer answer through query parameter f and checks the table it draws. It
// then checks three answers that must become messages instead.
TEST_F(PageScriptTest, ViewerAnswersBecomeEscapedTablesOrMessages)
{
    // One event row: the first %d becomes the day and the second the event type, so the three rows
    // carry types 0, 1 and 2. Cell text is already escaped as the viewer sends it.
    const std::string row = "<tr><td>2026-01-0%d 10:00:00</td><td>%d</td><td>web&lt;01&gt;</td><td>src</td>"
                            "<td>k</td><td>d &amp; &lt;script&gt;</td></tr>";
    std::string fragment =
        "<plptable><tr><plptdtitle>&nbsp;Date</plptdtitle><plptdtitle>&nbsp;Event type</plptdtitle><tr>";
    for (int i = 0; i < 3; ++i) {
        std::string one = row;
        // Each replace takes the first remaining "%d", so the day is filled before the type.
        one.replace(one.find("%d"), 2, std::to_string(i + 1));
        one.replace(one.find("%d"), 2, std::to_string(i));
        fragment += one;
    }
    fragment += "</plptable>";
    const std::string page =
        "<% n = WriteEvents(Response.ReqParam(\"f\"), \"history\", Array(\"Date\", \"Type\", "
        "\"Computer\", \"Source\", \"Keywords\", \"Description\"), Empty, 1, 2) %>\n(<%= n %>)";

    std::string table = RunPage(page, "GET /test.plp?f=" + PercentEncode(fragment) + " HTTP/1.0\r\n\r\n");
    EXPECT_NE(table.find("<span class=\"kind error\">Error</span>"), std::string::npos) << table;
    EXPECT_NE(table.find("<span class=\"kind warning\">Warning</span>"), std::string::npos) << table;
    // The Error and Warning rows appear but the third row's kind does not, and n, printed in
    // parentheses, is 2.
    EXPECT_EQ(table.find("Information"), std::string::npos) << "only the first two rows: " << table;
    // Text the viewer already escaped must be written as is; escaping it again would show
    // "&amp;lt;".
    EXPECT_NE(table.find("<td>web&lt;01&gt;</td>"), std::string::npos)
        << "escaped once, not twice: " << table;
    EXPECT_NE(table.find("d &amp; &lt;script&gt;"), std::string::npos) << table;
    EXPECT_EQ(table.find("<script>"), std::string::npos) << table;
    EXPECT_NE(table.find("(2)"), std::string::npos) << table;

    struct Case
    {
        std::string answer;
        std::string expected;
    };
    // An "ERROR:" answer becomes an error alert with its text escaped, "DEPRECATED!!!" becomes an
    // info alert, and a table with only its title row gives "No events.". In each of these cases
    // WriteEvents returns 0.
    const Case messages[] = {
        {"ERROR: Unable to connect to database! <x>",
         "<div class=\"alert error\" role=\"alert\"><span>ERROR: Unable to connect to database! &lt;x&gt;</span>"},
        {"DEPRECATED!!!", "<div class=\"alert info\"><span>DEPRECATED!!!</span>"},
        {"<plptable><tr><plptdtitle>Date</plptdtitle><tr></plptable>",
         "<div class=\"empty\">No events.</div>"},
    };
    for (const Case& c : messages) {
        SCOPED_TRACE(c.answer);
        std::string output =
            RunPage(page, "GET /test.plp?f=" + PercentEncode(c.answer) + " HTTP/1.0\r\n\r\n");
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
        EXPECT_NE(output.find("(0)"), std::string::npos) << output;
    }
}

// A plug-in object as the editor sees it, recording what the form stores into it.
const char* const kFakeItem = R"(<%
Class FakeItem
    Public stored
    Function DefineProperties()
        DefineProperties = "ShortName,Name,Description,Enabled,Port,Ratio,Password,DllName,Verbose"
    End Function
    Function GetPropertyType(name)
        Select Case name
            Case "ShortName", "Name", "Description", "Password", "DllName"
                GetPropertyType = "STRING"
            Case "Enabled", "Verbose"
                GetPropertyType = "BOOL"
            Case "Port"
                GetPropertyType = "LONG"
            Case "Ratio"
                GetPropertyType = "DOUBLE"
            Case Else
                GetPropertyType = ""
        End Select
    End Function
    Function GetProperty(name)
        Select Case name
            Case "Password"
                GetProperty = "hunter2-secret"
            Case "Enabled", "Verbose"
                GetProperty = True
            Case "Port"
                GetProperty = 9
            Case "Ratio"
                GetProperty = 0.5
            Case Else
                GetProperty = name & " value"
        End Select
    End Function
    Function GetPropertyDescription(name)
        GetPropertyDescription = "about " & name
    End Function
    Sub SetPropertyString(name, value)
        stored = stored & name & "=" & value & ";"
    End Sub
    Sub SetPropertyBool(name, value)
        stored = stored & name & "=" & value & ";"
    End Sub
    Sub SetPropertyLong(name, value)
        stored = stored & name & "=" & value & ";"
    End Sub
    Sub SetPropertyDouble(name, value)
        stored = stored & name & "=" & value & ";"
    End Sub
End Class
Set item = New FakeItem
%>
)";

// Builds a form POST to the test page. Content-Length counts only the body, so the trailing CR LF
// lies outside the declared body.
std::string FormPost(const std::string& body)
{
    return "POST /test.plp HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
           "\r\n";
}

// Fields are named by position: p0 Name, p1 Description, p2 Enabled, p3 Port, p4 Ratio, p5
// Password, p6 Verbose. ShortName and DllName, though in the item's list, get no field.
TEST_F(PageScriptTest, PluginFormsShowMasksAndStoreTypedValues)
{
    // Fields in order: Name, Description, Enabled, then the plug-in's own without the internal ones.
    std::string form = RunPage(std::string(kFakeItem) + "<% WritePropertyFields item, False %>");
    // Ticked boxes carry value 1 and "checked", and the password field shows ten asterisks instead
    // of the item's value.
    for (const char* field :
         {"name=\"p0\" value=\"Name value\"", "name=\"p1\" value=\"Description value\"",
          "name=\"p2\" value=\"1\" checked", "name=\"p3\" value=\"9\"", "name=\"p4\" value=\"0.5\"",
          "type=\"password\" name=\"p5\" value=\"**********\"", "name=\"p6\" value=\"1\" checked"}) {
        EXPECT_NE(form.find(field), std::string::npos) << field << "\n" << form;
    }
    EXPECT_EQ(form.find("hunter2"), std::string::npos) << "the stored password never reaches the page";
    EXPECT_EQ(form.find("ShortName"), std::string::npos) << form;
    EXPECT_EQ(form.find("DllName"), std::string::npos) << form;

    struct Case
    {
        const char* body;
        const char* check;  // the summary at the top of the page
        const char* stored; // what reached the item, when it was stored
        const char* beside; // the message beside the wrong field
    };
    const char* const kOneField = "Nothing was stored: one field needs a correction (marked below).";
    // The first case posts no p2, so Enabled stores 0, and posts the mask back as p5, so no
    // Password is stored; "+" decodes to a space. The second trims " Probe ", stores an empty
    // Description, accepts 65535 as the top port and stores a new password. Each refusal stores
    // nothing and puts its message beside the field, and two refusals change "one field" to "2
    // fields".
    const Case cases[] = {
        // The mask posted back keeps the password; an unticked box stores 0.
        {"p0=Probe&p1=Watch+it&p3=8080&p4=0.25&p5=**********&p6=1", "",
         "Name=Probe;Description=Watch it;Enabled=0;Port=8080;Ratio=0.25;Verbose=1;", ""},
        {"p0=+Probe+&p1=&p2=1&p3=65535&p4=2&p5=new+secret", "",
         "Name=Probe;Description=;Enabled=1;Port=65535;Ratio=2;Password=new secret;Verbose=0;", ""},
        {"p0=Probe&p3=80x&p4=1", kOneField, "", "Enter a port number from 1 to 65535."},
        {"p0=Probe&p3=70000&p4=1", kOneField, "", "Enter a port number from 1 to 65535."},
        {"p0=Probe&p3=0&p4=1", kOneField, "", "Enter a port number from 1 to 65535."},
        {"p0=Probe&p3=80&p4=lots", kOneField, "", "Enter a number."},
        {"p0=+&p3=80&p4=1", kOneField, "", "Enter a name."},
        {"p0=+&p3=80&p4=lots", "Nothing was stored: 2 fields need a correction (marked below).", "",
         "Enter a name.Enter a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // ApplyPropertyFields runs only when CheckPropertyFields returned empty text, so a refused
        // form leaves stored empty. The braces frame summary, stored text and field messages so
        // one search checks all three.
        std::string output = RunPage(std::string(kFakeItem) +
                                         "<% check = CheckPropertyFields(item) %>\n"
                                         "<% If check = \"\" Then ApplyPropertyFields item %>\n"
                                         "{<%= check %>|<%= item.stored %>|<%= Join(fieldErrors, \"\") %>}",
                                     FormPost(c.body));
        EXPECT_NE(output.find(std::string("{") + c.check + "|" + c.stored + "|" + c.beside + "}"),
                  std::string::npos)
            << output;
    }
    // Drawn again after a refusal, the form says beside the field what is wrong.
    std::string redrawn =
        RunPage(std::string(kFakeItem) +
                    "<% check = CheckPropertyFields(item) %><% WritePropertyFields item, True %>",
                FormPost("p0=Probe&p3=70000&p4=1"));
    // After CheckPropertyFields refuses port 70000, WritePropertyFields with True marks p3 invalid
    // and ties it to the message element e-p3.
    EXPECT_NE(redrawn.find("aria-invalid=\"true\" aria-describedby=\"e-p3\""), std::string::npos) << redrawn;
    EXPECT_NE(redrawn.find("<small class=\"field-error\" id=\"e-p3\" role=\"alert\">Enter a port number"),
              std::string::npos)
        << redrawn;
}

} // namespace

// The chart draws the service's buckets where their time and size put them: a fixture of three
// buckets with a gap, on a scale of 0 to 50 ms, in an hour's span of 60 one-minute buckets.
TEST_F(PageScriptTest, ResponseChartDrawsTheFixturesPointsAndBreaksTheLineAtGaps)
{
    // A header line for the span from minute 1000 to 1060, then one line per bucket. As the
    // summary assertion reads them, each bucket line gives the minute, a time text, average,
    // fastest and slowest ms, and the count of checks.
    const std::string fixture = "1000\t1060\t1\t2026-12-14 11:00\t2026-12-14 12:00\n"
                                "1000\t2026-12-14 11:00\t10.000\t5.000\t20.000\t3\n"
                                "1001\t2026-12-14 11:01\t30.000\t30.000\t30.000\t1\n"
                                "1059\t2026-12-14 11:59\t40.000\t40.000\t45.000\t2\n";
    const std::string page =
        "<%= ResponseChart(Replace(Replace(Response.ReqParam(\"f\"), \"|\", vbTab), \"~\", vbLf)) %>";
    // Tabs and newlines travel as '|' and '~', and the page's Replace calls turn them back, so the
    // query holds only printable characters before percent-encoding.
    auto encode = [](std::string text) {
        for (char& c : text)
            c = c == '\t' ? '|' : c == '\n' ? '~' : c;
        return PercentEncode(text);
    };
    // Traced: minute 1000 at 10 ms gives x = 8 + 0.5 / 60 * 700 ≈ 13.8 and y = 190 - 32 = 158.
    // Minute 1001 at 30 ms gives (25.5, 94), and minute 1059 at 40 ms gives (702.2, 62).
    const std::string svg = RunPage(page, "GET /test.plp?f=" + encode(fixture) + " HTTP/1.0\r\n\r\n");
    // x = 8 + (minute - 1000 + 0.5) / 60 * 700; y = 30 + 160 - ms / 50 * 160
    EXPECT_NE(svg.find("<polyline class=\"average\" points=\"13.8,158 25.5,94\"/>"), std::string::npos)
        << svg;
    // Minutes 1002 to 1058 have no bucket, so the last point starts a polyline of its own.
    EXPECT_NE(svg.find("<polyline class=\"average\" points=\"702.2,62\"/>"), std::string::npos)
        << "the gap of 57 minutes starts a new line: " << svg;
    // The first bucket's range runs from fastest 5 ms at y = 190 - 16 = 174 to slowest 20 ms at y
    // = 190 - 64 = 126.
    EXPECT_NE(svg.find("<line class=\"range\" x1=\"13.8\" x2=\"13.8\" y1=\"174\" y2=\"126\"/>"),
              std::string::npos)
        << svg;
    // Counts every "<circle" in the drawing: one per bucket.
    size_t circles = 0;
    for (size_t at = svg.find("<circle"); at != std::string::npos; at = svg.find("<circle", at + 1))
        ++circles;
    EXPECT_EQ(circles, 3u);
    EXPECT_NE(svg.find(">50 ms</text>"), std::string::npos) << "the scale's top: " << svg;
    // The average is weighted by count: (10 * 3 + 30 * 1 + 40 * 2) / 6 = 140 / 6 ≈ 23.3. Fastest
    // and slowest are the extremes over all buckets, and 3 + 1 + 2 makes 6 checks.
    EXPECT_NE(svg.find("Average 23.3 ms, fastest 5 ms, slowest 45 ms over 6 checks."), std::string::npos)
        << svg;

    // A header without bucket lines gives only the no-data paragraph. An "ERROR: " answer is shown
    // without that prefix and with its text escaped.
    EXPECT_EQ(RunPage(page, "GET /test.plp?f=" + encode("1000\t1060\t1\ta\tb\n") + " HTTP/1.0\r\n\r\n"),
              "<p class=\"muted\">No response times were recorded in this period.</p>");
    EXPECT_EQ(RunPage(page, "GET /test.plp?f=" + encode("ERROR: no <db>") + " HTTP/1.0\r\n\r\n"),
              "<p class=\"message error\" role=\"alert\">no &lt;db&gt;</p>");
}

// A database settings form: what it stores when only the kind of database was switched, and which
// saves it refuses or marks as not answering, with the viewer's connection test played by a fake.
TEST_F(PageScriptTest, DatabaseFormsRefuseBareFileNamesAndNeverCallAnUnansweredSaveJustSaved)
{
    // FakeViewer's TestConnection returns whatever the request's answer parameter holds. Judging
    // by the rows, an empty answer lets a save through and any text is taken as the failure
    // message. The bracket prints saved, PostedPath, the notice text and pageError.
    const std::string page =
        "<!-- #include file=\"include/database.inc\" -->\n"
        "<% Class FakeViewer\nPublic answer\n"
        "Function TestConnection(odbc, server, path, login, password)\n"
        "TestConnection = answer\nEnd Function\nEnd Class\n"
        "Set v = New FakeViewer\nv.answer = P(\"answer\")\nsaved = SaveConnectionForm(v) %>"
        "[<%= saved %>|<%= PostedPath() %>|<%= NoticeText(ConnectionSavedCode()) %>|<%= pageError %>]";
    // The posted driver names for a local file and a server; PercentEncode carries their spaces,
    // parentheses and asterisk byte for byte.
    const std::string file = "Microsoft Access Driver (*.mdb)";
    const std::string server = "MySQL ODBC 3.51 Driver";
    const std::string down = "The database cannot be reached: no answer.";
    // Switching back to the file driver with the path unchanged saves with an empty posted path. A
    // bare file name is refused and a full path is saved. A server whose test answers with text is
    // refused unless anyway=1, which saves and warns instead.
    const struct
    {
        const char* name;
        std::string odbc, oldOdbc, path, oldPath, answer;
        bool anyway;
        std::string expected; // the start of the answer
    } rows[] = {
        {"back to a local file, path untouched: the default", file, server, "pellion", "pellion", "", false,
         "[True||Changes saved.|]"},
        {"a local file named without its folder", file, file, "pellion", "/opt/x.mdb", "", false,
         "[False|pellion|Changes saved.|Give the local database file as a full path"},
        {"a full path", file, file, "/srv/events.mdb", "/opt/x.mdb", "", false,
         "[True|/srv/events.mdb|Changes saved.|]"},
        {"a server that does not answer", server, server, "db", "db", down, false,
         "[False|db|Changes saved.|Not saved. " + down},
        {"saved although it does not answer", server, server, "db", "db", down, true,
         "[True|db|Settings saved as asked, but their database does not answer yet"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The query mirrors the form: the posted driver and path beside the previous ones, the
        // fake's answer, and anyway only when set.
        const std::string query =
            "odbc=" + PercentEncode(row.odbc) + "&oldodbc=" + PercentEncode(row.oldOdbc) +
            "&path=" + PercentEncode(row.path) + "&oldpath=" + PercentEncode(row.oldPath) +
            "&answer=" + PercentEncode(row.answer) + (row.anyway ? "&anyway=1" : "");
        const std::string output = RunPage(page, "GET /test.plp?" + query + " HTTP/1.0\r\n\r\n");
        const size_t open = output.find('[');
        ASSERT_NE(open, std::string::npos) << output;
        // Only expected.size() characters from '[' on are compared, so each row states just the
        // prefix it cares about.
        EXPECT_EQ(output.substr(open, row.expected.size()), row.expected) << output.substr(open);
    }
}
