// Math functions. Round rounds half to even, like every VBScript conversion to an integer.
#include "Library.h"
#include "automation/SafeArray.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace vbs::lib {

using namespace automation;

namespace {

// Keeps the numeric type of the argument for Abs, Int, Fix (Integer stays Integer).
Variant SameKind(const Variant& v, double d)
{
    // Integer and Long results that no longer fit are widened, not wrapped: an Integer result of
    // 32768 comes back as a Long, and a Long out of range becomes a Double. Currency is rebuilt
    // from the value scaled by 10000, and Boolean or Empty arguments come back as Integer.
    switch (v.vt) {
    case VT_I2:
        if (d >= -32768 && d <= 32767)
            return Variant(static_cast<int16_t>(d));
        return Variant(static_cast<int32_t>(d));
    case VT_I4:
        if (d >= -2147483648.0 && d <= 2147483647.0)
            return Variant(static_cast<int32_t>(d));
        return Variant(d);
    case VT_UI1:
        return Variant::Byte(static_cast<uint8_t>(d));
    case VT_R4:
        return Variant::Single(static_cast<float>(d));
    case VT_CY:
        return Variant::Currency(static_cast<int64_t>(d * 10000.0));
    case VT_DATE:
        return Variant::Date(d);
    case VT_BOOL:
    case VT_EMPTY:
        return Variant(static_cast<int16_t>(d));
    default:
        return Variant(d);
    }
}

template <double (*F)(double)> void Unary(Vm&, Variant* a, int, Variant& r)
{
    // Null passes straight through as Null. Any other argument goes through ValueOf first, so
    // SameKind picks the type of the converted value rather than of the original.
    const Variant& v = a[0].Deref();
    if (v.vt == VT_NULL) {
        r = Variant::Null();
        return;
    }
    Variant value = ValueOf(v);
    r = SameKind(value, F(ToDouble(value)));
}

double AbsD(double d)
{
    return std::fabs(d);
}
double IntD(double d)
{
    return std::floor(d);
}
double FixD(double d)
{
    return std::trunc(d);
}

void Sgn(Vm&, Variant* a, int, Variant& r)
{
    // Unlike Abs, Int and Fix, Sgn raises Invalid use of Null. Its result is always an Integer of
    // -1, 0 or 1.
    if (IsNull(a[0]))
        ThrowError(kErrInvalidNull);
    double d = ToDouble(a[0]);
    r = Variant(static_cast<int16_t>(d > 0 ? 1 : d < 0 ? -1 : 0));
}

void Round(Vm&, Variant* a, int argc, Variant& r)
{
    const Variant& v = a[0].Deref();
    if (v.vt == VT_NULL) {
        r = Variant::Null();
        return;
    }
    int32_t places = argc > 1 && !Missing(a[1]) ? ToLong(a[1]) : 0;
    // Places defaults to 0; a negative count raises Invalid procedure call.
    if (places < 0)
        ThrowError(kErrInvalidCall);
    Variant value = ValueOf(v);
    double d = ToDouble(value);
    double scale = std::pow(10.0, places);
    double scaled = d * scale;
    // Undo binary noise before rounding half to even (2.675 is 2.67499.. in binary).
    double nearest = std::nearbyint(scaled);
    if (std::fabs(scaled - nearest) < 1e-9 * std::max(1.0, std::fabs(scaled)))
        scaled = nearest;
    // nearbyint in the default rounding mode sends ties to even: Round(2.5) gives 2 and Round(3.5)
    // gives 4. Round(0.125, 2) scales to 12.5 and gives 0.12.
    double rounded = std::nearbyint(scaled) / scale;
    // Integer, Long, Byte, Currency and Single keep their type through SameKind. Boolean gives
    // True for any nonzero result, and Empty gives an Integer. Every other type, including Date
    // and String, gives a Double.
    if (value.vt == VT_I2 || value.vt == VT_I4 || value.vt == VT_UI1 || value.vt == VT_CY ||
        value.vt == VT_R4)
        r = SameKind(value, rounded);
    else if (value.vt == VT_BOOL)
        r = Variant(rounded != 0);
    else if (value.vt == VT_EMPTY)
        r = Variant(static_cast<int16_t>(rounded));
    else
        r = Variant(rounded);
}

void Checked(Variant& r, double d)
{
    // Shared by the trigonometric functions: a NaN or infinite result raises Invalid procedure
    // call instead of reaching the script.
    if (std::isnan(d) || std::isinf(d))
        ThrowError(kErrInvalidCall);
    r = Variant(d);
}

void Sqr(Vm&, Variant* a, int, Variant& r)
{
    double d = ToDouble(a[0]);
    if (d < 0)
        ThrowError(kErrInvalidCall);
    r = Variant(std::sqrt(d));
}

void Exp(Vm&, Variant* a, int, Variant& r)
{
    double d = std::exp(ToDouble(a[0]));
    // Large arguments such as Exp(710) overflow to infinity and raise Overflow.
    if (std::isinf(d))
        ThrowError(kErrOverflow);
    r = Variant(d);
}

void Log(Vm&, Variant* a, int, Variant& r)
{
    double d = ToDouble(a[0]);
    // Zero and negative arguments raise Invalid procedure call.
    if (d <= 0)
        ThrowError(kErrInvalidCall);
    r = Variant(std::log(d));
}

void Sin(Vm&, Variant* a, int, Variant& r)
{
    Checked(r, std::sin(ToDouble(a[0])));
}
void Cos(Vm&, Variant* a, int, Variant& r)
{
    Checked(r, std::cos(ToDouble(a[0])));
}
void Tan(Vm&, Variant* a, int, Variant& r)
{
    Checked(r, std::tan(ToDouble(a[0])));
}
void Atn(Vm&, Variant* a, int, Variant& r)
{
    Checked(r, std::atan(ToDouble(a[0])));
}

// Rnd: the 24-bit linear congruential generator of the language, so that Rnd(-x) then Randomize
// gives repeatable sequences.
float NextRnd(Vm& vm)
{
    // The seed stays within 24 bits, and dividing by 2^24 maps it into [0, 1).
    vm.rndSeed = (vm.rndSeed * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu;
    return static_cast<float>(vm.rndSeed) / 16777216.0f;
}

void Rnd(Vm& vm, Variant* a, int argc, Variant& r)
{
    // No argument or a positive one advances the generator. Zero skips both branches and returns
    // the previous number again.
    if (argc == 0 || Missing(a[0])) {
        vm.lastRnd = NextRnd(vm);
    } else {
        float n = static_cast<float>(ToDouble(a[0]));
        if (n < 0) {
            uint32_t bits;
            std::memcpy(&bits, &n, 4);
            // A negative argument reseeds from the bit pattern of its Single value plus that
            // pattern's top byte, masked to 24 bits. The same negative number therefore always
            // yields the same next value.
            vm.rndSeed = (bits + (bits >> 24)) & 0xFFFFFFu;
            vm.lastRnd = NextRnd(vm);
        } else if (n > 0) {
            vm.lastRnd = NextRnd(vm);
        }
    }
    r = Variant::Single(static_cast<float>(vm.lastRnd));
}

void Randomize(Vm& vm, Variant* a, int argc, Variant& r)
{
    double seed;
    // Without an argument, the seed comes from the steady clock count, reduced modulo 86400000 and
    // divided by 1000.
    if (argc == 0 || Missing(a[0]))
        seed = static_cast<double>(std::chrono::steady_clock::now().time_since_epoch().count() % 86400000) /
               1000.0;
    else
        seed = ToDouble(a[0]);
    uint64_t bits;
    std::memcpy(&bits, &seed, 8);
    // The two 32-bit halves of the Double's bits are XORed, folded to 16 bits and shifted into the
    // middle two bytes of the seed. The low byte of the current seed is kept.
    uint32_t mixed = static_cast<uint32_t>(bits >> 32) ^ static_cast<uint32_t>(bits);
    mixed = ((mixed & 0xFFFF) ^ (mixed >> 16)) << 8;
    vm.rndSeed = (vm.rndSeed & 0xFF) | (mixed & 0xFFFF00);
    // Randomize returns Empty.
    r.Clear();
}

void Rgb(Vm&, Variant* a, int, Variant& r)
{
    int32_t value = 0;
    // a[2] is read first and a[0] last, so a[0] lands in the low byte. RGB(1, 2, 3) goes 3, then
    // 3*256+2 = 770, then 770*256+1 = 197121.
    for (int i = 2; i >= 0; --i) {
        int32_t part = ToLong(a[i]);
        // A negative part raises Invalid procedure call.
        if (part < 0)
            ThrowError(kErrInvalidCall);
        value = value * 256 + std::min(part, 255); // more than 255 counts as 255
    }
    r = Variant(value);
}

const Builtin kMath[] = {
    {"Abs", Unary<AbsD>, 1, 1}, {"Int", Unary<IntD>, 1, 1},
    {"Fix", Unary<FixD>, 1, 1}, {"Sgn", Sgn, 1, 1},
    {"Round", Round, 1, 2},     {"Sqr", Sqr, 1, 1},
    {"Exp", Exp, 1, 1},         {"Log", Log, 1, 1},
    {"Sin", Sin, 1, 1},         {"Cos", Cos, 1, 1},
    {"Tan", Tan, 1, 1},         {"Atn", Atn, 1, 1},
    {"Rnd", Rnd, 0, 1},         {"Randomize", Randomize, 0, 1},
    {"RGB", Rgb, 3, 3},
};

} // namespace

} // namespace vbs::lib

namespace vbs {
BuiltinFamily MathBuiltins()
{
    return {lib::kMath, std::size(lib::kMath)};
}
} // namespace vbs
