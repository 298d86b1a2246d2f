/*
 * Tests that HtmlEscape turns &, <, >, " and ' into entities, passes every other byte through
 * unchanged, and that AppendHtmlEscaped adds to existing text.
 */
#include "markup/HtmlText.h"

#include <gtest/gtest.h>

using namespace markup;

namespace {

TEST(HtmlTextTest, EscapesEveryMarkupCharacter)
{
    struct Case
    {
        std::string_view text;
        std::string_view escaped;
    };
    // The string_view built with an explicit length keeps the NUL inside the text, and the NUL
    // passes through unchanged.
    const Case cases[] = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"<b>", "&lt;b&gt;"},
        {"a & b", "a &amp; b"},
        {"&amp;", "&amp;amp;"}, // already escaped text is escaped again
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it&#39;s"},
        {"<a href='x?a=1&b=\"2\"'>", "&lt;a href=&#39;x?a=1&amp;b=&quot;2&quot;&#39;&gt;"},
        {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}, // UTF-8 bytes pass through
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlEscape(c.text), c.escaped) << c.text;
}

TEST(HtmlTextTest, AppendKeepsWhatIsThere)
{
    std::string out = "<td>";
    AppendHtmlEscaped(out, "1 < 2");
    EXPECT_EQ(out, "<td>1 &lt; 2");
}

} // namespace
