/*
 * Tests for the request parser and response builder of CHttpConfigObject, and for the content-type
 * table and Base64 text decoding. Most tests push raw request text through FillRequest with the
 * Feed helpers, then read back the path, resource extension, query and form parameters, headers
 * and refusal status. A result of 1 means the request is complete, 0 means more input is awaited
 * and -1 means it is rejected. Response tests set a code, headers and a body and check the block
 * GetResponseHeaders builds. They also check that Reset clears the per-request state but keeps the
 * server name.
 */
#include "HttpConfigObject.h"

#include "Base64.h"
#include "ContentTypeTable.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

// Feeds text the way the worker does and returns FillRequest's result.
int Feed(CHttpConfigObject& request, const std::string& text, int* left = nullptr)
{
    // The copy gets three zero bytes of slack past the text, which resize fills with zeros.
    // FillRequest reads only the first `length` bytes.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.resize(text.size() + 3);
    // length goes in as the byte count and comes back as the number of bytes FillRequest left
    // pending. For the unterminated "GET /x.htm HT" it comes back as 13.
    int length = static_cast<int>(text.size());
    int result = request.FillRequest(buffer.data(), length);
    if (left)
        *left = length;
    return result;
}

// One request line with the result FillRequest must give. For result 1 it also holds the path
// GetRequest must give and the extension GetResource must give.
struct RequestLineCase
{
    const char* line;
    int result;
    const char* path;
    const char* resource;
};

TEST(HttpConfigObject, RequestLineSplitsAndMapsDefaultPages)
{
    // "/" maps to "/index.plp", and both "/wap" and "/wap/" map to "/wap/index.plw". Backslashes
    // become slashes and runs of slashes collapse to one. The resource runs from the first dot in
    // the path, so "/a.b/c.plp" gives ".b/c.plp". A lower-case method is accepted. An unknown
    // method, a missing version or a folder without a default page gives -1.
    const RequestLineCase cases[] = {
        {"GET / HTTP/1.0", 1, "/index.plp", ".plp"},
        {"GET /wap HTTP/1.0", 1, "/wap/index.plw", ".plw"},
        {"GET /wap/ HTTP/1.0", 1, "/wap/index.plw", ".plw"},
        {"get /Logo.GIF HTTP/1.1", 1, "/Logo.GIF", ".GIF"},
        {"GET /a.b/c.plp HTTP/1.0", 1, "/a.b/c.plp", ".b/c.plp"},
        {"GET \\skins\\\\default//x.gif HTTP/1.0", 1, "/skins/default/x.gif", ".gif"},
        {"GET /a b.htm HTTP/1.0", 1, "/a b.htm", ".htm"},
        // The default page is chosen before the query goes, so the bare "/" has no extension.
        {"GET /?a=b HTTP/1.0", -1, "", ""},
        {"GET /folder/ HTTP/1.0", -1, "", ""},
        {"DELETE /x.htm HTTP/1.0", -1, "", ""},
        {"GET /x.htm", -1, "", ""},
        {"GET", -1, "", ""},
    };
    for (const RequestLineCase& c : cases) {
        SCOPED_TRACE(c.line);
        CHttpConfigObject request;
        // The appended blank line ends both the request line and an empty header block, so one
        // call completes the request.
        int result = Feed(request, std::string(c.line) + "\r\n\r\n");
        EXPECT_EQ(result, c.result);
        // Path and resource are compared only for accepted lines.
        if (c.result == 1) {
            EXPECT_EQ(request.GetRequest(), c.path);
            EXPECT_EQ(request.GetResource(), c.resource);
        }
    }
}

TEST(HttpConfigObject, RequestLineKeepsUrlMethodAndVersion)
{
    CHttpConfigObject request;
    // GetURL keeps the query while GetRequest drops it, and the method keeps the letter case it
    // was sent with.
    ASSERT_EQ(Feed(request, "gEt /p.plp?x=1 HTTP/1.0\r\n\r\n"), 1);
    EXPECT_EQ(request.GetURL(), "/p.plp?x=1");
    EXPECT_EQ(request.GetType(), "gEt");
    EXPECT_EQ(request.GetVersion(), "HTTP/1.0");
    // Content-Type is already set from the extension while parsing: text/html and no Connection
    // header for .plp. A .WML page gets the WAP type and "Connection: Close".
    EXPECT_EQ(request.GetRspHeader("Content-Type"), "text/html");
    EXPECT_EQ(request.GetRspHeader("Connection"), "");

    CHttpConfigObject wap;
    ASSERT_EQ(Feed(wap, "GET /deck.WML HTTP/1.0\r\n\r\n"), 1);
    EXPECT_EQ(wap.GetRspHeader("Content-Type"), "text/vnd.wap.wml");
    EXPECT_EQ(wap.GetRspHeader("Connection"), "Close");
}

TEST(HttpConfigObject, QueryPairsAreDecodedAndRepeatedNamesJoined)
{
    CHttpConfigObject request;
    // "n" sent twice joins as "1,2", and "flag" without "=" gets an empty value. "%XX" and "+" are
    // decoded in names as well as values, and "%25" gives a literal percent sign.
    ASSERT_EQ(
        Feed(request, "GET /p.plp?n=1&n=2&flag&%41%62+c=%41%62+c&pct=50%25&end=7%&short=%4 HTTP/1.0\r\n\r\n"),
        1);
    EXPECT_EQ(request.GetRequest(), "/p.plp");
    EXPECT_EQ(request["n"], "1,2");
    EXPECT_EQ(request["flag"], "");
    EXPECT_EQ(request["Ab c"], "Ab c");
    EXPECT_EQ(request["pct"], "50%");
    // A "%" without two characters after it stays as it is.
    EXPECT_EQ(request["end"], "7%");
    EXPECT_EQ(request["short"], "%4");
    EXPECT_EQ(request["N"], "") << "parameter names are compared with letter case";
}

TEST(HttpConfigObject, HeaderBlockKeepsLastValueAndSkipsLeadingSpaces)
{
    CHttpConfigObject request;
    // Leading spaces after the colon are skipped, so "Host:  example" gives "example". A repeated
    // name keeps its last value, and a line without a colon does not fail the request. Header
    // lookups compare letter case. The last header ends with a bare "\n" before the blank line. A
    // User-Agent containing MSIE sets GetIsIE to 1.
    ASSERT_EQ(Feed(request, "GET /x.htm HTTP/1.0\r\nHost:  example\r\nX-A: 1\r\nX-A: 2\r\nno colon here\r\n"
                            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0)\n\r\n"),
              1);
    EXPECT_EQ(request.GetReqHeader("Host"), "example");
    EXPECT_EQ(request.GetReqHeader("X-A"), "2");
    EXPECT_EQ(request.GetReqHeader("host"), "");
    EXPECT_EQ(request.GetIsIE(), 1);
}

TEST(HttpConfigObject, PostBodyLengthComesOnlyFromContentLengthWithSmallL)
{
    // A client's "Content-Length" is another key: the body counts as length 0 and one line ends it.
    CHttpConfigObject capital;
    // The single body line is read as form fields. The empty pair in "&&" is skipped and "c" alone
    // gets an empty value. Values are decoded ("x%20y" becomes "x y", "z+z" becomes "z z").
    EXPECT_EQ(Feed(capital, "POST /f.plp HTTP/1.0\r\nContent-Length: 40\r\n\r\na=1&b=x%20y&&c&%41=z+z\r\n"),
              1);
    EXPECT_EQ(capital["a"], "1");
    EXPECT_EQ(capital["b"], "x y");
    EXPECT_EQ(capital["%41"], "z z") << "form field names are not decoded";
    EXPECT_EQ(capital["c"], "");

    CHttpConfigObject small;
    // With "Content-length: 40", the 5-byte body line "a=1\r\n" leaves 40 - 5 = 35 bytes missing,
    // so the result is 0. The next line covers those 35 bytes and completes the request. Fields
    // from both lines merge, so "a" reads "1,2".
    EXPECT_EQ(Feed(small, "POST /f.plp HTTP/1.0\r\nContent-length: 40\r\n\r\na=1\r\n"), 0);
    EXPECT_EQ(small.GetMissingBodyLength(), 35);
    EXPECT_EQ(Feed(small, "a=2&rest=0123456789012345678901234567890\r\n"), 1);
    EXPECT_EQ(small["a"], "1,2");
}

TEST(HttpConfigObject, PostWithAnEmptyBodyIsCompleteWhenTheHeadersEnd)
{
    // No body line follows, so waiting for one would only end at the receive time-out.
    for (const char* header : {"Content-Length: 0", "Content-length: 0", "content-length:  0"}) {
        SCOPED_TRACE(header);
        CHttpConfigObject request;
        EXPECT_EQ(Feed(request, std::string("POST /f.plp HTTP/1.1\r\n") + header + "\r\n\r\n"), 1);
    }
    CHttpConfigObject unsaid;
    EXPECT_EQ(Feed(unsaid, "POST /f.plp HTTP/1.0\r\n\r\n"), 0)
        << "without a length a body line may still come";
}

TEST(HttpConfigObject, RequestArrivingInPiecesCompletesOnLastLine)
{
    CHttpConfigObject request;
    int left = 0;
    // The 13-byte piece has no line end, so all of it stays pending. The worker then resends it
    // with the rest. That request line ends in "\n\r", and the Host line is still read as its own
    // header. Nothing is left, but no blank line has come yet.
    EXPECT_EQ(Feed(request, "GET /x.htm HT", &left), 0);
    EXPECT_EQ(left, 13) << "an unterminated line stays pending";
    EXPECT_EQ(Feed(request, "GET /x.htm HTTP/1.0\n\rHost: a\r\n", &left), 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(Feed(request, "\r\n"), 1);
    EXPECT_EQ(request.GetReqHeader("Host"), "a");
    // Once a request is complete, any further line makes FillRequest return -1.
    EXPECT_EQ(Feed(request, "GET /y.htm HTTP/1.0\r\n"), -1) << "a line after completion is bad";
}

TEST(HttpConfigObject, MoreThan4096PendingBytesYieldNoLine)
{
    CHttpConfigObject request;
    // The request line alone is longer than 4096 bytes. FillRequest returns 0 with every byte
    // still pending rather than taking part of a line.
    std::string big = "GET /" + std::string(4100, 'a') + ".htm HTTP/1.0\r\n\r\n";
    int left = 0;
    EXPECT_EQ(Feed(request, big, &left), 0);
    EXPECT_EQ(left, static_cast<int>(big.size())) << "nothing may be consumed";
}

TEST(HttpConfigObject, ResponseHeaderBlock)
{
    CHttpConfigObject response;
    // Status 302 with a Location header and an empty-valued header that must be left out. The body
    // "abc" is extended by WriteResponse("de"), so the block ends with Content-Length 5.
    // Cache-Control: No-Cache is present without being set, and Date uses the GMT form the regex
    // spells out.
    response.SetResponseCode(302);
    response.SetRspHeader("Location", "/next.plp");
    response.SetRspHeader("X-Empty", "");
    response.SetResponse("abc");
    response.WriteResponse("de");
    std::string block = response.GetResponseHeaders();
    EXPECT_EQ(block.rfind("HTTP/1.0 302 Found\r\n", 0), 0u) << block;
    EXPECT_NE(block.find("Location: /next.plp\r\n"), std::string::npos);
    EXPECT_NE(block.find("Cache-Control: No-Cache\r\n"), std::string::npos);
    EXPECT_EQ(block.find("X-Empty"), std::string::npos);
    EXPECT_EQ(block.find("Server:"), std::string::npos) << "an empty server name leaves the header out";
    EXPECT_TRUE(block.ends_with("Content-Length: 5\r\n\r\n")) << block;
    EXPECT_TRUE(std::regex_search(block, std::regex("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                                                    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                    "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT\r\n")))
        << block;

    // The same object is reused: Location is removed, a server name is set and a request is
    // parsed. Reset then clears resource, content type, body and headers and sets the code back to
    // 200, but the server name survives.
    response.DelFromRspHeaders("Location");
    response.SetServer("Console");
    ASSERT_EQ(Feed(response, "GET /logo.gif HTTP/1.0\r\n\r\n"), 1);
    response.Reset();
    EXPECT_EQ(response.GetResource(), "");
    EXPECT_EQ(response.GetRspHeader("Content-Type"), "");
    EXPECT_EQ(response.GetResponseCode(), 200);
    EXPECT_EQ(response.GetResponseBody(), "");
    EXPECT_EQ(response.GetRspHeader("Location"), "");
    EXPECT_EQ(response.GetRspHeader("Server"), "Console");
}

// Feeds a request in pieces small enough for the pending buffer, as the worker hands them over.
int FeedInPieces(CHttpConfigObject& request, const std::string& text)
{
    // Appends at most 1000 new bytes to what is still pending and feeds the whole pending text. It
    // keeps only the last `left` bytes FillRequest did not take. This repeats until a nonzero
    // result or the end of the text. With lines shorter than about 3000 bytes, pending text stays
    // under the 4096-byte limit. If the text runs out first, the result is 0.
    std::string pending;
    int result = 0;
    for (size_t at = 0; at < text.size() && result == 0; at += 1000) {
        pending += text.substr(at, 1000);
        int left = 0;
        result = Feed(request, pending, &left);
        pending = pending.substr(pending.size() - static_cast<size_t>(left));
    }
    return result;
}

// One over-limit request: a name for the trace, the full request text, the final FillRequest
// result and the GetRefusalCode value.
struct LimitCase
{
    const char* name;
    std::string request;
    int result;
    int refusal;
};

TEST(HttpConfigObject, RequestsBeyondTheLimitsAreRefusedWithTheirStatus)
{
    std::string manyHeaders = "GET /x.htm HTTP/1.0\r\n";
    // Header lines of about 107 to 110 bytes each are added until the head passes 17 KiB, beyond
    // the 16 KiB limit.
    for (int i = 0; manyHeaders.size() < 17 * 1024; ++i)
        manyHeaders += "X-" + std::to_string(i) + ": " + std::string(100, 'v') + "\r\n";
    manyHeaders += "\r\n";
    std::string bodyLines;
    // Each body line is "a=" plus 998 letters plus CRLF, 1002 bytes in all. Lines are added until
    // the total passes 1 MiB + 10.
    while (bodyLines.size() < 1024 * 1024 + 10)
        bodyLines += "a=" + std::string(998, 'A') + "\r\n";
    // 1048576 / 1002 = 1046 whole lines, 1,048,092 bytes, just under 1 MiB.
    const std::string within = bodyLines.substr(0, (1024 * 1024 / 1002) * 1002); // whole lines
    // Both a declared length and actual body lines over 1 MiB give 413. The declared-length check
    // applies to "content-LENGTH" in any letter case. A length that is not a number gives 400. The
    // last row must complete, and its GetRefusalCode reads 400.
    const LimitCase cases[] = {
        {"head over 16 KiB", manyHeaders, -1, 413},
        {"declared body over 1 MiB", "POST /f.plp HTTP/1.0\r\nContent-length: 2000000000\r\n\r\na=1\r\n", -1,
         413},
        {"declared body over 1 MiB, any spelling", "POST /f.plp HTTP/1.0\r\ncontent-LENGTH: 1048577\r\n\r\n",
         -1, 413},
        {"body lines beyond 1 MiB", "POST /f.plp HTTP/1.0\r\nContent-length: 1048576\r\n\r\n" + bodyLines, -1,
         413},
        {"length that is no number", "POST /f.plp HTTP/1.0\r\nContent-length: 12abc\r\n\r\na=1\r\n", -1, 400},
        {"head and body just within",
         "POST /f.plp HTTP/1.0\r\nContent-length: " + std::to_string(within.size()) + "\r\n\r\n" + within, 1,
         400},
    };
    for (const LimitCase& row : cases) {
        SCOPED_TRACE(row.name);
        CHttpConfigObject request;
        EXPECT_EQ(FeedInPieces(request, row.request), row.result);
        EXPECT_EQ(request.GetRefusalCode(), row.refusal);
    }
}

TEST(HttpConfigObject, ResponseHeadersRefuseLineBreaks)
{
    CHttpConfigObject response;
    // SetRspHeader returns false for a CR or LF in the value or the name, and for a colon in the
    // name. A refused value never reaches the header block.
    EXPECT_FALSE(response.SetRspHeader("Location", "/a\r\nSet-Cookie: x=1"));
    EXPECT_FALSE(response.SetRspHeader("Location", "/a\nX: 1"));
    EXPECT_FALSE(response.SetRspHeader("X-A\r\nX-B", "1"));
    EXPECT_FALSE(response.SetRspHeader("X-A: 1", "1"));
    EXPECT_TRUE(response.SetRspHeader("Location", "/a?b=c"));
    EXPECT_EQ(response.GetResponseHeaders().find("Set-Cookie"), std::string::npos);

    // The status line wording for each code, always in the first position of the block.
    const std::pair<int, const char*> lines[] = {{200, "HTTP/1.0 200 OK\r\n"},
                                                 {401, "HTTP/1.0 401 Unauthorized\r\n"},
                                                 {404, "HTTP/1.0 404 Not Found\r\n"}};
    for (const auto& [code, line] : lines) {
        response.SetResponseCode(code);
        EXPECT_EQ(response.GetResponseHeaders().rfind(line, 0), 0u) << code;
    }
}

TEST(HttpConfigObject, ModifyRequestAddsTheUserToUrlAndParameters)
{
    CHttpConfigObject request;
    ASSERT_EQ(Feed(request, "GET /p.plp HTTP/1.0\r\n\r\n"), 1);
    // For a URL without a query, ModifyRequest appends "?username=" and the user to the URL and
    // also sets the parameter.
    request.ModifyRequest("PAdmin");
    EXPECT_EQ(request.GetURL(), "/p.plp?username=PAdmin");
    EXPECT_EQ(request["username"], "PAdmin");
}

TEST(ContentTypeTable, LooksUpWithoutLetterCase)
{
    // The shared ContentTypeTable object matches extensions without letter case. ".*" gives
    // application/octet-stream, and this table maps ".css" to text/html.
    const std::pair<const char*, const char*> cases[] = {
        {".GIF", "image/gif"},
        {".plp", "text/html"},
        {".*", "application/octet-stream"},
        {".xlw", "application/x-msexcel"},
        {".wml", "text/vnd.wap.wml"},
        {".xof", "x-world/x-vrml"},
        {".css", "text/html"},
        {".Texinfo", "application/x-texinfo"},
    };
    for (const auto& [extension, type] : cases)
        EXPECT_EQ(ContentTypeTable.GetContentType(extension), type) << extension;

    // A separately constructed table takes new entries through SetContentType and also looks them
    // up without letter case.
    CContentTypeTable table;
    table.SetContentType(".PLW", "text/vnd.wap.wml");
    EXPECT_EQ(table.GetContentType(".plw"), "text/vnd.wap.wml");
}

TEST(Base64, DecodesCredentialsUpToTheFirstZeroByte)
{
    // Padding with one or two "=" is handled, and an empty input gives empty text. "YQBi" holds a
    // zero byte after "a", so only "a" comes back.
    const std::pair<const char*, const char*> cases[] = {
        {"UEJimJmtCnHxH5PqcT==", "PAdmin:secret"},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWJj", "abc"},
        {"YQBi", "a"},
        {"", ""},
    };
    for (const auto& [encoded, text] : cases)
        EXPECT_EQ(Base64DecodeText(encoded), text) << encoded;
}

} // namespace
