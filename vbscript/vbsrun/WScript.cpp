#include "WScript.h"

#include "automation/Dispatch.h"
#include "automation/ErrorInfo.h"
#include "automation/SafeArray.h"
#include "vbscript/Operators.h"

#include <cstdio>
#include <strings.h>

namespace vbsrun {

using namespace automation;

namespace {

const IID IID_IWshArguments = MakeGuid("{3F2504E0-4F89-11D3-9A0C-0305E82C3320}");
const IID IID_IWScript = MakeGuid("{3F2504E0-4F89-11D3-9A0C-0305E82C3321}");

class Arguments final : public DispatchImpl<Arguments>
{
public:
    static const MemberTable kMembers;
    explicit Arguments(const std::vector<std::string>& args) : m_args(args) {}

    HRESULT Item(int32_t index, BSTR* result)
    {
        if (index < 0 || index >= static_cast<int32_t>(m_args.size()))
            return ReportError(IID_IWshArguments, "WScript", "Subscript out of range", DISP_E_BADINDEX);
        *result = SysAllocString(m_args[static_cast<size_t>(index)]);
        return S_OK;
    }
    HRESULT Count(int32_t* result)
    {
        *result = static_cast<int32_t>(m_args.size());
        return S_OK;
    }
    HRESULT NewEnum(Variant* result)
    {
        SafeArray* a = SafeArray::CreateVector(0, static_cast<uint32_t>(m_args.size()));
        for (size_t i = 0; i < m_args.size(); ++i)
            a->Data()[i] = Variant(m_args[i]);
        *result = EnumerateArray(a);
        return S_OK;
    }

private:
    static Variant EnumerateArray(SafeArray* a);
    std::vector<std::string> m_args;
};

class ArrayEnum final : public IEnumVARIANT
{
public:
    explicit ArrayEnum(SafeArray* a) : m_a(a) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == IID_IEnumVARIANT) {
            *object = static_cast<IEnumVARIANT*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return m_refs.Increment(); }
    uint32_t Release() override
    {
        uint32_t n = m_refs.Decrement();
        if (n == 0) {
            m_a->Release();
            delete this;
        }
        return n;
    }
    HRESULT Next(uint32_t count, VARIANT* items, uint32_t* fetched) override
    {
        uint32_t got = 0;
        while (got < count && m_next < m_a->Count())
            items[got++] = m_a->Data()[m_next++];
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override
    {
        m_next += count;
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_next = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

private:
    RefCount m_refs;
    SafeArray* m_a;
    size_t m_next = 0;
};

Variant Arguments::EnumerateArray(SafeArray* a) { return Variant::AttachUnknown(new ArrayEnum(a)); }

const Member kArgumentRows[] = {
    Method<&Arguments::Item>("Item", DISPID_VALUE),
    PropGet<&Arguments::Count>("Count", 1),
    PropGet<&Arguments::Count>("Length", 2),
    Method<&Arguments::NewEnum>("_NewEnum", DISPID_NEWENUM),
};

// Echo takes any number of arguments, so WScript answers Invoke itself.
class WScriptObject final : public IDispatch
{
public:
    explicit WScriptObject(WScriptState* state) : m_state(state) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IWScript) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return m_refs.Increment(); }
    uint32_t Release() override
    {
        uint32_t n = m_refs.Decrement();
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT GetIDsOfNames(REFIID, const char* const* names, uint32_t count, LCID, DISPID* ids) override
    {
        static const char* const kNames[] = {"Echo", "Quit", "Arguments", "ScriptName", "ScriptFullName", "Name",
                                             "Sleep"};
        if (count == 0)
            return S_OK;
        for (DISPID i = 0; i < static_cast<DISPID>(std::size(kNames)); ++i)
            if (strcasecmp(names[0], kNames[i]) == 0) {
                ids[0] = i + 1;
                return S_OK;
            }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   uint32_t*) override
    {
        DISPPARAMS none;
        if (!params)
            params = &none;
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
            return DISP_E_MEMBERNOTFOUND;
        switch (id) {
        case 1: { // Echo
            std::string line;
            for (uint32_t i = params->cArgs; i-- > 0;) {
                const Variant& v = params->rgvarg[i].Deref();
                if (!line.empty() || i + 1 != params->cArgs)
                    line += ' ';
                std::string s;
                if (v.vt == VT_NULL)
                    s = "Null";
                else {
                    try {
                        s = vbs::ToString(v);
                    } catch (...) {
                        return DISP_E_TYPEMISMATCH;
                    }
                }
                line += s;
            }
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            return S_OK;
        }
        case 2: { // Quit
            int code = 0;
            if (params->cArgs > 0) {
                int32_t v;
                if (FAILED(VariantToInt32(params->rgvarg[params->cArgs - 1], v)))
                    return DISP_E_TYPEMISMATCH;
                code = v;
            }
            m_state->exitCode = code;
            m_state->quit = true;
            if (m_state->stop)
                m_state->stop(m_state->stopContext);
            return S_OK;
        }
        case 3: { // Arguments
            auto* args = new Arguments(m_state->arguments);
            if (params->cArgs > 0) {
                Variant out;
                DISPPARAMS p = *params;
                HRESULT hr = args->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &p, &out, nullptr, nullptr);
                args->Release();
                if (result)
                    *result = std::move(out);
                return hr;
            }
            if (result)
                *result = Variant::AttachDispatch(args);
            else
                args->Release();
            return S_OK;
        }
        case 4:
        case 6:
            if (result)
                *result = Variant(m_state->scriptName);
            return S_OK;
        case 5:
            if (result)
                *result = Variant(m_state->scriptFullName);
            return S_OK;
        case 7:
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    RefCount m_refs;
    WScriptState* m_state;
};

} // namespace

const MemberTable Arguments::kMembers = MakeMemberTable(kArgumentRows, &IID_IWshArguments);

IDispatch* CreateWScript(WScriptState* state) { return new WScriptObject(state); }

} // namespace vbsrun
