// Functions about objects and the engine itself: CreateObject, Err, Eval, Execute,
// ExecuteGlobal, GetRef, ScriptEngine and its versions.
#include "../Objects.h"
#include "Library.h"
#include "RegExpObjects.h"
#include "automation/ClassTable.h"

namespace vbs::lib {

using namespace automation;

namespace {

// What GetRef returns: calling its default member calls the procedure.
class ProcedureRef final : public UnknownImpl<IDispatch, IID_IDispatch>
{
public:
    // Invoke reads the VM through the shared link on each call and refuses when the link holds no
    // VM. The procedure pointer is not owned here.
    ProcedureRef(std::shared_ptr<EngineLink> link, Procedure* proc) : m_link(std::move(link)), m_proc(proc) {}
    // There are no named members, so only the default member can be called, through Invoke.
    HRESULT GetIDsOfNames(REFIID, const char* const*, uint32_t, LCID, DISPID*) override
    {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, uint32_t*) override
    {
        if (id != DISPID_VALUE)
            return DISP_E_MEMBERNOTFOUND;
        Vm* vm = m_link->vm;
        if (!vm)
            return E_UNEXPECTED;
        DISPPARAMS none;
        if (!params)
            params = &none;
        // DISPPARAMS holds arguments last to first, so they are reversed: with three arguments,
        // rgvarg[2] becomes args[0].
        std::vector<Variant> args(params->cArgs);
        for (uint32_t i = 0; i < params->cArgs; ++i)
            args[i] = params->rgvarg[params->cArgs - 1 - i];
        // A ScriptError from the procedure becomes DISP_E_EXCEPTION, with EXCEPINFO filled when
        // the caller passed one. On success, the result is moved out only if the caller asked for
        // it.
        try {
            Variant out;
            vm->Invoke(m_proc, args.data(), params->cArgs, &out, nullptr);
            if (result)
                *result = std::move(out);
            return S_OK;
        } catch (ScriptError& e) {
            // An abort (Close, interruption) is noticed again by the interpreter after this call.
            if (excepInfo)
                FillExcepInfo(*excepInfo, e);
            return DISP_E_EXCEPTION;
        }
    }

private:
    // The destructor is private, so the object cannot be deleted directly or live on the stack.
    ~ProcedureRef() override = default;
    std::shared_ptr<EngineLink> m_link;
    Procedure* m_proc;
};

void CreateObject(Vm&, Variant* a, int, Variant& r)
{
    std::string tmp;
    std::string progId(Text(a[0], tmp));
    // VBScript.RegExp in any letter case is served by the built-in object without a class lookup.
    if (CompareText(progId, "VBScript.RegExp", TextCompare::IgnoreCase) == 0) {
        r = Variant::AttachDispatch(CreateRegExpObject());
        return;
    }
    // Only classes registered in this process can be created: a page reaches no other code.
    CLSID clsid;
    IDispatch* d = nullptr;
    // A failed lookup, a failed creation or a null object all raise Can't create object, naming
    // the ProgID.
    if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
        FAILED(CoCreateInstance(clsid, IID_IDispatch, reinterpret_cast<void**>(&d))) || !d)
        ThrowError(kErrCantCreateObject, progId);
    r = Variant::AttachDispatch(d);
}

void Err(Vm& vm, Variant*, int, Variant& r)
{
    // Err hands out the VM's error object as a dispatch value.
    r = Variant(vm.ErrDispatch());
}

void Eval(Vm& vm, Variant* a, int, Variant& r)
{
    std::string tmp;
    // Eval evaluates the text as an expression and returns its value.
    r = vm.Evaluate(Text(a[0], tmp));
}

void Execute(Vm& vm, Variant* a, int, Variant& r)
{
    std::string tmp;
    // Execute runs the text in the caller's scope and ExecuteGlobal in the global scope; both
    // return Empty.
    vm.ExecuteText(Text(a[0], tmp), Vm::ExecuteScope::Caller);
    r.Clear();
}

void ExecuteGlobal(Vm& vm, Variant* a, int, Variant& r)
{
    std::string tmp;
    vm.ExecuteText(Text(a[0], tmp), Vm::ExecuteScope::Global);
    r.Clear();
}

void GetRef(Vm& vm, Variant* a, int, Variant& r)
{
    std::string tmp;
    std::string name(Text(a[0], tmp));
    // Only a global name bound to a procedure qualifies. An unknown name or a variable raises
    // Invalid procedure call.
    int g = vm.FindGlobal(name);
    if (g < 0 || !vm.Global(g).proc)
        ThrowError(kErrInvalidCall);
    // The new object shares the VM's link, and AttachDispatch takes over its first reference.
    r = Variant::AttachDispatch(new ProcedureRef(vm.Link(), vm.Global(g).proc));
}

void ScriptEngine(Vm&, Variant*, int, Variant& r)
{
    r = Variant("VBScript");
}
void MajorVersion(Vm&, Variant*, int, Variant& r)
{
    r = Variant(int32_t(5));
}
void MinorVersion(Vm&, Variant*, int, Variant& r)
{
    r = Variant(int32_t(8));
}
void BuildVersion(Vm&, Variant*, int, Variant& r)
{
    r = Variant(int32_t(16384));
}

const Builtin kMisc[] = {
    {"CreateObject", CreateObject, 1, 2},
    {"Err", Err, 0, 0},
    {"Eval", Eval, 1, 1},
    {"Execute", Execute, 1, 1},
    {"ExecuteGlobal", ExecuteGlobal, 1, 1},
    {"GetRef", GetRef, 1, 1},
    {"ScriptEngine", ScriptEngine, 0, 0},
    {"ScriptEngineMajorVersion", MajorVersion, 0, 0},
    {"ScriptEngineMinorVersion", MinorVersion, 0, 0},
    {"ScriptEngineBuildVersion", BuildVersion, 0, 0},
};

} // namespace

} // namespace vbs::lib

namespace vbs {
BuiltinFamily ObjectBuiltins()
{
    return {lib::kMisc, std::size(lib::kMisc)};
}
} // namespace vbs
