/*
 * Implements the three COM-style objects the interpreter hands out: instances of script classes,
 * an enumerator over an array, and the Err object. Class instances and Err hold a shared
 * EngineLink, and each member that reaches the interpreter reads its vm pointer first, so after
 * the engine closes these calls return an error or are skipped. A class instance exposes each
 * public member as a DISPID one above its index in the class's member list. Its Invoke turns
 * DISPPARAMS back into script order and passes the call to the Vm. Err's properties read and write
 * the Vm's shared ErrState, and Raise reports by throwing a ScriptError instead of returning.
 */
#include "Objects.h"

#include "Errors.h"
#include "Operators.h"
#include "Vm.h"

namespace vbs {

using namespace automation;

// ---------------------------------------------------------------- ClassInstance

ClassInstance::ClassInstance(ClassInfo* cls, std::shared_ptr<EngineLink> link)
    : m_class(cls), m_link(std::move(link)), m_fields(cls->fields.size())
{}

// The destructor is private, so an instance is destroyed only by Release reaching zero.
ClassInstance::~ClassInstance() = default;

HRESULT ClassInstance::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Both interfaces are answered with the same pointer, and the new reference is counted before
    // returning.
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t ClassInstance::Release()
{
    uint32_t n = m_refs.Decrement();
    // A nonzero count means other holders remain; only the final release runs Class_Terminate and
    // deletes.
    if (n != 0)
        return n;
    Vm* vm = m_link->vm;
    // m_terminated limits Class_Terminate to one run per instance, so an object the handler
    // resurrected is deleted without a second run when released again. The handler is skipped when
    // the engine is gone or aborted.
    if (!m_terminated && m_class->terminate && vm && !vm->Aborted()) {
        // Class_Terminate runs with the object alive again for its duration; errors in it are
        // dropped, as a terminate handler has no caller to report to.
        m_terminated = true;
        // Holding a temporary reference keeps the references the handler takes and drops from
        // bringing the count back to zero and deleting the object in mid-call.
        m_refs.Increment();
        try {
            vm->Invoke(m_class->terminate, nullptr, 0, nullptr, this);
        } catch (ScriptError&) {
        }
        // A nonzero count here means the handler stored the object somewhere; 1 is returned as a
        // nominal count, not the real one.
        if (m_refs.Decrement() != 0)
            return 1; // resurrected by its terminate handler
    }
    delete this;
    return 0;
}

HRESULT ClassInstance::GetIDsOfNames(REFIID, const char* const* names, uint32_t count, LCID, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    HRESULT hr = S_OK;
    // Every slot starts as DISPID_UNKNOWN, so callers see defined values even on failure.
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (count == 0)
        return S_OK;
    // Only the first name, the member, is looked up; any further names get DISP_E_UNKNOWNNAME
    // while ids[0] is still filled. The member at index 3 gets DISPID 4, which keeps index 0 clear
    // of DISPID_VALUE.
    int idx = m_class->Find(names[0]);
    if (idx < 0 || !m_class->members[static_cast<size_t>(idx)].isPublic)
        return DISP_E_UNKNOWNNAME;
    ids[0] = idx + 1;
    if (count > 1)
        hr = DISP_E_UNKNOWNNAME;
    return hr;
}

HRESULT ClassInstance::Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excepInfo, uint32_t*)
{
    Vm* vm = m_link->vm;
    if (!vm)
        return E_UNEXPECTED;
    // DISPID_VALUE goes to the class's default member; a negative defaultMember falls into the
    // range check and gives DISP_E_MEMBERNOTFOUND.
    int idx = id == DISPID_VALUE ? m_class->defaultMember : id - 1;
    if (idx < 0 || idx >= static_cast<int>(m_class->members.size()))
        return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none;
    if (!params)
        params = &none;
    std::vector<Variant> args(params->cArgs);
    uint32_t named = params->cNamedArgs;
    uint32_t positional = params->cArgs - named;
    // rgvarg stores arguments last first: with cArgs 3 and none named, args[0] is rgvarg[2] and
    // args[2] is rgvarg[0].
    for (uint32_t i = 0; i < positional; ++i)
        args[i] = params->rgvarg[params->cArgs - 1 - i];
    // The named argument in rgvarg[0], such as the value of a property put, is placed after the
    // positional ones.
    if (named)
        args[positional] = params->rgvarg[0];
    Variant out;
    try {
        // The extra reference keeps the instance alive while its member runs, even if the script
        // drops every other reference; both paths release it.
        AddRef();
        vm->InvokeClassMember(this, idx, flags, args.data(), params->cArgs, &out);
        Release();
    } catch (ScriptError& e) {
        Release();
        if (excepInfo)
            FillExcepInfo(*excepInfo, e);
        return DISP_E_EXCEPTION;
    }
    if (result)
        *result = std::move(out);
    return S_OK;
}

// ---------------------------------------------------------------- ArrayEnumerator

ArrayEnumerator::~ArrayEnumerator()
{
    // The enumerator owns the reference handed to its constructor.
    if (m_array)
        m_array->Release();
}

HRESULT ArrayEnumerator::Next(uint32_t count, VARIANT* items, uint32_t* fetched)
{
    uint32_t got = 0;
    // A null array yields nothing; fewer items than asked gives S_FALSE with fetched holding the
    // real count.
    while (got < count && m_array && m_next < m_array->Count())
        items[got++] = m_array->Data()[m_next++];
    if (fetched)
        *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

HRESULT ArrayEnumerator::Skip(uint32_t count)
{
    // The position moves even past the end, and S_FALSE reports that the skip overran.
    m_next += count;
    return m_array && m_next <= m_array->Count() ? S_OK : S_FALSE;
}

HRESULT ArrayEnumerator::Reset()
{
    m_next = 0;
    return S_OK;
}

// The clone shares the array through an added reference and starts at the same position; it is
// built with the default Collection source.
HRESULT ArrayEnumerator::Clone(IEnumVARIANT** result)
{
    if (m_array)
        m_array->AddRef();
    auto* e = new ArrayEnumerator(m_array);
    e->m_next = m_next;
    *result = e;
    return S_OK;
}

// ---------------------------------------------------------------- Err

namespace {

const IID IID_IVbsErr = MakeGuid("{3F2504E0-4F89-11D3-9A0C-0305E82C3310}");

// A getter and a setter for the same property share a dispatch index and name; the methods take
// the indexes after them.
const Member kErrRows[] = {
    PropGet<&ErrObject::get_Number>("Number", 0),
    PropPut<&ErrObject::put_Number>("Number", 0),
    PropGet<&ErrObject::get_Description>("Description", 1),
    PropPut<&ErrObject::put_Description>("Description", 1),
    PropGet<&ErrObject::get_Source>("Source", 2),
    PropPut<&ErrObject::put_Source>("Source", 2),
    PropGet<&ErrObject::get_HelpFile>("HelpFile", 3),
    PropPut<&ErrObject::put_HelpFile>("HelpFile", 3),
    PropGet<&ErrObject::get_HelpContext>("HelpContext", 4),
    PropPut<&ErrObject::put_HelpContext>("HelpContext", 4),
    Method<&ErrObject::Raise>("Raise", 5),
    Method<&ErrObject::Clear>("Clear", 6),
};

} // namespace

const MemberTable ErrObject::kMembers = MakeMemberTable(kErrRows, &IID_IVbsErr);

// Opens every Err member: returns E_UNEXPECTED once the engine is gone, otherwise binds err to the
// Vm's ErrState.
#define ERR_STATE                                                                                            \
    if (!m_link->vm)                                                                                         \
        return E_UNEXPECTED;                                                                                 \
    ErrState& err = m_link->vm->err

HRESULT ErrObject::get_Number(Variant* result)
{
    ERR_STATE;
    *result = Variant(err.number);
    return S_OK;
}

HRESULT ErrObject::put_Number(const Variant& value)
{
    ERR_STATE;
    err.number = ToLong(value);
    return S_OK;
}

HRESULT ErrObject::get_Description(BSTR* result)
{
    ERR_STATE;
    *result = SysAllocString(err.description);
    return S_OK;
}

HRESULT ErrObject::put_Description(std::string_view value)
{
    ERR_STATE;
    err.description = value;
    return S_OK;
}

HRESULT ErrObject::get_Source(BSTR* result)
{
    ERR_STATE;
    *result = SysAllocString(err.source);
    return S_OK;
}

HRESULT ErrObject::put_Source(std::string_view value)
{
    ERR_STATE;
    err.source = value;
    return S_OK;
}

HRESULT ErrObject::get_HelpFile(BSTR* result)
{
    ERR_STATE;
    *result = SysAllocString(err.helpFile);
    return S_OK;
}

HRESULT ErrObject::put_HelpFile(std::string_view value)
{
    ERR_STATE;
    err.helpFile = value;
    return S_OK;
}

HRESULT ErrObject::get_HelpContext(int32_t* result)
{
    ERR_STATE;
    *result = err.helpContext;
    return S_OK;
}

HRESULT ErrObject::put_HelpContext(int32_t value)
{
    ERR_STATE;
    err.helpContext = value;
    return S_OK;
}

HRESULT ErrObject::Raise(const Variant& number, const Variant& source, const Variant& description,
                         const Variant& helpFile, const Variant& helpContext)
{
    ERR_STATE;
    ScriptError e;
    // A missing number is a wrong-argument error, raised before any other part is read.
    if (number.IsMissing())
        ThrowError(kErrWrongArgs);
    int32_t n = ToLong(number);
    // Numbers are 1 to 65535 or an HRESULT, which shows as the error it stands for.
    if (n == 0 || n > 0xFFFF)
        ThrowError(kErrInvalidCall);
    // Negative numbers are HRESULTs and are mapped to script error numbers; 1000 stays 1000, while
    // 0 or 70000 was already rejected above.
    e.number = n < 0 ? ScriptErrorNumber(n) : n;
    // Raise keeps what Err already holds for the parts it is not given.
    e.source = source.IsMissing() ? (err.source.empty() ? std::string("VBScript runtime error") : err.source)
                                  : ToString(source);
    // Without a source argument, Err's current source is kept, or the generic runtime text when it
    // is empty. The description falls back from the argument to Err's description, then to the
    // error's standard text, then to a fixed message.
    if (!description.IsMissing())
        e.description = ToString(description);
    else if (!err.description.empty())
        e.description = err.description;
    else if (*ErrorText(e.number))
        e.description = ErrorText(e.number);
    else
        e.description = "Unknown runtime error";
    e.helpFile = helpFile.IsMissing() ? err.helpFile : ToString(helpFile);
    e.helpContext = helpContext.IsMissing() ? err.helpContext : ToLong(helpContext);
    // Raise never returns normally: the throw carries the error to the interpreter, which fills
    // Err.
    throw e;
}

HRESULT ErrObject::Clear()
{
    ERR_STATE;
    // Resets the shared ErrState, so every Err object on this engine sees the cleared values.
    err.Clear();
    return S_OK;
}

} // namespace vbs
