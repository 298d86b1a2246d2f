#include "platform/HtmlText.h"
#include "platform/TextCase.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(HtmlTextTest, EscapesEveryMarkupCharacter)
{
    struct Case
    {
        std::string_view text;
        std::string_view escaped;
    };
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

TEST(TextCaseTest, ComparesAsciiLettersWithoutCase)
{
    struct Case
    {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"Service", "service", true},
        {"REGSERVER", "RegServer", true},
        {"a1-_B", "A1-_b", true},
        {"Service", "Services", false}, // a prefix is not a match
        {"Service", "Servic", false},
        {"[", "{", false}, // 'Z' + 1 and 'z' + 1 are not letters
        {"@", "`", false},
        {"\xc3\x89", "\xc3\xa9", false}, // no case folding outside ASCII
        {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
        {std::string_view("a\0b", 3), "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualWithoutCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(EqualWithoutCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

} // namespace
