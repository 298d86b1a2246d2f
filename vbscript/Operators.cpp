/*
 * Implements the script's arithmetic, concatenation, logical and comparison operators and the
 * conversions they rest on. Operands are dereferenced first, Null mostly yields Null or an
 * invalid-use error, and object operands are replaced by their default value through ValueOf.
 * Numeric operators turn both operands into a Num tagged with a Rank and take the wider rank with
 * Combine. They then compute in 64-bit integers, scaled currency or doubles, and narrow the result
 * back to the smallest type that rank allows. Errors are thrown as script error numbers, never
 * returned.
 */
#include "Operators.h"

#include "Errors.h"
#include "automation/DateTime.h"
#include "automation/SafeArray.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace vbs {

using namespace automation;

namespace {

// The order is the widening order: Combine takes the larger rank, and tests such as rank <= kI4
// rely on the integer ranks coming first.
enum Rank
{
    kUI1 = 0,
    kI2 = 1,
    kI4 = 2,
    kR4 = 3,
    kR8 = 4,
    kCY = 5,
    kDate = 6
};

struct Num
{
    Rank rank;
    // Currency is held scaled by 10000, so 1.5 is stored as 15000.
    int64_t i = 0; // integer ranks and currency (scaled)
    double d = 0;  // floating ranks and dates
};

// Empty becomes Integer 0 and True becomes Integer -1. Every numeric string parses to Double rank,
// so "3" * 2 yields a Double; other strings are a type mismatch.
Num ToNum(const Variant& in)
{
    const Variant& v = in.Deref();
    switch (v.vt) {
    case VT_EMPTY:
        return Num{kI2, 0, 0};
    case VT_BOOL:
        return Num{kI2, v.boolVal ? -1 : 0, 0};
    case VT_UI1:
        return Num{kUI1, v.bVal, 0};
    case VT_I2:
        return Num{kI2, v.iVal, 0};
    case VT_I4:
        return Num{kI4, v.lVal, 0};
    case VT_R4:
        return Num{kR4, 0, v.fltVal};
    case VT_R8:
        return Num{kR8, 0, v.dblVal};
    case VT_CY:
        return Num{kCY, v.cyVal, 0};
    case VT_DATE:
        return Num{kDate, 0, v.date};
    case VT_BSTR: {
        double d;
        if (!ParseNumber(v.StringView(), d))
            ThrowError(kErrTypeMismatch);
        return Num{kR8, 0, d};
    }
    case VT_DISPATCH:
        return ToNum(ValueOf(v));
    default:
        ThrowError(kErrTypeMismatch);
    }
}

double AsDouble(const Num& n)
{
    switch (n.rank) {
    case kUI1:
    case kI2:
    case kI4:
        return static_cast<double>(n.i);
    case kCY:
        return static_cast<double>(n.i) / 10000.0;
    case kR4:
    case kR8:
    case kDate:
        return n.d;
    }
    return 0;
}

int64_t AsCurrency(const Num& n)
{
    if (n.rank == kCY)
        return n.i;
    // Rounding is half to even on the scaled value, so 0.00005 becomes 0.5 and then 0. The negated
    // range test also rejects NaN.
    double d = RoundHalfEven(AsDouble(n) * 10000.0);
    if (!(d >= -9.2233720368547758e18 && d <= 9.2233720368547758e18))
        ThrowError(kErrOverflow);
    return static_cast<int64_t>(d);
}

// Gives the narrowest type the rank allows that holds the value. Integer 32767 + 1 becomes Long
// 32768, Byte 255 + 1 becomes Integer 256, and a sum past the Long range becomes Double.
Variant IntegerResult(int64_t r, Rank rank)
{
    if (rank == kUI1 && r >= 0 && r <= 255)
        return Variant::Byte(static_cast<uint8_t>(r));
    if (rank <= kI2 && r >= -32768 && r <= 32767)
        return Variant(static_cast<int16_t>(r));
    if (r >= INT32_MIN && r <= INT32_MAX)
        return Variant(static_cast<int32_t>(r));
    return Variant(static_cast<double>(r));
}

Variant FloatResult(double d, Rank rank)
{
    if (std::isinf(d) || std::isnan(d))
        ThrowError(kErrOverflow);
    // A value past the Single range widens to Double instead of failing.
    if (rank == kR4) {
        if (std::fabs(d) > 3.402823466e38)
            return Variant(d);
        return Variant::Single(static_cast<float>(d));
    }
    if (rank == kDate) {
        // The upper bound kMaxDate + 1 is exclusive, so times during the last allowed day still
        // fit.
        if (!(d >= kMinDate && d < kMaxDate + 1))
            ThrowError(kErrOverflow);
        return Variant::Date(d);
    }
    return Variant(d);
}

Rank Combine(Rank a, Rank b)
{
    // Byte with Integer gives Integer, and Date outranks every other kind.
    Rank r = a > b ? a : b;
    // Single with Long needs Double to hold every Long exactly.
    if (r == kR4 && (a == kI4 || b == kI4))
        return kR8;
    return r;
}

enum class Arith
{
    Add,
    Sub,
    Mul
};

Variant Arithmetic(Arith op, const Variant& a, const Variant& b)
{
    Num x = ToNum(a), y = ToNum(b);
    Rank r = Combine(x.rank, y.rank);
    switch (r) {
    case kUI1:
    case kI2:
    case kI4: {
        // Byte, Integer and Long operands fit in 32 bits, so sums, differences and products cannot
        // overflow int64; IntegerResult widens them afterwards.
        int64_t v = op == Arith::Add ? x.i + y.i : op == Arith::Sub ? x.i - y.i : x.i * y.i;
        return IntegerResult(v, r);
    }
    case kCY: {
        int64_t cx = AsCurrency(x), cy = AsCurrency(y);
        if (op == Arith::Mul) {
            // Both factors carry the 10000 scale, so the product is divided by it once: 1.5 * 2 is
            // 15000 * 20000 / 10000 = 30000, which is 3.0.
            long double m = static_cast<long double>(cx) * static_cast<long double>(cy) / 10000.0L;
            if (std::fabs(static_cast<double>(m)) > 9.2233720368547758e18)
                ThrowError(kErrOverflow);
            return Variant::Currency(static_cast<int64_t>(std::nearbyint(static_cast<double>(m))));
        }
        int64_t out;
        // The compiler builtins report signed overflow of the scaled sum or difference, which
        // becomes an Overflow error.
        if (op == Arith::Add ? __builtin_add_overflow(cx, cy, &out) : __builtin_sub_overflow(cx, cy, &out))
            ThrowError(kErrOverflow);
        return Variant::Currency(out);
    }
    case kDate: {
        double dx = AsDouble(x), dy = AsDouble(y);
        // Date minus Date gives Double days, Date plus or minus a number stays a Date, and a
        // product is a Double.
        if (op == Arith::Mul)
            return FloatResult(dx * dy, kR8);
        if (op == Arith::Sub && x.rank == kDate && y.rank == kDate)
            return FloatResult(dx - dy, kR8);
        return FloatResult(op == Arith::Add ? dx + dy : dx - dy, kDate);
    }
    case kR4:
    case kR8: {
        double dx = AsDouble(x), dy = AsDouble(y);
        double v = op == Arith::Add ? dx + dy : op == Arith::Sub ? dx - dy : dx * dy;
        return FloatResult(v, r);
    }
    }
    return Variant();
}

// Operand of \, Mod and the logical operators: an integer of the narrowest fitting kind.
Num ToIntegerOperand(const Variant& v)
{
    // Integer ranks pass through unchanged; anything else is rounded half to even into a Long, so
    // 2.5 gives 2, 3.5 gives 4, and 3e9 overflows.
    Num n = ToNum(v);
    if (n.rank <= kI4)
        return n;
    double d = RoundHalfEven(AsDouble(n));
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        ThrowError(kErrOverflow);
    return Num{kI4, static_cast<int64_t>(d), 0};
}

} // namespace

// A non-object passes through unchanged. An IUnknown is asked for IDispatch and that reference is
// dropped at once; the Variant still holds the object. The default member is invoked as a property
// get or method, and an object result is resolved again.
Variant ValueOf(const Variant& in)
{
    const Variant& v = in.Deref();
    if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN)
        return v;
    IDispatch* d = nullptr;
    if (v.vt == VT_DISPATCH)
        d = v.pdispVal;
    else if (v.punkVal)
        v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), d ? d->Release() : 0u;
    if (!d)
        ThrowError(kErrObjectNotSet);
    DISPPARAMS none;
    Variant result;
    EXCEPINFO ei;
    HRESULT hr = d->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &result,
                           &ei, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        ScriptError e;
        // A zero scode becomes E_FAIL so the error still carries a failure number.
        e.number = ErrorNumberFromHResult(ei.scode ? ei.scode : E_FAIL);
        e.description = SysStringView(ei.bstrDescription);
        e.source = SysStringView(ei.bstrSource);
        // The strings have already been copied into the error, so the EXCEPINFO can be freed
        // before throwing.
        ClearExcepInfo(ei);
        throw e;
    }
    if (FAILED(hr))
        ThrowHResult(hr == DISP_E_MEMBERNOTFOUND ? hr : hr);
    if (result.vt == VT_DISPATCH)
        return ValueOf(result);
    return result;
}

Variant Add(const Variant& ain, const Variant& bin)
{
    const Variant& a = ain.Deref();
    const Variant& b = bin.Deref();
    // Null wins over everything, two strings concatenate, and a string with Empty is returned
    // unchanged. Objects are resolved and the addition retried, so string default values also
    // concatenate; other pairs add numerically, so "2" + 3 gives Double 5.
    if (a.vt == VT_NULL || b.vt == VT_NULL)
        return Variant::Null();
    if (a.vt == VT_BSTR && b.vt == VT_BSTR)
        return Concat(a, b);
    if ((a.vt == VT_BSTR && b.vt == VT_EMPTY) || (a.vt == VT_EMPTY && b.vt == VT_BSTR))
        return a.vt == VT_BSTR ? a : b;
    if (a.vt == VT_DISPATCH || b.vt == VT_DISPATCH)
        return Add(ValueOf(a), ValueOf(b));
    return Arithmetic(Arith::Add, a, b);
}

Variant Subtract(const Variant& a, const Variant& b)
{
    if (a.Deref().vt == VT_NULL || b.Deref().vt == VT_NULL)
        return Variant::Null();
    return Arithmetic(Arith::Sub, a, b);
}

Variant Multiply(const Variant& a, const Variant& b)
{
    if (a.Deref().vt == VT_NULL || b.Deref().vt == VT_NULL)
        return Variant::Null();
    return Arithmetic(Arith::Mul, a, b);
}

Variant Divide(const Variant& a, const Variant& b)
{
    if (a.Deref().vt == VT_NULL || b.Deref().vt == VT_NULL)
        return Variant::Null();
    Num x = ToNum(a), y = ToNum(b);
    double dy = AsDouble(y), dx = AsDouble(x);
    // 0 / 0 is an Overflow error, while any other number over zero is Division by zero.
    if (dy == 0)
        ThrowError(dx == 0 ? kErrOverflow : kErrDivByZero);
    Rank r = Combine(x.rank, y.rank);
    // The quotient is Single only when the combined rank is Single, so 6 / 3 with Integer operands
    // gives Double 2.
    return FloatResult(dx / dy, r == kR4 ? kR4 : kR8);
}

Variant IntDivide(const Variant& a, const Variant& b)
{
    if (a.Deref().vt == VT_NULL || b.Deref().vt == VT_NULL)
        return Variant::Null();
    Num x = ToIntegerOperand(a), y = ToIntegerOperand(b);
    if (y.i == 0)
        ThrowError(kErrDivByZero);
    return IntegerResult(x.i / y.i, x.rank > y.rank ? x.rank : y.rank);
}

Variant Modulo(const Variant& a, const Variant& b)
{
    if (a.Deref().vt == VT_NULL || b.Deref().vt == VT_NULL)
        return Variant::Null();
    Num x = ToIntegerOperand(a), y = ToIntegerOperand(b);
    if (y.i == 0)
        ThrowError(kErrDivByZero);
    // The remainder takes the sign of the dividend, so -7 Mod 3 is -1; operands are rounded first,
    // so 5.5 Mod 2 is 6 Mod 2, which is 0.
    return IntegerResult(x.i % y.i, x.rank > y.rank ? x.rank : y.rank);
}

Variant Power(const Variant& a, const Variant& b)
{
    if (a.Deref().vt == VT_NULL || b.Deref().vt == VT_NULL)
        return Variant::Null();
    // The result is always a Double. A NaN, as from (-8) ^ 0.5, is an invalid call, and an
    // infinity from a zero base, as 0 ^ -1, is Division by zero.
    double x = ToDouble(a), y = ToDouble(b);
    double r = std::pow(x, y);
    if (std::isnan(r))
        ThrowError(kErrInvalidCall);
    if (std::isinf(r))
        ThrowError(x == 0 ? kErrDivByZero : kErrOverflow);
    return Variant(r);
}

Variant Concat(const Variant& ain, const Variant& bin)
{
    const Variant& a = ain.Deref();
    const Variant& b = bin.Deref();
    // Only two Nulls give Null; a single Null adds nothing, as does Empty.
    if (a.vt == VT_NULL && b.vt == VT_NULL)
        return Variant::Null();
    std::string s;
    if (a.vt == VT_BSTR && b.vt == VT_BSTR) {
        std::string_view x = a.StringView(), y = b.StringView();
        // Two strings are joined straight into one BSTR, with no intermediate std::string.
        BSTR r = SysAllocStringLen(nullptr, x.size() + y.size());
        std::memcpy(r, x.data(), x.size());
        std::memcpy(r + x.size(), y.data(), y.size());
        return Variant::AttachBstr(r);
    }
    if (a.vt != VT_NULL)
        AppendString(a, s);
    if (b.vt != VT_NULL)
        AppendString(b, s);
    return Variant(s);
}

Variant Negate(const Variant& in)
{
    const Variant& v = in.Deref();
    switch (v.vt) {
    case VT_NULL:
        return Variant::Null();
    case VT_EMPTY:
        // Empty gives Integer 0, True (-1) gives 1, and Byte widens to Integer so -255 fits.
        // Integer -(-32768) widens to Long through IntegerResult; strings become a negated Double.
        return Variant(int16_t(0));
    case VT_BOOL:
        return Variant(static_cast<int16_t>(v.boolVal ? 1 : 0));
    case VT_UI1:
        return Variant(static_cast<int16_t>(-v.bVal));
    case VT_I2:
        return IntegerResult(-static_cast<int64_t>(v.iVal), kI2);
    case VT_I4:
        return IntegerResult(-static_cast<int64_t>(v.lVal), kI4);
    case VT_R4:
        return Variant::Single(-v.fltVal);
    case VT_R8:
        return Variant(-v.dblVal);
    case VT_CY:
        return Variant::Currency(-v.cyVal);
    case VT_DATE:
        return Variant::Date(-v.date);
    case VT_BSTR:
        return Variant(-ToDouble(v));
    case VT_DISPATCH:
        return Negate(ValueOf(v));
    default:
        ThrowError(kErrTypeMismatch);
    }
}

Variant NotOp(const Variant& in)
{
    const Variant& v = in.Deref();
    switch (v.vt) {
    case VT_NULL:
        return Variant::Null();
    case VT_BOOL:
        // Boolean stays Boolean and Empty gives Integer -1. A Byte complement stays a Byte, so Not
        // 0 gives 255. A numeric string gives a Long complement; other strings convert to Boolean,
        // so "True" gives False. Other kinds round to Long first: Not 2.5 is Not 2, which is -3.
        return Variant(v.boolVal == 0);
    case VT_EMPTY:
        return Variant(int16_t(-1));
    case VT_UI1:
        return Variant::Byte(static_cast<uint8_t>(~v.bVal));
    case VT_I2:
        return Variant(static_cast<int16_t>(~v.iVal));
    case VT_I4:
        return Variant(static_cast<int32_t>(~v.lVal));
    case VT_BSTR: {
        double d;
        if (!ParseNumber(v.StringView(), d)) {
            bool b;
            if (FAILED(VariantToBool(v, b)))
                ThrowError(kErrTypeMismatch);
            return Variant(!b);
        }
        return Variant(static_cast<int32_t>(~ToLong(v)));
    }
    case VT_DISPATCH:
        return NotOp(ValueOf(v));
    default:
        return Variant(static_cast<int32_t>(~ToLong(v)));
    }
}

// op is 0 for And, 1 Or, 2 Xor, 3 Eqv, 4 Imp, as the cases below use it. A Null operand gives Null
// unless the other operand decides the result: 0 And Null is 0, True Or Null is True.
Variant LogicOp(int op, const Variant& ain, const Variant& bin)
{
    const Variant& a = ain.Deref();
    const Variant& b = bin.Deref();
    bool an = a.vt == VT_NULL, bn = b.vt == VT_NULL;
    if (an || bn) {
        if (an && bn)
            return Variant::Null();
        const Variant& other = an ? b : a;
        Num o = ToIntegerOperand(other);
        bool isBool = other.vt == VT_BOOL;
        // A Boolean operand keeps a Boolean result; other operands keep their integer rank.
        auto same = [&](int64_t value) {
            return isBool ? Variant(value != 0) : IntegerResult(value, o.rank);
        };
        switch (op) {
        case 0: // And
            return o.i == 0 ? same(0) : Variant::Null();
        case 1: // Or
            return o.i == -1 ? same(-1) : Variant::Null();
        case 4: // Imp
            // With the Null on the left, Null Imp True is True; with the Null on the right, only a
            // False or 0 left side gives a defined result, True.
            if (an)
                return o.i == -1 ? same(-1) : Variant::Null();
            return o.i == 0 ? (isBool ? Variant(true) : IntegerResult(-1, o.rank)) : Variant::Null();
        default:
            return Variant::Null();
        }
    }
    // Two Booleans give a Boolean; the default case is Imp, true unless x is true and y false.
    if (a.vt == VT_BOOL && b.vt == VT_BOOL) {
        bool x = a.boolVal != 0, y = b.boolVal != 0;
        switch (op) {
        case 0:
            return Variant(x && y);
        case 1:
            return Variant(x || y);
        case 2:
            return Variant(x != y);
        case 3:
            return Variant(x == y);
        default:
            return Variant(!x || y);
        }
    }
    // Mixed operands work bitwise on rounded integers. A Boolean counts as Integer rank, so True
    // And 7 is -1 And 7, which is Integer 7.
    Num x = ToIntegerOperand(a), y = ToIntegerOperand(b);
    int64_t r;
    switch (op) {
    case 0:
        r = x.i & y.i;
        break;
    case 1:
        r = x.i | y.i;
        break;
    case 2:
        r = x.i ^ y.i;
        break;
    case 3:
        r = ~(x.i ^ y.i);
        break;
    default:
        r = ~x.i | y.i;
        break;
    }
    Rank rank = x.rank > y.rank ? x.rank : y.rank;
    // The result is cut to the wider operand's width, so Eqv of Byte 0 and Byte 0 is ~0 masked to
    // 255.
    if (rank == kUI1)
        return Variant::Byte(static_cast<uint8_t>(r & 0xFF));
    if (rank == kI2)
        return Variant(static_cast<int16_t>(r));
    return Variant(static_cast<int32_t>(r));
}

// Returns -1, 0 or 1. Text mode folds only ASCII letters; bytes from 0x80 up compare unchanged, so
// non-ASCII letters stay case-sensitive. When one string is a prefix of the other, the shorter
// sorts first: "ab" < "abc".
int CompareText(std::string_view a, std::string_view b, TextCompare mode)
{
    if (mode == TextCompare::Binary) {
        int c = a.compare(b);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x < 0x80)
            x = static_cast<unsigned char>(std::tolower(x));
        if (y < 0x80)
            y = static_cast<unsigned char>(std::tolower(y));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

namespace {

// Boolean counts as a number, while Empty and strings do not.
bool IsNumberLike(VARTYPE vt)
{
    switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_UI1:
        return true;
    default:
        return false;
    }
}

// Integer ranks compare exactly in int64, and two Currency values compare in their scaled form.
// Currency against Double compares as doubles after unscaling. Anything involving a Date uses
// doubles.
int CompareNumbers(const Variant& a, const Variant& b)
{
    Num x = ToNum(a), y = ToNum(b);
    if (x.rank <= kI4 && y.rank <= kI4)
        return x.i < y.i ? -1 : x.i > y.i ? 1 : 0;
    if (x.rank == kCY && y.rank == kCY)
        return x.i < y.i ? -1 : x.i > y.i ? 1 : 0;
    // A Single compares at its own precision: CSng(0.001 * 0.001) = 0.000001.
    if ((x.rank == kR4 && y.rank <= kR8) || (y.rank == kR4 && x.rank <= kR8)) {
        float fx = static_cast<float>(AsDouble(x)), fy = static_cast<float>(AsDouble(y));
        return fx < fy ? -1 : fx > fy ? 1 : 0;
    }
    double dx = AsDouble(x), dy = AsDouble(y);
    return dx < dy ? -1 : dx > dy ? 1 : 0;
}

} // namespace

// Returns -1, 0 or 1, or 2 when either side is Null, which callers must treat as a Null result.
// Bit 1 of literal marks the left operand as written in the source, bit 2 the right.
int Compare(const Variant& ain, const Variant& bin, int literal)
{
    const Variant& a0 = ain.Deref();
    const Variant& b0 = bin.Deref();
    if (a0.vt == VT_NULL || b0.vt == VT_NULL)
        return 2;
    if (a0.vt == VT_DISPATCH || b0.vt == VT_DISPATCH)
        return Compare(ValueOf(a0), ValueOf(b0), literal);
    const Variant& a = a0;
    const Variant& b = b0;
    if (a.vt == VT_BSTR && b.vt == VT_BSTR)
        return CompareText(a.StringView(), b.StringView(), TextCompare::Binary);
    bool an = IsNumberLike(a.vt), bnum = IsNumberLike(b.vt);
    // Empty counts as 0 against numbers, so Empty = 0 and two Empties compare equal.
    if ((an || a.vt == VT_EMPTY) && (bnum || b.vt == VT_EMPTY))
        return CompareNumbers(a, b);
    // Against a string, Empty counts as "", so Empty < "a".
    if (a.vt == VT_EMPTY && b.vt == VT_BSTR)
        return CompareText("", b.StringView(), TextCompare::Binary);
    if (a.vt == VT_BSTR && b.vt == VT_EMPTY)
        return CompareText(a.StringView(), "", TextCompare::Binary);
    // A number literal against a string variable parses the string, which must be numeric. A
    // string literal against a number variable compares the number's text in binary order: x = 5
    // with x < "10" compares "5" to "10" and returns 1.
    if ((an && b.vt == VT_BSTR) || (a.vt == VT_BSTR && bnum)) {
        bool numberFirst = an;
        bool numberLiteral = numberFirst ? (literal & 1) : (literal & 2);
        bool stringLiteral = numberFirst ? (literal & 2) : (literal & 1);
        if (numberLiteral) {
            double d;
            const Variant& s = numberFirst ? b : a;
            if (!ParseNumber(s.StringView(), d))
                ThrowError(kErrTypeMismatch);
            Variant dv(d);
            return numberFirst ? CompareNumbers(a, dv) : CompareNumbers(dv, b);
        }
        if (stringLiteral) {
            std::string n = ToString(numberFirst ? a : b);
            return numberFirst ? CompareText(n, b.StringView(), TextCompare::Binary)
                               : CompareText(a.StringView(), n, TextCompare::Binary);
        }
        // Otherwise a number is less than any string.
        return numberFirst ? -1 : 1;
    }
    // Every other pairing of kinds is a type mismatch.
    ThrowError(kErrTypeMismatch);
}

// Unlike ToBool, Null and Empty are simply false here instead of raising an error; Integers and
// Longs test for nonzero directly.
bool Truth(const Variant& in)
{
    const Variant& v = in.Deref();
    switch (v.vt) {
    case VT_BOOL:
        return v.boolVal != 0;
    case VT_NULL:
    case VT_EMPTY:
        return false;
    case VT_I2:
        return v.iVal != 0;
    case VT_I4:
        return v.lVal != 0;
    default:
        return ToBool(v);
    }
}

double ToDouble(const Variant& in)
{
    const Variant& v = in.Deref();
    if (v.vt == VT_R8)
        return v.dblVal;
    if (v.vt == VT_NULL)
        ThrowError(kErrInvalidNull);
    // Going through ToNum parses strings and unscales currency, so a Currency of 15000 scaled
    // gives 1.5.
    return AsDouble(ToNum(v));
}

int32_t ToLong(const Variant& in)
{
    const Variant& v = in.Deref();
    if (v.vt == VT_I4)
        return v.lVal;
    if (v.vt == VT_I2)
        return v.iVal;
    if (v.vt == VT_NULL)
        ThrowError(kErrInvalidNull);
    Num n = ToNum(v);
    // Byte, Boolean and Empty return their value; other kinds round half to even, so 2.5 gives 2,
    // and values outside the Long range overflow.
    if (n.rank <= kI4)
        return static_cast<int32_t>(n.i);
    double d = RoundHalfEven(AsDouble(n));
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        ThrowError(kErrOverflow);
    return static_cast<int32_t>(d);
}

int16_t ToInteger(const Variant& v)
{
    // Values are checked against the Long range first, then narrowed to the Integer range: 40000
    // overflows here.
    int32_t l = ToLong(v);
    if (l < -32768 || l > 32767)
        ThrowError(kErrOverflow);
    return static_cast<int16_t>(l);
}

bool ToBool(const Variant& in)
{
    const Variant& v = in.Deref();
    if (v.vt == VT_NULL)
        ThrowError(kErrInvalidNull);
    if (v.vt == VT_DISPATCH)
        return ToBool(ValueOf(v));
    if (v.vt == VT_BSTR) {
        // The written forms of Boolean literals convert too.
        std::string_view s = v.StringView();
        // Only spaces are trimmed before the "#TRUE#" and "#FALSE#" forms are matched without
        // regard to case; any other string goes to VariantToBool.
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        if (CompareText(s, "#TRUE#", TextCompare::IgnoreCase) == 0)
            return true;
        if (CompareText(s, "#FALSE#", TextCompare::IgnoreCase) == 0)
            return false;
    }
    bool b;
    if (FAILED(VariantToBool(v, b)))
        ThrowError(kErrTypeMismatch);
    return b;
}

void AppendString(const Variant& in, std::string& out)
{
    const Variant& v = in.Deref();
    switch (v.vt) {
    case VT_BSTR:
        out.append(v.StringView());
        return;
    case VT_I2:
    case VT_I4: {
        char digits[16];
        // 16 bytes hold the longest Long, "-2147483648", which is 11 characters; Integers and
        // Longs skip the general conversion.
        char* end = std::to_chars(digits, digits + sizeof digits, v.vt == VT_I2 ? v.iVal : v.lVal).ptr;
        out.append(digits, static_cast<size_t>(end - digits));
        return;
    }
    // Empty appends nothing, Null raises Invalid use of Null, and an object appends its default
    // value.
    case VT_EMPTY:
        return;
    case VT_NULL:
        ThrowError(kErrInvalidNull);
    case VT_DISPATCH:
        AppendString(ValueOf(v), out);
        return;
    default: {
        std::string s;
        if (FAILED(VariantToString(v, s)))
            ThrowError(kErrTypeMismatch);
        out.append(s);
        return;
    }
    }
}

std::string ToString(const Variant& v)
{
    std::string s;
    AppendString(v, s);
    return s;
}

double ToDate(const Variant& in)
{
    const Variant& v = in.Deref();
    if (v.vt == VT_DATE)
        return v.date;
    if (v.vt == VT_NULL)
        ThrowError(kErrInvalidNull);
    if (v.vt == VT_DISPATCH)
        return ToDate(ValueOf(v));
    double d;
    HRESULT hr = VariantToDate(v, d);
    // An out-of-range value is an Overflow error; any other conversion failure is a type mismatch.
    if (hr == DISP_E_OVERFLOW)
        ThrowError(kErrOverflow);
    if (FAILED(hr))
        ThrowError(kErrTypeMismatch);
    return d;
}

bool IsNumericValue(const Variant& in)
{
    const Variant& v = in.Deref();
    // Dates are number-like yet not numeric here, Empty is numeric, strings are numeric when they
    // parse, and objects are never resolved, so they give false.
    if (IsNumberLike(v.vt) && v.vt != VT_DATE)
        return true;
    if (v.vt == VT_EMPTY)
        return true;
    if (v.vt == VT_BSTR) {
        double d;
        return ParseNumber(v.StringView(), d);
    }
    return false;
}

} // namespace vbs
