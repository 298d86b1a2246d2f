/*
 * A table-driven check that EqualWithoutCase folds only ASCII letters, needs equal lengths and
 * compares every byte, embedded NULs included.
 */
#include "platform/TextCase.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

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
        // Each row is also run with its arguments swapped, so the comparison must give the same
        // answer in both orders.
        EXPECT_EQ(EqualWithoutCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

} // namespace
