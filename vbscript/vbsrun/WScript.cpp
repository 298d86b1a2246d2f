/*
 * Builds the WScript object a command-line run exposes, and the Arguments collection it hands out.
 * WScriptObject implements GetIDsOfNames and Invoke itself: it maps seven names to ids 1 to 7 and
 * works on a WScriptState the caller owns. Quit stores the exit code, sets quit and calls the
 * state's optional stop hook. Each Arguments request builds a new collection over a copy of the
 * state's argument list. That collection is served through the member table defined near the end
 * of the file.
 */
#include "WScript.h"

#include "automation/Dispatch.h"
#include "automation/ErrorInfo.h"
#include "automation/SafeArray.h"
#include "vbscript/Objects.h"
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

    // Valid indexes run from 0 to Count - 1. Anything else, negatives included, raises "Subscript
    // out of range" with DISP_E_BADINDEX.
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
    // Each call builds a new zero-based vector holding every argument as a string Variant and
    // wraps it in an array enumerator.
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

Variant Arguments::EnumerateArray(SafeArray* a)
{
    return Variant::AttachUnknown(new vbs::ArrayEnumerator(a));
}

// Item at DISPID_VALUE makes Arguments(0) the default call. Count and Length both read the same
// count, and the DISPID_NEWENUM row serves For Each.
const Member kArgumentRows[] = {
    Method<&Arguments::Item>("Item", DISPID_VALUE),
    PropGet<&Arguments::Count>("Count", 1),
    PropGet<&Arguments::Count>("Length", 2),
    Method<&Arguments::NewEnum>("_NewEnum", DISPID_NEWENUM),
};

// Echo takes any number of arguments, so WScript answers Invoke itself.
class WScriptObject final : public UnknownImpl<IDispatch, IID_IDispatch, IID_IWScript>
{
public:
    explicit WScriptObject(WScriptState* state) : m_state(state) {}
    // Only names[0] is resolved, case-insensitively, and its id is its position plus one, so
    // "arguments" gives 3. A count of zero returns S_OK without touching ids.
    HRESULT GetIDsOfNames(REFIID, const char* const* names, uint32_t count, LCID, DISPID* ids) override
    {
        static const char* const kNames[] = {"Echo",           "Quit", "Arguments", "ScriptName",
                                             "ScriptFullName", "Name", "Sleep"};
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
    // A null params is replaced by a local one. Every property put is refused, so members can only
    // be read or called.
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
            // rgvarg holds the arguments last first, so the loop walks from cArgs - 1 down to
            // print them in script order. Every argument but the first is preceded by a space,
            // even after an empty one: Echo "a", "", "b" prints "a  b".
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
                        // A value ToString cannot convert ends the call with a type mismatch, and
                        // none of the line is printed.
                        return DISP_E_TYPEMISMATCH;
                    }
                }
                line += s;
            }
            // Flushed at once so each echoed line is out before the script continues or is
            // stopped.
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            return S_OK;
        }
        case 2: { // Quit
            int code = 0;
            if (params->cArgs > 0) {
                int32_t v;
                // Only the first script argument, rgvarg[cArgs - 1], is read. A value that does
                // not convert to a 32-bit integer is a type mismatch and leaves the state
                // untouched.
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
        // With arguments, WScript.Arguments(0) forwards to the new collection's default member on
        // a copy of params and then releases that temporary. Without arguments the collection
        // itself is returned, or released when no result is wanted.
        case 3: { // Arguments
            auto* args = new Arguments(m_state->arguments);
            if (params->cArgs > 0) {
                Variant out;
                DISPPARAMS p = *params;
                HRESULT hr =
                    args->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &p, &out, nullptr, nullptr);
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
        // ScriptName (4) and Name (6) both return scriptName.
        case 4:
        case 6:
            if (result)
                *result = Variant(m_state->scriptName);
            return S_OK;
        case 5:
            if (result)
                *result = Variant(m_state->scriptFullName);
            return S_OK;
        // Sleep (7) returns at once without waiting.
        case 7:
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    WScriptState* m_state;
};

} // namespace

const MemberTable Arguments::kMembers = MakeMemberTable(kArgumentRows, &IID_IWshArguments);

IDispatch* CreateWScript(WScriptState* state)
{
    return new WScriptObject(state);
}

} // namespace vbsrun
