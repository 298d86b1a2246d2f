/*
 * Checks FitText against a table of cases: a limit of 0 keeps every byte, NUL and BEL become
 * spaces while tab and line breaks stay, each byte of an invalid, overlong, surrogate or cut-off
 * sequence becomes '?', and a cut never splits a character. FitsAsIs must be true exactly when
 * FitText changes nothing.
 */
#include "common/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(FitText, MakesTextValidAndCutsAtCharacterBoundaries)
{
    struct Case
    {
        std::string in;
        size_t maxBytes;
        std::string out;
    };
    const Case cases[] = {
        {"plain", 0, "plain"},
        {"plain", 3, "pla"},
        {"tab\tand\r\nbreaks", 0, "tab\tand\r\nbreaks"},
        {std::string("nul\0bell\a", 9), 0, "nul bell "},
        {"\xC3\xA9t\xC3\xA9", 0, "\xC3\xA9t\xC3\xA9"},
        {"\xC3\xA9t\xC3\xA9", 4, "\xC3\xA9t"}, // "é" would need 2 more bytes
        {"a\xE6\x9D\xB1", 3, "a"},             // a 3-byte character never split
        {"bad \xFF\xFE end", 0, "bad ?? end"},
        {"overlong \xC0\xAF", 0, "overlong ??"},
        {"surrogate \xED\xA0\x80", 0, "surrogate ???"},
        {"cut \xE6\x9D", 0, "cut ??"},
        {"\xF0\x9F\x98\x80", 0, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(components::FitText(c.in, c.maxBytes), c.out);
        EXPECT_EQ(components::FitsAsIs(c.in, c.maxBytes), c.in == c.out);
    }
}

} // namespace
