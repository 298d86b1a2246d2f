/*
 * Implements the Variant members and COM-style helpers that manage what a value owns.
 * AddRefResource and ReleaseResource take or drop the reference on a string, object or array;
 * copies and destruction call them only when OwnsResource is true. VariantCopyInd resolves
 * by-reference values into owned copies. DescribeHResult maps result codes to English messages.
 */
#include "Variant.h"

#include "SafeArray.h"

namespace automation {

// llVal is zeroed first so the full 8-byte payload is defined whatever the pointer width. A null
// object stays VT_DISPATCH, the Nothing value, and takes no reference.
Variant::Variant(IDispatch* d) : vt(VT_DISPATCH), llVal(0)
{
    pdispVal = d;
    if (d)
        d->AddRef();
}

Variant Variant::AttachArray(SafeArray* a)
{
    // No AddRef is taken: the caller's reference on the array passes to the returned value, which
    // releases it when cleared or destroyed.
    Variant v;
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = a;
    return v;
}

void Variant::AddRefResource()
{
    if (vt == VT_BSTR)
        SysAddRefString(bstrVal);
    else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (punkVal)
            punkVal->AddRef();
    } else if (vt & VT_ARRAY) {
        if (parray)
            parray->AddRef();
    }
}

void Variant::ReleaseResource()
{
    if (vt == VT_BSTR)
        SysFreeString(bstrVal);
    else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (punkVal)
            punkVal->Release();
    } else if (vt & VT_ARRAY) {
        if (parray)
            parray->Release();
    }
}

HRESULT VariantClear(Variant* v)
{
    if (!v)
        return E_INVALIDARG;
    v->Clear();
    return S_OK;
}

HRESULT VariantCopy(Variant* dest, const Variant* src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    *dest = *src;
    return S_OK;
}

HRESULT VariantCopyInd(Variant* dest, const Variant* src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    // Deref first follows any chain of by-reference variants, so only by-reference values of other
    // types reach the switch.
    const Variant& s = src->Deref();
    if (s.vt & VT_BYREF) {
        Variant out;
        switch (s.vt & VT_TYPEMASK) {
        case VT_I2:
            out = Variant(*s.piVal);
            break;
        case VT_I4:
            out = Variant(*s.plVal);
            break;
        case VT_R8:
            out = Variant(*s.pdblVal);
            break;
        case VT_BOOL:
            // Any nonzero VARIANT_BOOL becomes true, which the bool constructor stores as 0xFFFF.
            out = Variant(*s.pboolVal != 0);
            break;
        case VT_BSTR:
            // The string gets its own reference before AttachBstr takes it over, so dest and the
            // referenced variable each hold one.
            out = Variant::AttachBstr(SysAddRefString(*s.pbstrVal));
            break;
        case VT_DISPATCH:
            out = Variant(*s.ppdispVal);
            break;
        default:
            // By-reference types not listed here leave dest untouched.
            return DISP_E_BADVARTYPE;
        }
        *dest = std::move(out);
        return S_OK;
    }
    *dest = s;
    return S_OK;
}

const char* DescribeHResult(HRESULT hr)
{
    struct Row
    {
        HRESULT hr;
        const char* text;
    };
    static const Row kRows[] = {
        {E_NOTIMPL, "Not implemented"},
        {E_NOINTERFACE, "No such interface supported"},
        {E_POINTER, "Invalid pointer"},
        {E_ABORT, "Operation aborted"},
        {E_FAIL, "Unspecified error"},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_ACCESSDENIED, "General access denied error"},
        {E_OUTOFMEMORY, "Out of memory"},
        {E_INVALIDARG, "The parameter is incorrect."},
        {DISP_E_MEMBERNOTFOUND, "Member not found."},
        {DISP_E_PARAMNOTFOUND, "Parameter not found."},
        {DISP_E_TYPEMISMATCH, "Type mismatch."},
        {DISP_E_UNKNOWNNAME, "Unknown name."},
        {DISP_E_NONAMEDARGS, "No named arguments."},
        {DISP_E_BADVARTYPE, "Bad variable type."},
        {DISP_E_EXCEPTION, "Exception occurred."},
        {DISP_E_OVERFLOW, "Out of present range."},
        {DISP_E_BADINDEX, "Invalid index."},
        {DISP_E_ARRAYISLOCKED, "Memory is locked."},
        {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
        {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
        {DISP_E_DIVBYZERO, "Division by zero."},
        {TYPE_E_ELEMENTNOTFOUND, "Element not found."},
        {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {CO_E_CLASSSTRING, "Invalid class string"},
    };
    // Linear search over the small table; the first matching row wins.
    for (const Row& r : kRows)
        if (r.hr == hr)
            return r.text;
    // For codes not in the table, success codes give an empty text and every failure code falls
    // back to the generic message.
    return SUCCEEDED(hr) ? "" : "Unspecified error";
}

} // namespace automation
