// Conversion functions: C* with VBScript's rounding (half to even) and errors, Hex and Oct.
#include "Library.h"
#include "automation/DateTime.h"

#include <cmath>

namespace vbs::lib {

using namespace automation;

namespace {

// Raises "invalid use of Null" for a Null argument, following any reference first.
void NullCheck(const Variant& v)
{
    if (v.Deref().vt == VT_NULL)
        ThrowError(kErrInvalidNull);
}

// Objects are first reduced to their default value. A string converted to Date goes through
// ToDate, the script's date parser, instead of VariantChangeType. An overflow from
// VariantChangeType becomes the script Overflow error, and any other failure becomes a type
// mismatch.
void ChangeTo(Variant* a, Variant& r, VARTYPE vt)
{
    NullCheck(a[0]);
    Variant v = ValueOf(a[0]);
    if (v.vt == VT_BSTR && vt == VT_DATE) {
        r = Variant::Date(ToDate(v));
        return;
    }
    HRESULT hr = VariantChangeType(&r, &v, 0, vt);
    if (hr == DISP_E_OVERFLOW)
        ThrowError(kErrOverflow);
    if (FAILED(hr))
        ThrowError(kErrTypeMismatch);
}

// A Null argument raises an error here rather than becoming text.
void CStr(Vm&, Variant* a, int, Variant& r)
{
    NullCheck(a[0]);
    r = Variant(ToString(a[0]));
}
void CInt(Vm&, Variant* a, int, Variant& r)
{
    ChangeTo(a, r, VT_I2);
}
void CLng(Vm&, Variant* a, int, Variant& r)
{
    ChangeTo(a, r, VT_I4);
}
void CDbl(Vm&, Variant* a, int, Variant& r)
{
    ChangeTo(a, r, VT_R8);
}
void CSng(Vm&, Variant* a, int, Variant& r)
{
    ChangeTo(a, r, VT_R4);
}
void CByte(Vm&, Variant* a, int, Variant& r)
{
    // True is all bits set: 255 as a Byte.
    if (a[0].Deref().vt == VT_BOOL) {
        Variant b;
        b.vt = VT_UI1;
        b.bVal = a[0].Deref().boolVal ? 255 : 0;
        r = b;
        return;
    }
    ChangeTo(a, r, VT_UI1);
}
void CCur(Vm&, Variant* a, int, Variant& r)
{
    ChangeTo(a, r, VT_CY);
}
void CBool(Vm&, Variant* a, int, Variant& r)
{
    NullCheck(a[0]);
    r = Variant(ToBool(a[0]));
}
// A non-numeric string and every other type go through ToDate.
void CDate(Vm&, Variant* a, int, Variant& r)
{
    NullCheck(a[0]);
    // A number written as text is a date serial, as the number itself would be.
    double serial;
    const Variant& v = a[0].Deref();
    if (v.vt == VT_BSTR && ParseNumber(v.StringView(), serial)) {
        r = Variant::Date(serial);
        return;
    }
    r = Variant::Date(ToDate(a[0]));
}

// Shared by Hex and Oct: bits is 4 for hexadecimal and 3 for octal, and only that choice of format
// is used. A Null argument passes through as Null instead of raising an error. Example: Hex(-1) on
// an Integer prints 16 bits as "FFFF", while Hex(-1&) on a Long prints "FFFFFFFF". The 24-byte
// buffer holds the longest 32-bit octal string, which has 11 digits.
void Radix(Variant* a, Variant& r, int bits)
{
    const Variant& v = a[0].Deref();
    if (v.vt == VT_NULL) {
        r = Variant::Null();
        return;
    }
    Variant value = ValueOf(v);
    int32_t n = ToLong(value);
    uint32_t u;
    // Negative Integers print in 16 bits, negative Longs in 32, as two's complement.
    if (n < 0 && (value.vt == VT_I2 || value.vt == VT_BOOL || value.vt == VT_UI1))
        u = static_cast<uint16_t>(n);
    else
        u = static_cast<uint32_t>(n);
    char buf[24];
    std::snprintf(buf, sizeof buf, bits == 4 ? "%X" : "%o", u);
    r = Variant(std::string_view(buf));
}

void Hex(Vm&, Variant* a, int, Variant& r)
{
    Radix(a, r, 4);
}
void Oct(Vm&, Variant* a, int, Variant& r)
{
    Radix(a, r, 3);
}

// Rows give the script name, the function, and the smallest and largest argument counts.
const Builtin kConversion[] = {
    {"CStr", CStr, 1, 1},   {"CInt", CInt, 1, 1},   {"CLng", CLng, 1, 1}, {"CDbl", CDbl, 1, 1},
    {"CSng", CSng, 1, 1},   {"CByte", CByte, 1, 1}, {"CCur", CCur, 1, 1}, {"CBool", CBool, 1, 1},
    {"CDate", CDate, 1, 1}, {"Hex", Hex, 1, 1},     {"Oct", Oct, 1, 1},
};

} // namespace

} // namespace vbs::lib

namespace vbs {
BuiltinFamily ConversionBuiltins()
{
    return {lib::kConversion, std::size(lib::kConversion)};
}
} // namespace vbs
