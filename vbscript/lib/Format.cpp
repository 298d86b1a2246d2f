// FormatNumber, FormatPercent, FormatCurrency and FormatDateTime with English-locale defaults
// (two decimals, leading zero, "," groups, "$" and parentheses for negative amounts).
#include "Library.h"
#include "automation/DateTime.h"

#include <cmath>
#include <cstdio>

namespace vbs::lib {

using namespace automation;

namespace {

// -2 (vbUseDefault) and a missing argument take the locale default.
int Option(Variant* a, int argc, int index, int fallback)
{
    if (argc <= index || Missing(a[index]))
        return fallback;
    // Any other value passes through unchanged, including -1. Callers read the tristate arguments
    // as nonzero-is-true, so 0 turns a feature off and -1 turns it on.
    int v = ToLong(a[index]);
    return v == -2 ? fallback : v;
}

std::string FormatFixed(double value, int digits, bool leadingZero, bool parens, bool group,
                        const char* prefix, const char* suffix)
{
    // Digit counts outside -1 to 255 raise Invalid procedure call before any formatting.
    if (digits < -1 || digits > 255)
        ThrowError(kErrInvalidCall);
    double scale = std::pow(10.0, digits);
    // Only the magnitude is rounded, and the sign is applied afterwards: 0.125 at two digits
    // scales to 12.5, rounds to 13 and gives 0.13.
    double rounded = std::round(std::fabs(value) * scale) / scale; // half away from zero, as Format does
    // A value that rounds to zero loses its sign, so -0.004 at two digits prints 0.00 rather than
    // -0.00 or (0.00).
    bool negative = value < 0 && rounded != 0;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", digits, rounded);
    std::string s = buf;
    // With zero digits there is no point and frac stays empty; otherwise frac keeps the point, so
    // 12.50 splits into 12 and .50.
    size_t dot = s.find('.');
    std::string whole = s.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : s.substr(dot);
    if (group && whole.size() > 3) {
        std::string g;
        int n = 0;
        // Walks the whole part right to left and puts a comma before every third digit except at
        // the front, so 1234567 becomes 1,234,567 and 123456 becomes 123,456.
        for (size_t i = whole.size(); i-- > 0;) {
            g.insert(g.begin(), whole[i]);
            if (++n % 3 == 0 && i > 0)
                g.insert(g.begin(), ',');
        }
        whole = g;
    }
    // The zero is dropped only when a fraction follows, so 0.5 prints as .50, but 0 with zero
    // digits stays 0.
    if (!leadingZero && whole == "0" && !frac.empty())
        whole.clear();
    std::string body = std::string(prefix) + whole + frac + suffix;
    if (!negative)
        return body;
    // The prefix and suffix sit inside the sign: -1234.5 as currency gives ($1,234.50), or
    // -$1,234.50 when parentheses are off.
    return parens ? "(" + body + ")" : "-" + body;
}

void FormatNumber(Vm&, Variant* a, int argc, Variant& r)
{
    if (IsNull(a[0]))
        ThrowError(kErrTypeMismatch);
    double v = ToDouble(a[0]);
    // Option 1 is the digit count, where -1 means two. Options 2 to 4 are leading zero,
    // parentheses and grouping, defaulting to on, off and on, so -1234.567 formats as -1,234.57.
    r = Variant(FormatFixed(v, Option(a, argc, 1, 2) == -1 ? 2 : Option(a, argc, 1, 2),
                            Option(a, argc, 2, -1) != 0, Option(a, argc, 3, 0) != 0,
                            Option(a, argc, 4, -1) != 0, "", ""));
}

void FormatPercent(Vm&, Variant* a, int argc, Variant& r)
{
    if (IsNull(a[0]))
        ThrowError(kErrTypeMismatch);
    // The value is scaled before rounding, so 0.125 becomes 12.5 and prints as 12.50%.
    double v = ToDouble(a[0]) * 100;
    r = Variant(FormatFixed(v, Option(a, argc, 1, 2) == -1 ? 2 : Option(a, argc, 1, 2),
                            Option(a, argc, 2, -1) != 0, Option(a, argc, 3, 0) != 0,
                            Option(a, argc, 4, -1) != 0, "", "%"));
}

void FormatCurrency(Vm&, Variant* a, int argc, Variant& r)
{
    if (IsNull(a[0]))
        ThrowError(kErrTypeMismatch);
    double v = ToDouble(a[0]);
    // Unlike the other two, negative currency defaults to parentheses.
    r = Variant(FormatFixed(v, Option(a, argc, 1, 2) == -1 ? 2 : Option(a, argc, 1, 2),
                            Option(a, argc, 2, -1) != 0, Option(a, argc, 3, -1) != 0,
                            Option(a, argc, 4, -1) != 0, "$", ""));
}

void FormatDateTime(Vm&, Variant* a, int argc, Variant& r)
{
    if (IsNull(a[0]))
        ThrowError(kErrTypeMismatch);
    // A missing format means 0. Only 0 to 4 are cast to DateFormat; anything else raises Invalid
    // procedure call.
    int format = argc > 1 && !Missing(a[1]) ? ToLong(a[1]) : 0;
    if (format < 0 || format > 4)
        ThrowError(kErrInvalidCall);
    r = Variant(FormatDate(ToDate(a[0]), static_cast<DateFormat>(format)));
}

// Each row gives the script name, the function, and the fewest and most arguments it takes.
const Builtin kFormat[] = {
    {"FormatNumber", FormatNumber, 1, 5},
    {"FormatPercent", FormatPercent, 1, 5},
    {"FormatCurrency", FormatCurrency, 1, 5},
    {"FormatDateTime", FormatDateTime, 1, 2},
};

} // namespace

} // namespace vbs::lib

namespace vbs {
BuiltinFamily FormatBuiltins()
{
    return {lib::kFormat, std::size(lib::kFormat)};
}
} // namespace vbs
