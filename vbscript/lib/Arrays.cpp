// Array and type functions: Array, UBound, LBound, Filter, Is*, TypeName, VarType.
#include "../Objects.h"
#include "Library.h"
#include "automation/DateTime.h"
#include "automation/SafeArray.h"

namespace vbs::lib {

using namespace automation;

namespace {

// Builds a zero-based, one-dimensional array with one element per argument. Each argument is
// dereferenced first, so a variable passed by reference is stored as its value. With no arguments
// the result is an array with no elements.
void ArrayFn(Vm&, Variant* a, int argc, Variant& r)
{
    SafeArray* arr = SafeArray::CreateVector(0, static_cast<uint32_t>(argc));
    for (int i = 0; i < argc; ++i)
        arr->Data()[i] = a[i].Deref();
    r = Variant::AttachArray(arr);
}

// Returns the SafeArray behind an argument after following any reference. A non-array value, or an
// array variant whose pointer is null, raises a type mismatch. Callers therefore never see a null
// array.
SafeArray* ArrayArg(const Variant& v)
{
    const Variant& d = v.Deref();
    if (!(d.vt & VT_ARRAY) || !d.parray)
        ThrowError(kErrTypeMismatch);
    return d.parray;
}

enum class Bounds
{
    Lower,
    Upper
};

// UBound and LBound share this helper. The dimension defaults to 1 when it is omitted or Missing,
// and it must lie in 1..Dims(). For example, UBound(x, 3) on a two-dimensional array, or UBound(x,
// 0) on any array, raises a subscript error.
void Bound(Variant* a, int argc, Variant& r, Bounds which)
{
    SafeArray* arr = ArrayArg(a[0]);
    int32_t dim = argc > 1 && !Missing(a[1]) ? ToLong(a[1]) : 1;
    if (dim < 1 || static_cast<uint32_t>(dim) > arr->Dims())
        ThrowError(kErrSubscript);
    r = Variant(which == Bounds::Upper ? arr->UBound(static_cast<uint32_t>(dim))
                                       : arr->LBound(static_cast<uint32_t>(dim)));
}

void UBound(Vm&, Variant* a, int argc, Variant& r)
{
    Bound(a, argc, r, Bounds::Upper);
}
void LBound(Vm&, Variant* a, int argc, Variant& r)
{
    Bound(a, argc, r, Bounds::Lower);
}

// Works only on one-dimensional arrays and rejects a Null match string. Each element is turned
// into a string, and a kept element is stored as that string rather than in its original type. A
// Null element stops the scan with an error. Example: Filter(Array("ab", "cd", "abc"), "b") gives
// ("ab", "abc"), and with include False it gives ("cd"). When nothing is kept, the result is an
// empty vector.
void Filter(Vm&, Variant* a, int argc, Variant& r)
{
    SafeArray* arr = ArrayArg(a[0]);
    if (arr->Dims() != 1)
        ThrowError(kErrTypeMismatch);
    if (IsNull(a[1]))
        ThrowError(kErrInvalidNull);
    std::string t;
    std::string match(Text(a[1], t));
    bool include = argc > 2 && !Missing(a[2]) ? ToBool(a[2]) : true;
    // Text comparison needs a fourth argument that TextCompare accepts. Both the pattern and each
    // element are then lower-cased before searching.
    bool text = argc > 3 && TextCompare(a[3]);
    if (text)
        match = LowerText(match);
    std::vector<Variant> kept;
    for (size_t i = 0; i < arr->Count(); ++i) {
        const Variant& e = arr->Data()[i];
        if (e.vt == VT_NULL)
            ThrowError(kErrInvalidNull);
        std::string s = ToString(e);
        bool found = (text ? LowerText(s) : s).find(match) != std::string::npos;
        // One test covers both modes: matches are kept when include is True, and non-matches are
        // kept when it is False.
        if (found == include)
            kept.push_back(Variant(s));
    }
    SafeArray* out = SafeArray::CreateVector(0, static_cast<uint32_t>(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i)
        out->Data()[i] = std::move(kept[i]);
    r = Variant::AttachArray(out);
}

void IsEmpty(Vm&, Variant* a, int, Variant& r)
{
    r = Variant(a[0].Deref().vt == VT_EMPTY);
}
void IsNullFn(Vm&, Variant* a, int, Variant& r)
{
    r = Variant(a[0].Deref().vt == VT_NULL);
}
void IsArray(Vm&, Variant* a, int, Variant& r)
{
    r = Variant((a[0].Deref().vt & VT_ARRAY) != 0);
}
void IsObject(Vm&, Variant* a, int, Variant& r)
{
    VARTYPE vt = a[0].Deref().vt;
    r = Variant(vt == VT_DISPATCH || vt == VT_UNKNOWN);
}
// An object is judged by its default value from ValueOf. A script error raised while reading that
// value yields False instead of propagating.
void IsNumeric(Vm&, Variant* a, int, Variant& r)
{
    const Variant& v = a[0].Deref();
    if (v.vt == VT_DISPATCH) {
        try {
            r = Variant(IsNumericValue(ValueOf(v)));
        } catch (ScriptError&) {
            r = Variant(false);
        }
        return;
    }
    r = Variant(IsNumericValue(v));
}
// Only Date values and strings can qualify. A string qualifies when ParseDate accepts it, and
// numbers never count as dates here.
void IsDate(Vm&, Variant* a, int, Variant& r)
{
    const Variant& v = a[0].Deref();
    if (v.vt == VT_DATE) {
        r = Variant(true);
        return;
    }
    if (v.vt == VT_BSTR) {
        double d;
        r = Variant(ParseDate(v.StringView(), d));
        return;
    }
    r = Variant(false);
}

// Maps a scalar VARTYPE to its script type name. Any type not listed, VT_UNKNOWN included, falls
// back to "Unknown".
const char* TypeNameOf(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
        return "Empty";
    case VT_NULL:
        return "Null";
    case VT_I2:
        return "Integer";
    case VT_I4:
        return "Long";
    case VT_R4:
        return "Single";
    case VT_R8:
        return "Double";
    case VT_CY:
        return "Currency";
    case VT_DATE:
        return "Date";
    case VT_BSTR:
        return "String";
    case VT_BOOL:
        return "Boolean";
    case VT_ERROR:
        return "Error";
    case VT_UI1:
        return "Byte";
    case VT_UNKNOWN:
        return "Unknown";
    default:
        return "Unknown";
    }
}

// Arrays report "Variant()" whatever their element type. A null dispatch pointer reports
// "Nothing", and a script class instance reports its declared class name. Any other object is
// named by ObjectTypeName.
void TypeName(Vm&, Variant* a, int, Variant& r)
{
    const Variant& v = a[0].Deref();
    if (v.vt & VT_ARRAY) {
        r = Variant("Variant()");
        return;
    }
    if (v.vt == VT_DISPATCH) {
        if (!v.pdispVal) {
            r = Variant("Nothing");
            return;
        }
        if (auto* ci = dynamic_cast<ClassInstance*>(v.pdispVal)) {
            r = Variant(ci->Class()->name);
            return;
        }
        // Objects may name themselves through a TypeName-style "ClassName" member; default "Object".
        r = Variant(ObjectTypeName(v.pdispVal));
        return;
    }
    r = Variant(TypeNameOf(v.vt));
}

// An array reports VT_ARRAY | VT_VARIANT (8192 + 12 = 8204) whatever its element type. Any other
// value reports its own vt after dereferencing.
void VarType(Vm&, Variant* a, int, Variant& r)
{
    const Variant& v = a[0].Deref();
    if (v.vt & VT_ARRAY) {
        r = Variant(static_cast<int16_t>(VT_ARRAY | VT_VARIANT));
        return;
    }
    r = Variant(static_cast<int16_t>(v.vt));
}

// Each row gives the script name, the function, and the smallest and largest argument counts. The
// counts match how each function reads argc; for example, Filter always reads a[1], so its minimum
// is 2.
const Builtin kArrays[] = {
    {"Array", ArrayFn, 0, 255}, {"UBound", UBound, 1, 2},     {"LBound", LBound, 1, 2},
    {"Filter", Filter, 2, 4},   {"IsEmpty", IsEmpty, 1, 1},   {"IsNull", IsNullFn, 1, 1},
    {"IsArray", IsArray, 1, 1}, {"IsObject", IsObject, 1, 1}, {"IsNumeric", IsNumeric, 1, 1},
    {"IsDate", IsDate, 1, 1},   {"TypeName", TypeName, 1, 1}, {"VarType", VarType, 1, 1},
};

} // namespace

} // namespace vbs::lib

namespace vbs {
// Hands the private table and its length to the library's registration code.
BuiltinFamily ArrayBuiltins()
{
    return {lib::kArrays, std::size(lib::kArrays)};
}
} // namespace vbs
