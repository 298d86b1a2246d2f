/*
 * Checks the script conversions and date helpers with table-driven cases. These cover
 * text-to-number parsing, fifteen-digit number printing, currency formatting, half-to-even
 * rounding with overflow reports, and VariantChangeType, including conversion through a reference.
 * They also cover the split, join, parse and format functions for dates. Each row pairs an input
 * with an expected success flag or result code and a value.
 */
#include "automation/DateTime.h"
#include "automation/Variant.h"

#include <gtest/gtest.h>

using namespace automation;

TEST(Conversion, StringsBecomeNumbersTheWayScriptsReadThem)
{
    struct Row
    {
        const char* text;
        bool ok;
        double value;
    } rows[] = {
        {"12", true, 12},    {"  -3.5 ", true, -3.5}, {"1e3", true, 1000}, {"1,000", true, 1000},
        {"&HFF", true, 255}, {"&HFFFF", true, -1},    {"&O17", true, 15},  {".5", true, 0.5},
        {"", false, 0},      {"abc", false, 0},       {"1e", false, 0},    {"12abc", false, 0},
        {"- 4", true, -4},   {"&H", false, 0},
    };
    // The rows expect "&HFFFF" to give -1 and a blank between sign and digits to be accepted.
    // Trailing text, a bare exponent marker, empty text and "&H" with no digits must all fail.
    for (const Row& r : rows) {
        double d = 0;
        // The input text is streamed after each expectation so that a failing row names its input.
        EXPECT_EQ(ParseNumber(r.text, d), r.ok) << r.text;
        // The value is compared only for rows that should parse; d is not checked after a failed
        // parse.
        if (r.ok) {
            EXPECT_DOUBLE_EQ(d, r.value) << r.text;
        }
    }
}

TEST(Conversion, NumbersPrintWithFifteenDigits)
{
    struct Row
    {
        double value;
        const char* text;
    } rows[] = {{0.1 + 0.2, "0.3"},  {1.0 / 3, "0.333333333333333"},
                {1e15, "1E+15"},     {123456789012345, "123456789012345"},
                {1.5e-7, "1.5E-07"}, {-2.5, "-2.5"},
                {100000, "100000"},  {0.0, "0"}};
    // Fifteen significant digits hide the binary error, so 0.1 + 0.2 prints as 0.3. 1E+15 switches
    // to exponent form, while the fifteen-digit integer 123456789012345 prints in full.
    for (const Row& r : rows)
        EXPECT_EQ(FormatDouble(r.value), r.text);
    // Currency is scaled by 10,000, so 15000 prints as 1.5 and -10000 as -1, with no trailing
    // zeros.
    EXPECT_EQ(FormatCurrencyValue(15000), "1.5");
    EXPECT_EQ(FormatCurrencyValue(-10000), "-1");
}

TEST(Conversion, IntegersRoundHalfToEvenAndReportOverflow)
{
    struct Row
    {
        double in;
        HRESULT hr;
        int32_t out;
    } rows[] = {{2.5, S_OK, 2},
                {3.5, S_OK, 4},
                {-2.5, S_OK, -2},
                {2147483647.4, S_OK, 2147483647},
                {2147483648.0, DISP_E_OVERFLOW, 0}};
    // Halves go to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2. 2147483647.4 rounds down to
    // the int32 maximum, while 2147483648.0 overflows.
    for (const Row& r : rows) {
        int32_t v = 0;
        EXPECT_EQ(VariantToInt32(Variant(r.in), v), r.hr) << r.in;
        if (r.hr == S_OK) {
            EXPECT_EQ(v, r.out) << r.in;
        }
    }
    int16_t i;
    // 40000 is above the int16 maximum of 32767.
    EXPECT_EQ(VariantToInt16(Variant(int32_t(40000)), i), DISP_E_OVERFLOW);
}

TEST(Conversion, ChangeTypeFollowsTheScriptRules)
{
    Variant out;
    Variant null = Variant::Null();
    // Null has no value to convert, so converting it is a type mismatch; Empty, by contrast,
    // converts to an empty string.
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
    Variant empty;
    ASSERT_EQ(VariantChangeType(&out, &empty, 0, VT_BSTR), S_OK);
    EXPECT_EQ(out.StringView(), "");
    Variant t(true);
    ASSERT_EQ(VariantChangeType(&out, &t, 0, VT_BSTR), S_OK);
    EXPECT_EQ(out.StringView(), "True");
    // True converts to the text True and to the integer -1.
    ASSERT_EQ(VariantChangeType(&out, &t, 0, VT_I2), S_OK);
    EXPECT_EQ(out.iVal, -1);
    Variant s("false");
    ASSERT_EQ(VariantChangeType(&out, &s, 0, VT_BOOL), S_OK);
    EXPECT_EQ(out.boolVal, VARIANT_FALSE);
    Variant yes("yes");
    // Only true and false words convert to Boolean, so "yes" is a mismatch.
    EXPECT_EQ(VariantChangeType(&out, &yes, 0, VT_BOOL), DISP_E_TYPEMISMATCH);
    Variant big(300.0);
    // 300 exceeds the byte maximum of 255.
    EXPECT_EQ(VariantChangeType(&out, &big, 0, VT_UI1), DISP_E_OVERFLOW);
    // Through a reference to the value.
    Variant target(int32_t(7));
    Variant ref = Variant::Ref(&target);
    // The source is followed through the by-reference variant to the int32 value 7.
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(out.StringView(), "7");
}

TEST(Dates, SplitAndJoinAgree)
{
    double d;
    // A leap day with a time of day must survive a join followed by a split.
    ASSERT_TRUE(MakeDate(2024, 2, 29, 13, 5, 9, d));
    DateParts p;
    ASSERT_TRUE(SplitDate(d, p));
    EXPECT_EQ(p.year, 2024);
    EXPECT_EQ(p.month, 2);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.hour, 13);
    EXPECT_EQ(p.minute, 5);
    EXPECT_EQ(p.second, 9);
    EXPECT_EQ(p.weekday, 5); // Thursday
    EXPECT_EQ(DaysFromCivil(1899, 12, 30), 0);
    // The epoch day is 0, so the day two days after it gives 2.
    EXPECT_EQ(DaysFromCivil(1900, 1, 1), 2);
    // Before the epoch the time still counts forward: -1.25 is 29 Dec 1899, 06:00.
    ASSERT_TRUE(SplitDate(-1.25, p));
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.hour, 6);
    // The same month and day in a non-leap year is rejected.
    EXPECT_FALSE(MakeDate(2023, 2, 29, 0, 0, 0, d));
}

TEST(Dates, ParseAndFormatEnglishForms)
{
    struct Row
    {
        const char* text;
        const char* general; // null: not a date
    } rows[] = {
        {"1/15/2024", "1/15/2024"},
        {"2024-01-15", "1/15/2024"},
        {"15 Jan 2024", "1/15/2024"},
        {"January 15, 2024", "1/15/2024"},
        {"1/15/2024 3:04:05 PM", "1/15/2024 3:04:05 PM"},
        {"13:30", "1:30:00 PM"},
        {"12:00 AM", "12:00:00 AM"},
        {"13/1/2024", "1/13/2024"},
        {"1/2/99", "1/2/1999"},
        {"2/30/2024", nullptr},
        {"hello", nullptr},
        {"25:00", nullptr},
        {"", nullptr},
    };
    // Rows with a null expected text must fail to parse. The others must print in General form,
    // where a month above 12 is read day-first, a two-digit year gains its century, and a time
    // alone prints without a date.
    for (const Row& r : rows) {
        double d = 0;
        bool ok = ParseDate(r.text, d);
        EXPECT_EQ(ok, r.general != nullptr) << r.text;
        if (ok && r.general) {
            EXPECT_EQ(FormatDate(d, DateFormat::General), r.general) << r.text;
        }
    }
    double d;
    ASSERT_TRUE(MakeDate(2024, 1, 15, 9, 7, 0, d));
    EXPECT_EQ(FormatDate(d, DateFormat::LongDate), "Monday, January 15, 2024");
    // ShortTime uses a 24-hour clock with zero-padded fields.
    EXPECT_EQ(FormatDate(d, DateFormat::ShortTime), "09:07");
}
