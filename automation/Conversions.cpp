// Variant conversions with the rules of an English-locale Windows: the forms scripts print and read.
#include "DateTime.h"
#include "SafeArray.h"
#include "Variant.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace automation {

namespace {

// Covers the same six characters as isspace in the C locale, but does not depend on the current
// locale.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Reads the default value of an object (DISPID_VALUE), which conversions of objects use.
HRESULT DefaultValue(IDispatch* d, Variant& out)
{
    // Invokes the object with no arguments and turns any failure into a type mismatch. A default
    // value that is itself an object is refused, so the recursive conversions below never follow a
    // chain of objects.
    if (!d)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none;
    Variant result;
    HRESULT hr = d->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &result,
                           nullptr, nullptr);
    if (FAILED(hr))
        return DISP_E_TYPEMISMATCH;
    if (result.vt == VT_DISPATCH)
        return DISP_E_TYPEMISMATCH;
    out = std::move(result);
    return S_OK;
}

} // namespace

double RoundHalfEven(double d)
{
    double r = std::nearbyint(d); // default rounding mode rounds half to even
    return r;
}

bool ParseNumber(std::string_view text, double& out)
{
    size_t i = 0, n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    // Trailing NUL bytes are trimmed along with blanks, so text padded with zero bytes still
    // parses.
    while (n > i && (IsBlank(text[n - 1]) || text[n - 1] == '\0'))
        --n;
    if (i >= n)
        return false;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
        // Blanks between the sign and the digits are allowed, so "- 5" reads as -5.
        while (i < n && IsBlank(text[i]))
            ++i;
    }
    if (i + 1 < n && text[i] == '&' &&
        (text[i + 1] == 'H' || text[i + 1] == 'h' || text[i + 1] == 'O' || text[i + 1] == 'o')) {
        bool hex = text[i + 1] == 'H' || text[i + 1] == 'h';
        i += 2;
        if (i >= n)
            return false;
        uint64_t v = 0;
        size_t digits = 0;
        for (; i < n; ++i, ++digits) {
            int d;
            char c = text[i];
            if (c >= '0' && c <= '7')
                d = c - '0';
            else if (hex && c >= '8' && c <= '9')
                d = c - '0';
            else if (hex && std::isxdigit(static_cast<unsigned char>(c)))
                d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            else
                return false;
            // If the running value ever exceeds 32 bits, the literal is rejected outright.
            v = v * (hex ? 16 : 8) + static_cast<uint64_t>(d);
            if (v > 0xFFFFFFFFULL)
                return false;
        }
        double value;
        // Short literals are read as signed 16-bit values and longer ones as signed 32-bit. So
        // "&HFFFF" gives -1, "&H10000" gives 65536, "&HFFFFFFFF" gives -1, and "&O177777" (six
        // octal digits) gives -1.
        if (v <= 0xFFFF && ((hex && digits <= 4) || (!hex && v <= 0xFFFF && digits <= 6)))
            value = static_cast<int16_t>(static_cast<uint16_t>(v));
        else
            value = static_cast<int32_t>(static_cast<uint32_t>(v));
        out = negative ? -value : value;
        return true;
    }
    std::string digits;
    bool any = false, dot = false;
    for (; i < n; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            any = true;
        } else if (c == ',' && !dot && any) {
            continue;
        } else if (c == '.' && !dot) {
            digits += c;
            dot = true;
        } else {
            break;
        }
    }
    if (!any && !(dot && i < n))
        return false;
    if (!any)
        return false;
    // A D exponent is accepted like E and rewritten as e for strtod. An exponent letter with no
    // digits after it rejects the text.
    if (i < n && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        digits += 'e';
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            digits += text[i++];
        bool expDigits = false;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
            digits += text[i++];
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    // Anything left after the number rejects the whole string; a numeric prefix is not accepted on
    // its own.
    if (i != n)
        return false;
    double v = std::strtod(digits.c_str(), nullptr);
    // A value that overflows to infinity is treated as not a number.
    if (std::isinf(v))
        return false;
    out = negative ? -v : v;
    return true;
}

namespace {

std::string FormatG(double d, int precision)
{
    // Zero, including negative zero, prints as "0" rather than "-0".
    if (d == 0)
        return "0";
    char buf[64];
    // %G drops trailing zeros and switches to exponent form for very large or very small
    // magnitudes. At precision 15, 1e20 prints "1E+20" and 1.0/3 prints "0.333333333333333".
    std::snprintf(buf, sizeof buf, "%.*G", precision, d);
    return buf;
}

} // namespace

std::string FormatDouble(double d)
{
    return FormatG(d, 15);
}
std::string FormatSingle(float f)
{
    return FormatG(f, 7);
}

std::string FormatCurrencyValue(int64_t scaled)
{
    bool negative = scaled < 0;
    // Negates through scaled + 1 so that the most negative value does not overflow.
    uint64_t u = negative ? static_cast<uint64_t>(-(scaled + 1)) + 1 : static_cast<uint64_t>(scaled);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "",
                  static_cast<unsigned long long>(u / 10000), static_cast<unsigned long long>(u % 10000));
    std::string s = buf;
    // Strips trailing fraction zeros and then a bare point. The fraction always has four digits,
    // so the loop stops at the point: 12500 gives "1.25" and 0 gives "0".
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

HRESULT VariantToDouble(const Variant& in, double& out)
{
    const Variant& v = in.Deref();
    switch (v.vt) {
    case VT_EMPTY:
        out = 0;
        return S_OK;
    case VT_I2:
        out = v.iVal;
        return S_OK;
    case VT_I4:
        out = v.lVal;
        return S_OK;
    case VT_UI1:
        out = v.bVal;
        return S_OK;
    case VT_R4:
        out = v.fltVal;
        return S_OK;
    case VT_R8:
        out = v.dblVal;
        return S_OK;
    case VT_CY:
        // Currency is stored scaled by 10000, so 12500 converts to 1.25.
        out = static_cast<double>(v.cyVal) / 10000.0;
        return S_OK;
    case VT_DATE:
        out = v.date;
        return S_OK;
    case VT_BOOL:
        // True converts to -1, the all-bits-set boolean.
        out = v.boolVal ? -1.0 : 0.0;
        return S_OK;
    case VT_BSTR:
        return ParseNumber(v.StringView(), out) ? S_OK : DISP_E_TYPEMISMATCH;
    case VT_DISPATCH: {
        Variant def;
        // An object converts through its default value.
        HRESULT hr = DefaultValue(v.pdispVal, def);
        return FAILED(hr) ? hr : VariantToDouble(def, out);
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT VariantToInt32(const Variant& in, int32_t& out)
{
    const Variant& v = in.Deref();
    if (v.vt == VT_I4) {
        out = v.lVal;
        return S_OK;
    }
    if (v.vt == VT_I2) {
        out = v.iVal;
        return S_OK;
    }
    double d;
    HRESULT hr = VariantToDouble(v, d);
    if (FAILED(hr))
        return hr;
    // Rounding is half to even, so 2.5 gives 2 and 3.5 gives 4. The negated range test also sends
    // NaN to overflow.
    d = RoundHalfEven(d);
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        return DISP_E_OVERFLOW;
    out = static_cast<int32_t>(d);
    return S_OK;
}

HRESULT VariantToInt16(const Variant& in, int16_t& out)
{
    int32_t l;
    HRESULT hr = VariantToInt32(in, l);
    // An overflow from the 32-bit conversion and a value outside 16 bits both report overflow.
    // Other failures pass through unchanged.
    if (hr == DISP_E_OVERFLOW || (SUCCEEDED(hr) && (l < -32768 || l > 32767)))
        return DISP_E_OVERFLOW;
    if (FAILED(hr))
        return hr;
    out = static_cast<int16_t>(l);
    return S_OK;
}

HRESULT VariantToBool(const Variant& in, bool& out)
{
    const Variant& v = in.Deref();
    if (v.vt == VT_BOOL) {
        out = v.boolVal != 0;
        return S_OK;
    }
    if (v.vt == VT_BSTR) {
        std::string_view s = v.StringView();
        while (!s.empty() && IsBlank(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && IsBlank(s.back()))
            s.remove_suffix(1);
        // The words "true" and "false", trimmed and in any case, are recognised before numeric
        // parsing. Any other string must parse as a number, where nonzero means true.
        if (s.size() == 4 && strncasecmp(s.data(), "true", 4) == 0) {
            out = true;
            return S_OK;
        }
        if (s.size() == 5 && strncasecmp(s.data(), "false", 5) == 0) {
            out = false;
            return S_OK;
        }
    }
    double d;
    HRESULT hr = VariantToDouble(v, d);
    if (FAILED(hr))
        return hr;
    out = d != 0;
    return S_OK;
}

HRESULT VariantToCurrency(const Variant& in, int64_t& out)
{
    const Variant& v = in.Deref();
    if (v.vt == VT_CY) {
        out = v.cyVal;
        return S_OK;
    }
    double d;
    HRESULT hr = VariantToDouble(v, d);
    if (FAILED(hr))
        return hr;
    // Scales to ten-thousandths before rounding half to even. The negated range check also rejects
    // NaN.
    double scaled = RoundHalfEven(d * 10000.0);
    if (!(scaled >= -9.223372036854775807e18 && scaled <= 9.223372036854775807e18))
        return DISP_E_OVERFLOW;
    out = static_cast<int64_t>(scaled);
    return S_OK;
}

HRESULT VariantToDate(const Variant& in, double& out)
{
    const Variant& v = in.Deref();
    if (v.vt == VT_BSTR) {
        // Strings are read only as dates, so a bare numeric string such as "2" is a type mismatch
        // rather than day 2.
        if (ParseDate(v.StringView(), out))
            return S_OK;
        return DISP_E_TYPEMISMATCH;
    }
    double d;
    HRESULT hr = VariantToDouble(v, d);
    if (FAILED(hr))
        return hr;
    // The upper bound excludes kMaxDate + 1, so a time of day on the last allowed day still
    // passes.
    if (!(d >= kMinDate && d < kMaxDate + 1))
        return DISP_E_OVERFLOW;
    out = d;
    return S_OK;
}

HRESULT VariantToString(const Variant& in, std::string& out)
{
    const Variant& v = in.Deref();
    switch (v.vt) {
    case VT_EMPTY:
        out.clear();
        return S_OK;
    case VT_BSTR:
        out.assign(v.StringView());
        return S_OK;
    case VT_I2:
        out = std::to_string(v.iVal);
        return S_OK;
    case VT_I4:
        out = std::to_string(v.lVal);
        return S_OK;
    case VT_UI1:
        out = std::to_string(v.bVal);
        return S_OK;
    case VT_R4:
        out = FormatSingle(v.fltVal);
        return S_OK;
    case VT_R8:
        out = FormatDouble(v.dblVal);
        return S_OK;
    case VT_CY:
        out = FormatCurrencyValue(v.cyVal);
        return S_OK;
    case VT_DATE:
        out = FormatDate(v.date, DateFormat::General);
        return S_OK;
    case VT_BOOL:
        out = v.boolVal ? "True" : "False";
        return S_OK;
    case VT_DISPATCH: {
        Variant def;
        HRESULT hr = DefaultValue(v.pdispVal, def);
        return FAILED(hr) ? hr : VariantToString(def, out);
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT VariantToBstr(const Variant& in, BSTR& out)
{
    const Variant& v = in.Deref();
    if (v.vt == VT_BSTR) {
        // Shares the existing string by adding a reference. A null string is replaced with an
        // allocated empty one, so a successful call never yields null.
        out = SysAddRefString(v.bstrVal);
        if (!out)
            out = SysAllocString("");
        return S_OK;
    }
    std::string s;
    HRESULT hr = VariantToString(v, s);
    if (FAILED(hr))
        return hr;
    out = SysAllocString(s);
    return S_OK;
}

HRESULT VariantChangeType(Variant* dest, const Variant* src, uint16_t flags, VARTYPE vt)
{
    if (!dest || !src)
        return E_INVALIDARG;
    const Variant& s = src->Deref();
    // A source of the same type is a plain copy; references have already been followed by Deref.
    if (s.vt == vt) {
        Variant copy(s);
        *dest = std::move(copy);
        return S_OK;
    }
    // Null converts only to Variant, Null or Empty.
    if (s.vt == VT_NULL && vt != VT_VARIANT && vt != VT_NULL && vt != VT_EMPTY)
        return DISP_E_TYPEMISMATCH;
    Variant source(s);
    if (source.vt == VT_DISPATCH && vt != VT_DISPATCH && vt != VT_UNKNOWN && vt != VT_VARIANT) {
        // VARIANT_NOVALUEPROP forbids reading the default value, so an object can then become only
        // an object, an unknown or a variant.
        if (flags & VARIANT_NOVALUEPROP)
            return DISP_E_TYPEMISMATCH;
        Variant def;
        HRESULT hr = DefaultValue(source.pdispVal, def);
        if (FAILED(hr))
            return hr;
        source = std::move(def);
    }
    Variant out;
    HRESULT hr = S_OK;
    // Every case below fills out even when it fails, but dest is assigned only after success, so a
    // failed conversion leaves dest unchanged.
    switch (vt) {
    case VT_EMPTY:
        // out stays a default-constructed Variant.
        break;
    case VT_NULL:
        out = Variant::Null();
        break;
    case VT_VARIANT:
        out = source;
        break;
    case VT_I2: {
        int16_t i;
        hr = VariantToInt16(source, i);
        out = Variant(i);
        break;
    }
    case VT_I4: {
        int32_t l;
        hr = VariantToInt32(source, l);
        out = Variant(l);
        break;
    }
    case VT_UI1: {
        int32_t l;
        hr = VariantToInt32(source, l);
        // The byte range is checked on the rounded value: 255.4 converts, while 255.6 rounds to
        // 256 and overflows.
        if (SUCCEEDED(hr) && (l < 0 || l > 255))
            hr = DISP_E_OVERFLOW;
        out = Variant::Byte(static_cast<uint8_t>(l));
        break;
    }
    case VT_R4: {
        double d;
        hr = VariantToDouble(source, d);
        // Magnitudes beyond the largest float report overflow rather than becoming infinity.
        if (SUCCEEDED(hr) && std::fabs(d) > 3.402823466e38)
            hr = DISP_E_OVERFLOW;
        out = Variant::Single(static_cast<float>(d));
        break;
    }
    case VT_R8: {
        double d;
        hr = VariantToDouble(source, d);
        out = Variant(d);
        break;
    }
    case VT_CY: {
        int64_t c;
        hr = VariantToCurrency(source, c);
        out = Variant::Currency(c);
        break;
    }
    case VT_DATE: {
        double d;
        hr = VariantToDate(source, d);
        out = Variant::Date(d);
        break;
    }
    case VT_BOOL: {
        bool b;
        hr = VariantToBool(source, b);
        out = Variant(b);
        break;
    }
    case VT_BSTR: {
        BSTR b = nullptr;
        hr = VariantToBstr(source, b);
        out = Variant::AttachBstr(b);
        break;
    }
    case VT_DISPATCH:
        if (source.vt == VT_DISPATCH)
            out = source;
        else if (source.vt == VT_UNKNOWN && source.punkVal) {
            IDispatch* d = nullptr;
            // A plain unknown pointer is accepted only if it answers IDispatch.
            hr = source.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
            if (SUCCEEDED(hr))
                out = Variant::AttachDispatch(d);
            else
                hr = DISP_E_TYPEMISMATCH;
        } else
            hr = DISP_E_TYPEMISMATCH;
        break;
    case VT_UNKNOWN:
        if (source.vt == VT_DISPATCH || source.vt == VT_UNKNOWN) {
            out = source;
            // The stored pointer is kept; only the type tag changes.
            out.vt = VT_UNKNOWN;
        } else
            hr = DISP_E_TYPEMISMATCH;
        break;
    default:
        hr = DISP_E_BADVARTYPE;
        break;
    }
    if (FAILED(hr))
        return hr;
    *dest = std::move(out);
    return S_OK;
}

} // namespace automation
