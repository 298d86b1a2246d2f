/*
 * Tests JsonEscaped against expected output, then parses JsonQuoted's result with nlohmann::json
 * to check that it reads back as the original text.
 */
#include "markup/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace markup;

namespace {

TEST(JsonTextTest, EscapesWhatAJsonStringCannotHoldAndReadsBackAsWritten)
{
    struct Case
    {
        std::string_view text;
        std::string_view escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\path", "C:\\\\path"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {std::string_view("\0\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
        {"\x7f", "\x7f"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}, // UTF-8 bytes pass through
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonEscaped(c.text), c.escaped) << c.text;
        // A parser gives back exactly the text.
        EXPECT_EQ(nlohmann::json::parse(JsonQuoted(c.text)).get<std::string>(), c.text) << c.text;
    }
}

} // namespace
