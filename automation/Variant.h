#pragma once

#include "Bstr.h"
#include "Unknown.h"

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

enum VARENUM : VARTYPE
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

class SafeArray;

// A tagged value with the Windows type codes. Copies share strings and arrays (reference counted)
// and add a reference to objects; VT_BYREF values point at storage they do not own.
class Variant
{
public:
    VARTYPE vt = VT_EMPTY;
    uint16_t wReserved1 = 0;
    uint16_t wReserved2 = 0;
    uint16_t wReserved3 = 0;
    union {
        int64_t llVal;
        int32_t lVal;
        uint8_t bVal;
        int16_t iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        int64_t cyVal; // currency: value times 10,000
        double date;   // days since 1899-12-30, time as the fraction
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SafeArray* parray;
        Variant* pvarVal;
        void* byref;
        int32_t* plVal;
        int16_t* piVal;
        double* pdblVal;
        BSTR* pbstrVal;
        IDispatch** ppdispVal;
        VARIANT_BOOL* pboolVal;
    };

    Variant() : llVal(0) {}
    Variant(const Variant& o) : vt(o.vt), llVal(o.llVal)
    {
        if (OwnsResource(vt))
            AddRefResource();
    }
    Variant(Variant&& o) noexcept : vt(o.vt), llVal(o.llVal) { o.vt = VT_EMPTY; }
    ~Variant()
    {
        if (OwnsResource(vt))
            ReleaseResource();
    }
    Variant& operator=(const Variant& o)
    {
        if (this != &o) {
            Variant copy(o);
            Swap(copy);
        }
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept
    {
        if (this != &o) {
            Clear();
            vt = o.vt;
            llVal = o.llVal;
            o.vt = VT_EMPTY;
        }
        return *this;
    }
    void Swap(Variant& o) noexcept
    {
        std::swap(vt, o.vt);
        std::swap(llVal, o.llVal);
    }

    // Scalars are written as one 64-bit store: a narrower store followed by a full-width read of
    // the same value would stall the processor's store forwarding on every copy.
    explicit Variant(int32_t v) : vt(VT_I4), llVal(static_cast<int64_t>(static_cast<uint32_t>(v))) {}
    explicit Variant(int16_t v) : vt(VT_I2), llVal(static_cast<int64_t>(static_cast<uint16_t>(v))) {}
    explicit Variant(double v) : vt(VT_R8), llVal(std::bit_cast<int64_t>(v)) {}
    explicit Variant(bool v) : vt(VT_BOOL), llVal(v ? 0xFFFF : 0) {}
    explicit Variant(std::string_view s) : vt(VT_BSTR), llVal(0) { bstrVal = SysAllocString(s); }
    explicit Variant(const char* s) : Variant(std::string_view(s ? s : "")) {}
    explicit Variant(const std::string& s) : Variant(std::string_view(s)) {}
    // Adds a reference to the object (null gives a Nothing object value).
    explicit Variant(IDispatch* d);

    static Variant Null()
    {
        Variant v;
        v.vt = VT_NULL;
        return v;
    }
    static Variant Byte(uint8_t b)
    {
        Variant v;
        v.vt = VT_UI1;
        v.bVal = b;
        return v;
    }
    static Variant Single(float f)
    {
        Variant v;
        v.vt = VT_R4;
        v.fltVal = f;
        return v;
    }
    static Variant Date(double d)
    {
        Variant v;
        v.vt = VT_DATE;
        v.date = d;
        return v;
    }
    static Variant Currency(int64_t scaled)
    {
        Variant v;
        v.vt = VT_CY;
        v.cyVal = scaled;
        return v;
    }
    static Variant Error(SCODE code)
    {
        Variant v;
        v.vt = VT_ERROR;
        v.scode = code;
        return v;
    }
    // The marker for an optional argument the caller left out.
    static Variant Missing() { return Error(DISP_E_PARAMNOTFOUND); }
    // Takes over the string.
    static Variant AttachBstr(BSTR s)
    {
        Variant v;
        v.vt = VT_BSTR;
        v.bstrVal = s;
        return v;
    }
    // Takes over the reference.
    static Variant AttachDispatch(IDispatch* d)
    {
        Variant v;
        v.vt = VT_DISPATCH;
        v.pdispVal = d;
        return v;
    }
    static Variant AttachUnknown(IUnknown* u)
    {
        Variant v;
        v.vt = VT_UNKNOWN;
        v.punkVal = u;
        return v;
    }
    // Takes over the array reference (a VT_ARRAY | VT_VARIANT value).
    static Variant AttachArray(SafeArray* a);
    static Variant Ref(Variant* target)
    {
        Variant v;
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = target;
        return v;
    }

    // Replace a value that owns nothing (the interpreter's fast paths).
    void SetI2(int16_t v)
    {
        vt = VT_I2;
        llVal = static_cast<int64_t>(static_cast<uint16_t>(v));
    }
    void SetI4(int32_t v)
    {
        vt = VT_I4;
        llVal = static_cast<int64_t>(static_cast<uint32_t>(v));
    }
    void SetR8(double v)
    {
        vt = VT_R8;
        llVal = std::bit_cast<int64_t>(v);
    }
    void SetBool(bool v)
    {
        vt = VT_BOOL;
        llVal = v ? 0xFFFF : 0;
    }

    void Clear()
    {
        if (OwnsResource(vt))
            ReleaseResource();
        vt = VT_EMPTY;
        llVal = 0;
    }

    // Follows a VT_BYREF | VT_VARIANT chain to the value it names.
    const Variant& Deref() const
    {
        const Variant* v = this;
        while (v->vt == (VT_BYREF | VT_VARIANT))
            v = v->pvarVal;
        return *v;
    }
    Variant& Deref()
    {
        Variant* v = this;
        while (v->vt == (VT_BYREF | VT_VARIANT))
            v = v->pvarVal;
        return *v;
    }

    bool IsEmpty() const { return vt == VT_EMPTY; }
    bool IsNull() const { return vt == VT_NULL; }
    bool IsMissing() const { return vt == VT_ERROR && scode == DISP_E_PARAMNOTFOUND; }
    bool IsObject() const { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }
    bool IsArray() const { return (vt & VT_ARRAY) != 0; }
    std::string_view StringView() const
    {
        return vt == VT_BSTR ? SysStringView(bstrVal) : std::string_view();
    }

    // Checked on every copy and destruction, so a bit test for the common small codes:
    // bits 8, 9 and 13 are VT_BSTR, VT_DISPATCH and VT_UNKNOWN.
    static constexpr bool OwnsResource(VARTYPE t)
    {
        if (t < 16)
            return (0x2300u >> t) & 1u;
        return (t & (VT_ARRAY | VT_BYREF)) == VT_ARRAY;
    }

private:
    void AddRefResource();
    void ReleaseResource();
};
static_assert(sizeof(Variant) == 16);

// COM-style helpers over Variant.
HRESULT VariantClear(Variant* v);
HRESULT VariantCopy(Variant* dest, const Variant* src);
// Copies, following a by-reference value to the value it names.
HRESULT VariantCopyInd(Variant* dest, const Variant* src);

// The conversions scripts rely on (conversions.cpp): numbers are parsed and printed the way
// VBScript does in an English locale, Booleans are -1 and 0, dates are days since 1899-12-30.
constexpr uint16_t VARIANT_NOVALUEPROP = 1;
constexpr uint16_t VARIANT_ALPHABOOL = 2;
HRESULT VariantChangeType(Variant* dest, const Variant* src, uint16_t flags, VARTYPE vt);

HRESULT VariantToDouble(const Variant& v, double& out);
HRESULT VariantToInt32(const Variant& v, int32_t& out);
HRESULT VariantToInt16(const Variant& v, int16_t& out);
HRESULT VariantToBool(const Variant& v, bool& out);
HRESULT VariantToCurrency(const Variant& v, int64_t& out);
HRESULT VariantToDate(const Variant& v, double& out);
HRESULT VariantToString(const Variant& v, std::string& out);
HRESULT VariantToBstr(const Variant& v, BSTR& out);

// Parses a number as VBScript reads one from a string: surrounding blanks, sign, decimal digits
// with thousands separators, fraction and exponent, or &H / &O forms.
bool ParseNumber(std::string_view text, double& out);
// 15 significant digits ("0.1", "1E+16", "1.5E-07").
std::string FormatDouble(double d);
// 7 significant digits.
std::string FormatSingle(float f);
std::string FormatCurrencyValue(int64_t scaled);
// Round half to even, as every VBScript conversion to an integer does.
double RoundHalfEven(double d);

} // namespace automation
