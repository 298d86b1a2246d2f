/*
 * Implements late binding over a member table. TableGetIDsOfNames resolves a member name, and
 * TableInvoke picks the row for an identifier and invoke kind, validates named arguments, puts the
 * reversed rgvarg into call order and runs the row's thunk. ClearErrorInfo runs first, so only
 * error information the method itself installs turns a failure into DISP_E_EXCEPTION.
 */
#include "MemberTable.h"

#include "ErrorInfo.h"
#include "SafeArray.h"

#include <strings.h>
#include <vector>

namespace automation {

namespace detail {

// A by-reference argument is copied into a plain value before conversion. An empty argument wanted
// as VT_DISPATCH becomes a null dispatch pointer instead of going through VariantChangeType.
HRESULT LoadConverted(Variant* arg, VARTYPE vt, Variant& out)
{
    const Variant& v = arg->Deref();
    if (v.vt & VT_BYREF) {
        Variant direct;
        HRESULT hr = VariantCopyInd(&direct, &v);
        if (FAILED(hr))
            return hr;
        return VariantChangeType(&out, &direct, 0, vt);
    }
    if (vt == VT_DISPATCH && v.vt == VT_EMPTY) {
        out = Variant(static_cast<IDispatch*>(nullptr));
        return S_OK;
    }
    return VariantChangeType(&out, &v, 0, vt);
}

void StoreOut(Variant* arg, Variant&& value)
{
    // A VT_BYREF|VT_VARIANT target takes the value unchanged. Other by-reference targets get it
    // converted to their own type, and a failed conversion or an unlisted type leaves the variable
    // untouched.
    if (arg->vt == (VT_BYREF | VT_VARIANT)) {
        arg->Deref() = std::move(value);
        return;
    }
    if (!(arg->vt & VT_BYREF))
        return; // a value, not a variable: the result has nowhere to go
    Variant converted;
    if (FAILED(VariantChangeType(&converted, &value, 0, arg->vt & VT_TYPEMASK)))
        return;
    switch (arg->vt & VT_TYPEMASK) {
    case VT_I2:
        *arg->piVal = converted.iVal;
        break;
    case VT_I4:
        *arg->plVal = converted.lVal;
        break;
    case VT_R8:
        *arg->pdblVal = converted.dblVal;
        break;
    case VT_BOOL:
        *arg->pboolVal = converted.boolVal;
        break;
    // Releases what the variable held and moves ownership out of converted, marking it empty so
    // its destructor does not free what the variable now owns.
    case VT_BSTR:
        SysFreeString(*arg->pbstrVal);
        *arg->pbstrVal = std::exchange(converted.bstrVal, nullptr);
        converted.vt = VT_EMPTY;
        break;
    case VT_DISPATCH:
        if (*arg->ppdispVal)
            (*arg->ppdispVal)->Release();
        *arg->ppdispVal = std::exchange(converted.pdispVal, nullptr);
        converted.vt = VT_EMPTY;
        break;
    default:
        break;
    }
}

} // namespace detail

size_t PassableParams(const Member& m)
{
    if (m.kind != MemberKind::PropertyGet)
        return m.paramCount;
    size_t n = 0;
    for (size_t i = 0; i < m.paramCount; ++i)
        if (m.params[i].kind == ParamKind::In)
            ++n;
    return n;
}

const Member* FindMember(const MemberTable& table, std::string_view name)
{
    for (size_t i = 0; i < table.count; ++i) {
        const char* n = table.rows[i].name;
        // The length check is needed because strncasecmp compares only name.size() characters;
        // without it, a lookup of "Co" would match a row named "Count".
        if (std::strlen(n) == name.size() && strncasecmp(n, name.data(), name.size()) == 0)
            return &table.rows[i];
    }
    return nullptr;
}

HRESULT TableGetIDsOfNames(const MemberTable& table, const char* const* names, uint32_t count, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    if (count == 0)
        return S_OK;
    HRESULT hr = S_OK;
    // Only the first name, the member, is resolved. Every further name gets DISPID_UNKNOWN and
    // makes the call return DISP_E_UNKNOWNNAME.
    const Member* m = names[0] ? FindMember(table, names[0]) : nullptr;
    ids[0] = m ? m->id : DISPID_UNKNOWN;
    if (!m)
        hr = DISP_E_UNKNOWNNAME;
    for (uint32_t i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

namespace {

const Member* SelectRow(const MemberTable& table, DISPID id, uint16_t flags, bool& found)
{
    const Member* method = nullptr;
    const Member* get = nullptr;
    const Member* put = nullptr;
    const Member* putRef = nullptr;
    found = false;
    for (size_t i = 0; i < table.count; ++i) {
        const Member& m = table.rows[i];
        if (m.id != id)
            continue;
        found = true;
        switch (m.kind) {
        case MemberKind::Method:
            method = &m;
            break;
        case MemberKind::PropertyGet:
            get = &m;
            break;
        case MemberKind::PropertyPut:
            put = &m;
            break;
        case MemberKind::PropertyPutRef:
            putRef = &m;
            break;
        }
    }
    // A put prefers its own kind and falls back to the other put kind. A call allowing
    // DISPATCH_METHOD takes the method row first; otherwise a get or method call takes the get
    // row, then the method.
    if (flags & DISPATCH_PROPERTYPUTREF)
        return putRef ? putRef : put;
    if (flags & DISPATCH_PROPERTYPUT)
        return put ? put : putRef;
    if ((flags & DISPATCH_METHOD) && method)
        return method;
    if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))
        return get ? get : method;
    return nullptr;
}

} // namespace

HRESULT TableInvoke(const MemberTable& table, void* self, DISPID id, uint16_t flags, DISPPARAMS* params,
                    Variant* result, EXCEPINFO* excepInfo, uint32_t* argErr)
{
    bool found;
    const Member* row = SelectRow(table, id, flags, found);
    if (!row)
        return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none;
    if (!params)
        params = &none;
    bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    uint32_t named = params->cNamedArgs;
    if (put) {
        // A put must carry exactly one named argument, DISPID_PROPERTYPUT, for the new value. More
        // than one named argument gives DISP_E_NONAMEDARGS; anything else gives
        // DISP_E_PARAMNOTFOUND.
        if (named != 1 || !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT ||
            params->cArgs < 1)
            return named > 1 ? DISP_E_NONAMEDARGS : DISP_E_PARAMNOTFOUND;
    } else if (named != 0) {
        return DISP_E_NONAMEDARGS;
    }
    // Call order: positional arguments first to last (they are stored last first), then the value
    // of a property put.
    Variant* fixed[8];
    std::vector<Variant*> grown;
    Variant** ordered = fixed;
    if (params->cArgs > 8) {
        grown.resize(params->cArgs);
        ordered = grown.data();
    }
    // With cArgs 3 and no named argument, rgvarg[2], [1] and [0] become call arguments 0, 1 and 2.
    // For a put, rgvarg[0] holds the value and goes last.
    uint32_t positional = params->cArgs - named;
    for (uint32_t i = 0; i < positional; ++i)
        ordered[i] = &params->rgvarg[params->cArgs - 1 - i];
    if (put)
        ordered[positional] = &params->rgvarg[0];
    if (!put && params->cArgs > PassableParams(*row))
        return DISP_E_BADPARAMCOUNT;
    Variant scratch;
    CallArgs call{ordered, params->cArgs, result ? result : &scratch, 0, false};
    if (result)
        result->Clear();
    ClearErrorInfo();
    HRESULT hr = row->thunk(self, call);
    if (SUCCEEDED(hr))
        return hr;
    // A failure before the method ran is an argument error. argErr is mapped from call order back
    // to rgvarg order, and the put value is reported as 0.
    if (!call.invoked) {
        if (argErr) {
            uint32_t i = call.argErr;
            *argErr = put && i == positional ? 0 : params->cArgs - 1 - i;
        }
        return hr;
    }
    if (excepInfo) {
        ErrorInfo info;
        if (GetErrorInfo(info)) {
            ClearExcepInfo(*excepInfo);
            excepInfo->bstrSource = SysAllocString(info.source);
            excepInfo->bstrDescription = SysAllocString(info.description);
            excepInfo->scode = hr;
            return DISP_E_EXCEPTION;
        }
    }
    return hr;
}

void ClearExcepInfo(EXCEPINFO& info)
{
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    info = EXCEPINFO{};
}

} // namespace automation
