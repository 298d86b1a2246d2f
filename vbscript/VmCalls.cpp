// Calls, member access, names resolved at run time and array operations of the interpreter.
#include "Builtins.h"
#include "Objects.h"
#include "Operators.h"
#include "Vm.h"
#include "automation/ErrorInfo.h"

namespace vbs {

using namespace automation;

// NewObject uses this for New RegExp.
IDispatch* CreateRegExpObject();

namespace {

// Follows a by-reference variant, then returns its IDispatch. A null dispatch (Nothing) fails with
// "Object required" naming the member. An IUnknown is asked for IDispatch, and that reference is
// released at once, so the pointer is borrowed and lives only as long as v holds the object.
IDispatch* DispatchOf(const Variant& v, const std::string& name)
{
    const Variant& o = v.Deref();
    if (o.vt == VT_DISPATCH) {
        if (!o.pdispVal)
            ThrowError(kErrObjectRequired, name);
        return o.pdispVal;
    }
    if (o.vt == VT_UNKNOWN && o.punkVal) {
        IDispatch* d = nullptr;
        if (SUCCEEDED(o.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) {
            d->Release(); // the variant keeps the object alive
            return d;
        }
    }
    ThrowError(kErrObjectRequired, name);
}

// A variant with the array flag but no SafeArray pointer does not count as an array.
bool IsArrayValue(const Variant& v)
{
    return (v.vt & VT_ARRAY) != 0 && v.parray;
}

} // namespace

// Each subscript becomes a 32-bit index: VT_I2 and VT_I4 are read directly, anything else goes
// through ToLong. A wrong subscript count or an index out of range gives null from Element and a
// "Subscript out of range" error. The pointer returned points into the array's storage.
Variant* Vm::ArrayElement(Variant& arrayVar, Variant* args, uint32_t argc, ElementUse use)
{
    Variant& a = arrayVar.Deref();
    if (!IsArrayValue(a))
        ThrowError(kErrTypeMismatch);
    // Copy-on-write. Variables may share one SafeArray, so before a write this variable gets its
    // own clone, and a(0) = 1 leaves the others unchanged.
    if (use == ElementUse::Write && a.parray->IsShared()) {
        SafeArray* copy = a.parray->Clone();
        a.parray->Release();
        a.parray = copy;
    }
    // Up to eight subscripts use the local buffer; more go to the heap.
    int32_t fixed[8];
    std::vector<int32_t> many;
    int32_t* idx = fixed;
    if (argc > 8) {
        many.resize(argc);
        idx = many.data();
    }
    for (uint32_t i = 0; i < argc; ++i) {
        const Variant& v = args[i].Deref();
        idx[i] = v.vt == VT_I2 ? v.iVal : v.vt == VT_I4 ? v.lVal : ToLong(v);
    }
    Variant* e = a.parray->Element(idx, argc);
    if (!e)
        ThrowError(kErrSubscript);
    return e;
}

// A global procedure is invoked directly, and a class name can't be called. A variable's value is
// copied first, so code run by the call may change the global without touching the callee.
void Vm::CallGlobal(int index, Variant* args, uint32_t argc, Variant& out, uint8_t flags)
{
    GlobalSlot& g = *m_globalPtrs[static_cast<size_t>(index)];
    if (g.proc) {
        Invoke(g.proc, args, argc, &out, nullptr);
        return;
    }
    if (g.cls)
        ThrowError(kErrTypeMismatch, g.name);
    Variant callee = g.value;
    CallOnValue(callee, args, argc, out, flags);
}

// Arrays are indexed (no arguments give the whole array). Objects call their default member. Any
// other value takes no arguments and is returned as is.
void Vm::CallOnValue(const Variant& calleeIn, Variant* args, uint32_t argc, Variant& out, uint8_t flags)
{
    const Variant& v = calleeIn.Deref();
    if (IsArrayValue(v)) {
        if (argc == 0)
            out = v;
        else
            out = *ArrayElement(const_cast<Variant&>(v), args, argc, ElementUse::Read);
        return;
    }
    if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) {
        // o() on a script object calls its default member; other objects stay themselves.
        auto* script = argc == 0 && v.vt == VT_DISPATCH ? dynamic_cast<ClassInstance*>(v.pdispVal) : nullptr;
        if (argc == 0 && !(script && script->Class()->defaultMember >= 0)) {
            out = v;
            return;
        }
        IDispatch* d = DispatchOf(v, std::string());
        if (auto* ci = dynamic_cast<ClassInstance*>(d)) {
            if (ci->Class()->defaultMember < 0)
                ThrowError(kErrNoMember);
            InvokeClassMember(ci, ci->Class()->defaultMember, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args,
                              argc, &out);
            return;
        }
        // DISPID_VALUE names the default member. A statement call asks only for a method; an
        // expression also accepts a property get.
        InvokeDispatch(d, DISPID_VALUE,
                       flags == kCallStatement ? DISPATCH_METHOD : DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                       args, argc, nullptr, &out, std::string());
        return;
    }
    if (argc > 0)
        ThrowError(kErrTypeMismatch);
    out = v;
}

// The last lookup is cached in ref under the object pointer and its first word (the vtable
// pointer). A match skips GetIDsOfNames; a failed lookup throws "member not found" with the name.
DISPID Vm::DispatchId(IDispatch* d, MemberRef& ref)
{
    const void* vtable = *reinterpret_cast<void* const*>(d);
    if (ref.cacheObject == d && ref.cacheKey == vtable)
        return ref.cacheDispid;
    const char* name = ref.name.c_str();
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
    if (FAILED(hr))
        ThrowError(kErrNoMember, ref.name);
    ref.cacheObject = d;
    ref.cacheKey = vtable;
    ref.cacheDispid = id;
    return id;
}

void Vm::InvokeDispatch(IDispatch* d, DISPID id, uint16_t flags, Variant* args, uint32_t argc, Variant* value,
                        Variant* out, const std::string& name)
{
    // Builds DISPPARAMS with the arguments in reverse order, last argument first. A put's value
    // goes first, at rgvarg[0], named DISPID_PROPERTYPUT. Example: obj.P(1, 2) = 3 gives rg = {3,
    // 2, 1}.
    uint32_t total = argc + (value ? 1 : 0);
    Variant fixed[8];
    std::vector<Variant> many;
    Variant* rg = fixed;
    if (total > 8) {
        many.resize(total);
        rg = many.data();
    }
    uint32_t k = 0;
    if (value)
        rg[k++] = *value;
    for (uint32_t i = argc; i-- > 0;) {
        Variant& a = args[i];
        // A variable passed by reference: out parameters write it back.
        rg[k++] = a;
    }
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS dp;
    dp.rgvarg = rg;
    dp.cArgs = total;
    if (value) {
        dp.rgdispidNamedArgs = &putId;
        dp.cNamedArgs = 1;
    }
    EXCEPINFO ei;
    uint32_t argErr = 0;
    // Clears error info left over from earlier calls, so GetErrorInfo below can only report this
    // call's failure.
    ClearErrorInfo();
    Variant result;
    HRESULT hr = d->Invoke(id, IID_NULL, 0, flags, &dp, out ? &result : nullptr, &ei, &argErr);
    // EXCEPINFO becomes the script error. The code is scode if set, else wCode turned into an
    // HRESULT, else E_FAIL. An empty description falls back to the engine's own text for the
    // number, then to a description of the HRESULT.
    if (hr == DISP_E_EXCEPTION) {
        ScriptError e;
        HRESULT code = ei.scode ? ei.scode : (ei.wCode ? ErrorHResult(ei.wCode) : E_FAIL);
        e.number = ErrorNumberFromHResult(code);
        e.description = SysStringView(ei.bstrDescription);
        e.source = SysStringView(ei.bstrSource);
        if (e.description.empty())
            e.description = *ErrorText(e.number) ? ErrorText(e.number) : DescribeHResult(code);
        ClearExcepInfo(ei);
        throw e;
    }
    // Other failures use the error info the object set, if any; otherwise ThrowHResult builds the
    // error with the member name.
    if (FAILED(hr)) {
        ErrorInfo info;
        if (GetErrorInfo(info)) {
            ScriptError e;
            e.number = ErrorNumberFromHResult(hr);
            e.description = info.description;
            e.source = info.source;
            throw e;
        }
        ThrowHResult(hr, name);
    }
    if (out)
        *out = std::move(result);
}

// On a script class instance, the member index is cached per ref under its ClassInfo. cacheObject
// is cleared so DispatchId, which compares it with the object, never takes that index for a
// DISPID.
void Vm::CallMemberOf(const Variant& obj, MemberRef* ref, Variant* args, uint32_t argc, Variant& out,
                      uint8_t flags, Frame* f)
{
    IDispatch* d = DispatchOf(obj, ref->name);
    uint16_t kind = flags == kCallStatement ? DISPATCH_METHOD : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    if (auto* ci = dynamic_cast<ClassInstance*>(d)) {
        ClassInfo* cls = ci->Class();
        int idx;
        if (ref->cacheKey == cls) {
            idx = ref->cacheIndex;
        } else {
            idx = cls->Find(ref->name);
            ref->cacheKey = cls;
            ref->cacheObject = nullptr;
            ref->cacheIndex = idx;
        }
        // A private member is reachable only from code whose Me is an instance of the same class.
        if (idx < 0 ||
            (!cls->members[static_cast<size_t>(idx)].isPublic && !(f && f->self && f->self->Class() == cls)))
            ThrowError(kErrNoMember, ref->name);
        InvokeClassMember(ci, idx, kind, args, argc, &out);
        return;
    }
    DISPID id = DispatchId(d, *ref);
    // If the member rejects the arguments with the wrong-arguments error, it is read with none and
    // the arguments apply to its value, which must be an object or an array. Example:
    // obj.Items(2), where Items takes no index and returns an array, gives that array's element 2.
    if (argc > 0) {
        // obj.Prop(i) where Prop takes no index: the index applies to the value Prop returns.
        try {
            InvokeDispatch(d, id, kind, args, argc, nullptr, &out, ref->name);
            return;
        } catch (ScriptError& e) {
            if (e.number != kErrWrongArgs)
                throw;
        }
        Variant value;
        InvokeDispatch(d, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, 0, nullptr, &value, ref->name);
        if (value.vt != VT_DISPATCH && !(value.vt & VT_ARRAY))
            ThrowError(kErrWrongArgs, ref->name);
        CallOnValue(value, args, argc, out, flags);
        return;
    }
    InvokeDispatch(d, id, kind, args, argc, nullptr, &out, ref->name);
}

// A null ref means the default member: the class's defaultMember or DISPID_VALUE.
// StoreIndexedValue uses this for o(i) = v.
void Vm::PutMemberOf(const Variant& obj, MemberRef* ref, Variant* args, uint32_t argc, Variant& value,
                     uint8_t mode, Frame* f)
{
    const std::string noName;
    IDispatch* d = DispatchOf(obj, ref ? ref->name : noName);
    uint16_t kind = mode == kStoreSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    if (auto* ci = dynamic_cast<ClassInstance*>(d)) {
        ClassInfo* cls = ci->Class();
        int idx = cls->defaultMember;
        if (ref) {
            if (ref->cacheKey == cls) {
                idx = ref->cacheIndex;
            } else {
                idx = cls->Find(ref->name);
                ref->cacheKey = cls;
                ref->cacheObject = nullptr;
                ref->cacheIndex = idx;
            }
        }
        if (idx < 0 ||
            (!cls->members[static_cast<size_t>(idx)].isPublic && !(f && f->self && f->self->Class() == cls)))
            ThrowError(kErrNoMember, ref ? ref->name : noName);
        // value lies right after the arguments on the stack
        InvokeClassMember(ci, idx, kind, args, argc + 1, nullptr);
        return;
    }
    // A Let to an external object's property passes an object value's default value, not the
    // reference.
    if (mode == kStoreLet && (value.Deref().vt == VT_DISPATCH))
        value = ValueOf(value);
    DISPID id = ref ? DispatchId(d, *ref) : DISPID_VALUE;
    InvokeDispatch(d, id, kind, args, argc, &value, nullptr, ref ? ref->name : noName);
}

// Fields are read or written directly; procedures are invoked with obj as Me. For a put, the value
// is the last entry of args, and argc counts it.
void Vm::InvokeClassMember(ClassInstance* obj, int member, uint16_t flags, Variant* args, uint32_t argc,
                           Variant* result)
{
    ClassInfo* cls = obj->Class();
    const ClassMember& m = cls->members[static_cast<size_t>(member)];
    bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    Variant ignored;
    if (!result)
        result = &ignored;
    if (!put) {
        // A field read with subscripts indexes an array field; any other field value is called
        // with them through CallOnValue.
        if (m.field >= 0) {
            Variant& fv = obj->Fields()[static_cast<size_t>(m.field)];
            if (argc == 0)
                *result = fv;
            else if (IsArrayValue(fv))
                *result = *ArrayElement(fv, args, argc, ElementUse::Read);
            else
                CallOnValue(fv, args, argc, *result, kCallValue);
            return;
        }
        if (m.method) {
            Invoke(m.method, args, argc, result, obj);
            return;
        }
        if (m.get) {
            Invoke(m.get, args, argc, result, obj);
            return;
        }
        ThrowError(kErrNoMember, m.name);
    }
    // A put needs at least the value itself.
    if (argc == 0)
        ThrowError(kErrWrongArgs, m.name);
    Variant& value = args[argc - 1];
    uint8_t mode = (flags & DISPATCH_PROPERTYPUTREF) ? kStoreSet : kStoreLet;
    if (m.field >= 0) {
        Variant& fv = obj->Fields()[static_cast<size_t>(m.field)];
        if (argc == 1)
            Assign(fv, std::move(value), mode);
        else
            StoreIndexedValue(fv, args, argc - 1, value, mode);
        return;
    }
    // Set uses Property Set only. Let uses Property Let, or Property Set when the value is an
    // object and there is no Let. With no target, a Set on a member that has only a Let is "Object
    // required"; anything else is "member not found".
    const Variant& v = value.Deref();
    bool isObject = v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN;
    Procedure* target = nullptr;
    if (mode == kStoreSet)
        target = m.set ? m.set : nullptr;
    else
        target = m.let ? m.let : (isObject ? m.set : nullptr);
    if (!target)
        ThrowError(mode == kStoreSet && m.let ? kErrObjectRequired : kErrNoMember, m.name);
    // A Property Let given an object receives that object's default value.
    if (mode == kStoreLet && target == m.let && isObject)
        value = ValueOf(v);
    Invoke(target, args, argc, nullptr, obj);
}

// o(i) = v writes an array element in place, after copy-on-write. An object takes the value
// through its default member's put. Anything else is a type mismatch.
void Vm::StoreIndexedValue(Variant& targetIn, Variant* args, uint32_t argc, Variant& value, uint8_t mode)
{
    Variant& target = targetIn.Deref();
    if (IsArrayValue(target)) {
        Variant* e = ArrayElement(target, args, argc, ElementUse::Write);
        Assign(*e, std::move(value), mode);
        return;
    }
    if (target.vt == VT_DISPATCH || target.vt == VT_UNKNOWN) {
        Variant obj = target;
        PutMemberOf(obj, nullptr, args, argc, value, mode, nullptr);
        return;
    }
    ThrowError(kErrTypeMismatch);
}

// ---------------------------------------------------------------- names found at run time

Variant* Vm::CallerLocal(const std::string& name)
{
    // The frame that called Eval or Execute: the nearest one whose code is not itself such text.
    for (Frame* frame = m_top; frame; frame = frame->caller) {
        // Frames running Eval or Execute text are skipped. The first other frame decides alone:
        // its locals by lowercase name, then its Me's fields; otherwise null, and outer callers
        // are never searched.
        if (frame->proc->unit && frame->proc->unit->dynamicScope)
            continue;
        auto it = frame->proc->localIndex.find(Lower(name));
        if (it != frame->proc->localIndex.end())
            return &frame->locals[it->second].Deref();
        if (frame->self) {
            int idx = frame->self->Class()->Find(name);
            if (idx >= 0 && frame->self->Class()->members[static_cast<size_t>(idx)].field >= 0)
                return &frame->self->Fields()[static_cast<size_t>(
                    frame->self->Class()->members[static_cast<size_t>(idx)].field)];
        }
        return nullptr;
    }
    return nullptr;
}

// Search order: the caller's locals (dynamic scope only), globals, named items, then members of
// candidate items, then the fallback local, then missing. A found global stays cached in ref. Item
// resolution runs once per ref and is never redone.
Vm::NameKind Vm::ResolveName(NameRef& ref, Frame& f, int& global, IDispatch*& item, DISPID& dispid,
                             Variant*& outer)
{
    if (ref.unit && ref.unit->dynamicScope) {
        outer = CallerLocal(ref.name);
        if (outer)
            return NameKind::OuterLocal;
    }
    // A miss is retried only after the globals version changes, that is, after some AddGlobal
    // since the last look.
    if (ref.global < 0 && ref.checkedVersion != m_globalsVersion) {
        ref.global = FindGlobal(ref.name);
        ref.checkedVersion = m_globalsVersion;
    }
    if (ref.global >= 0) {
        global = ref.global;
        return NameKind::Global;
    }
    if (!ref.itemResolved) {
        ref.itemResolved = true;
        // When the name itself is a visible item, the item object is the result.
        if (host.isVisibleItem && host.isVisibleItem(ref.name)) {
            ref.item = host.namedItem ? host.namedItem(ref.name) : nullptr;
            ref.itemItself = ref.item != nullptr;
        }
        std::vector<IDispatch*> candidates;
        // The candidates are the unit's item (or, for shared code, the object the host gives for
        // its item name), then the items whose members are global. The first that knows the name
        // wins, and its DISPID is kept.
        if (!ref.item && ref.unit && ref.unit->item)
            candidates.push_back(ref.unit->item);
        // Shared code knows its item only by name: each engine has its own object.
        else if (!ref.item && ref.unit && !ref.unit->itemName.empty() && host.namedItem)
            if (IDispatch* own = host.namedItem(ref.unit->itemName))
                candidates.push_back(own);
        if (!ref.item && host.globalMemberItems)
            host.globalMemberItems(candidates);
        for (IDispatch* d : candidates) {
            if (ref.item)
                break;
            const char* name = ref.name.c_str();
            DISPID id;
            if (SUCCEEDED(d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) {
                ref.item = d;
                ref.dispid = id;
            }
        }
    }
    if (ref.item) {
        item = ref.item;
        dispid = ref.dispid;
        return ref.itemItself ? NameKind::VisibleItem : NameKind::Item;
    }
    // A name no global or item knows falls back to the frame local recorded in the ref, if any.
    if (ref.fallbackLocal >= 0)
        return NameKind::Local;
    return NameKind::Missing;
}

// Reads a name's value. A global procedure is called with no arguments. An item member is read as
// a property get or method. A missing name reads as Empty unless Option Explicit is on.
void Vm::LoadNameValue(NameRef& ref, Frame& f, Variant& out)
{
    int g = -1;
    IDispatch* item = nullptr;
    DISPID id = 0;
    Variant* outer = nullptr;
    switch (ResolveName(ref, f, g, item, id, outer)) {
    case NameKind::Global: {
        GlobalSlot& slot = *m_globalPtrs[static_cast<size_t>(g)];
        if (slot.proc)
            CallGlobal(g, nullptr, 0, out, kCallValue);
        else
            out = slot.value;
        return;
    }
    case NameKind::Item:
        InvokeDispatch(item, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, nullptr, 0, nullptr, &out, ref.name);
        return;
    case NameKind::VisibleItem:
        out = Variant(item);
        return;
    case NameKind::OuterLocal:
        out = *outer;
        return;
    case NameKind::Local:
        if (ref.unit->optionExplicit)
            ThrowError(kErrUndefinedVariable, ref.name);
        out = f.locals[ref.fallbackLocal].Deref();
        return;
    case NameKind::Missing:
        if (ref.unit && ref.unit->optionExplicit)
            ThrowError(kErrUndefinedVariable, ref.name);
        out.Clear();
        return;
    }
}

// Constants, procedures and classes can't be assigned. An item member takes a property put; a
// visible item's own name can't be assigned. A missing name without Option Explicit becomes a new
// global, and ref points at it directly from then on.
void Vm::StoreNameValue(NameRef& ref, Frame& f, Variant& value, uint8_t mode)
{
    int g = -1;
    IDispatch* item = nullptr;
    DISPID id = 0;
    Variant* outer = nullptr;
    switch (ResolveName(ref, f, g, item, id, outer)) {
    case NameKind::Global: {
        GlobalSlot& slot = *m_globalPtrs[static_cast<size_t>(g)];
        if (slot.isConst || slot.proc || slot.cls)
            ThrowError(kErrIllegalAssignment, ref.name);
        Assign(slot.value, std::move(value), mode);
        return;
    }
    case NameKind::Item:
        InvokeDispatch(item, id, mode == kStoreSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, nullptr,
                       0, &value, nullptr, ref.name);
        return;
    case NameKind::VisibleItem:
        // ThrowError does not return, so this case never falls through.
        ThrowError(kErrIllegalAssignment, ref.name);
    case NameKind::OuterLocal:
        Assign(*outer, std::move(value), mode);
        return;
    case NameKind::Local:
        if (ref.unit->optionExplicit)
            ThrowError(kErrUndefinedVariable, ref.name);
        Assign(f.locals[ref.fallbackLocal], std::move(value), mode);
        return;
    case NameKind::Missing: {
        if (ref.unit && ref.unit->optionExplicit)
            ThrowError(kErrUndefinedVariable, ref.name);
        int slot = AddGlobal(ref.name);
        ref.global = slot;
        Assign(m_globalPtrs[static_cast<size_t>(slot)]->value, std::move(value), mode);
        return;
    }
    }
}

// Gives a reference for a ByRef argument. Plain variables yield a pointer to their slot.
// Constants, procedures, classes and items yield a copy of their value, so changes made by the
// callee are lost. A missing name first becomes a global, so the reference has a target.
void Vm::RefNameValue(NameRef& ref, Frame& f, Variant& out)
{
    int g = -1;
    IDispatch* item = nullptr;
    DISPID id = 0;
    Variant* outer = nullptr;
    switch (ResolveName(ref, f, g, item, id, outer)) {
    case NameKind::Global: {
        GlobalSlot& slot = *m_globalPtrs[static_cast<size_t>(g)];
        if (slot.proc || slot.isConst || slot.cls)
            LoadNameValue(ref, f, out);
        else
            out = Variant::Ref(&slot.value);
        return;
    }
    case NameKind::Item:
    case NameKind::VisibleItem:
        LoadNameValue(ref, f, out);
        return;
    case NameKind::OuterLocal:
        out = Variant::Ref(outer);
        return;
    case NameKind::Local:
        if (ref.unit->optionExplicit)
            ThrowError(kErrUndefinedVariable, ref.name);
        out = Variant::Ref(&f.locals[ref.fallbackLocal].Deref());
        return;
    case NameKind::Missing: {
        if (ref.unit && ref.unit->optionExplicit)
            ThrowError(kErrUndefinedVariable, ref.name);
        int slot = AddGlobal(ref.name);
        ref.global = slot;
        out = Variant::Ref(&m_globalPtrs[static_cast<size_t>(slot)]->value);
        return;
    }
    }
}

// A fallback local or a missing name can't be called with arguments or as a statement (type
// mismatch); otherwise its value is the result.
void Vm::CallNameValue(NameRef& ref, Frame& f, Variant* args, uint32_t argc, Variant& out, uint8_t flags)
{
    int g = -1;
    IDispatch* item = nullptr;
    DISPID id = 0;
    Variant* outer = nullptr;
    switch (ResolveName(ref, f, g, item, id, outer)) {
    case NameKind::Global:
        CallGlobal(g, args, argc, out, flags);
        return;
    case NameKind::Item:
        InvokeDispatch(item, id,
                       flags == kCallStatement ? DISPATCH_METHOD : DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                       args, argc, nullptr, &out, ref.name);
        return;
    case NameKind::VisibleItem:
        CallOnValue(Variant(item), args, argc, out, flags);
        return;
    case NameKind::OuterLocal:
        CallOnValue(*outer, args, argc, out, flags);
        return;
    case NameKind::Local:
        if (ref.unit->optionExplicit)
            ThrowError(kErrUndefinedVariable, ref.name);
        if (argc > 0 || flags == kCallStatement)
            ThrowError(kErrTypeMismatch, ref.name);
        out = f.locals[ref.fallbackLocal].Deref();
        return;
    case NameKind::Missing:
        if (ref.unit && ref.unit->optionExplicit)
            ThrowError(kErrUndefinedVariable, ref.name);
        if (argc > 0 || flags == kCallStatement)
            ThrowError(kErrTypeMismatch, ref.name);
        out.Clear();
        return;
    }
}

// a indexes m_names when dynamic, else a global slot. The name is checked against RegExp, ignoring
// case, before any class lookup.
void Vm::NewObject(int a, bool dynamic, Variant& out)
{
    ClassInfo* cls = nullptr;
    std::string name =
        dynamic ? m_names[static_cast<size_t>(a)].name : m_globalPtrs[static_cast<size_t>(a)]->name;
    // The built-in RegExp comes first: a script class of that name does not hide it.
    if (Lower(name) == "regexp") {
        out = Variant::AttachDispatch(CreateRegExpObject());
        return;
    }
    if (!dynamic) {
        cls = m_globalPtrs[static_cast<size_t>(a)]->cls;
        name = m_globalPtrs[static_cast<size_t>(a)]->name;
    } else {
        NameRef& ref = m_names[static_cast<size_t>(a)];
        name = ref.name;
        // Found by name at run time, so the class may be defined after the code that uses it was
        // compiled.
        int g = FindGlobal(ref.name);
        if (g >= 0)
            cls = m_globalPtrs[static_cast<size_t>(g)]->cls;
    }
    if (!cls)
        ThrowError(kErrClassNotDefined, name);
    // The object is attached to out before its initializers run, so out owns it if one throws.
    // Field initializers run before Class_Initialize.
    auto* obj = new ClassInstance(cls, m_link);
    out = Variant::AttachDispatch(obj);
    if (cls->fieldInit)
        Invoke(cls->fieldInit, nullptr, 0, nullptr, obj);
    if (cls->initialize)
        Invoke(cls->initialize, nullptr, 0, nullptr, obj);
}

// ---------------------------------------------------------------- For Each and arrays

void Vm::ForEachStart(Variant& collectionIn, Variant& iterator)
{
    // An array gets an enumerator that owns a reference taken by AddRef. An object is asked for
    // DISPID_NEWENUM and must return something that implements IEnumVARIANT. Anything else is "not
    // a collection".
    const Variant& c = collectionIn.Deref();
    if (IsArrayValue(c)) {
        c.parray->AddRef();
        iterator =
            Variant::AttachUnknown(new ArrayEnumerator(c.parray, ArrayEnumerator::Source::ScriptArray));
        return;
    }
    if (c.vt == VT_DISPATCH || c.vt == VT_UNKNOWN) {
        IDispatch* d = DispatchOf(c, std::string());
        DISPPARAMS none;
        Variant result;
        HRESULT hr = d->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                               &result, nullptr, nullptr);
        IUnknown* unk = (result.vt == VT_UNKNOWN || result.vt == VT_DISPATCH) ? result.punkVal : nullptr;
        IEnumVARIANT* e = nullptr;
        if (FAILED(hr) || !unk || FAILED(unk->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e))))
            ThrowError(kErrNotCollection);
        // The iterator owns the reference that QueryInterface added; result releases its own when
        // it goes out of scope.
        iterator = Variant::AttachUnknown(e);
        return;
    }
    ThrowError(kErrNotCollection);
}

// Fetches one element per step. Returns false when the iterator is not an enumerator, or when Next
// fails or fetches nothing.
bool Vm::ForEachStep(Variant& iterator, Variant& out)
{
    if (iterator.vt != VT_UNKNOWN || !iterator.punkVal)
        return false;
    auto* e = static_cast<IEnumVARIANT*>(iterator.punkVal);
    uint32_t fetched = 0;
    Variant item;
    HRESULT hr = e->Next(1, &item, &fetched);
    if (FAILED(hr) || fetched == 0)
        return false;
    out = std::move(item);
    return true;
}

// Bounds are upper bounds and every lower bound is 0. Example: Dim a(3) has 4 elements; -1 gives
// an empty dimension; anything below -1 is a subscript error. An array declared with dimensions is
// fixed; one with no dimensions, or built dynamic, can be resized.
void Vm::MakeArrayValue(Variant* bounds, uint32_t dims, bool dynamicEmpty, Variant& out)
{
    std::vector<SafeArrayBound> b;
    for (uint32_t i = 0; i < dims; ++i) {
        int32_t ub = ToLong(bounds[i]);
        if (ub < -1)
            ThrowError(kErrSubscript);
        b.push_back(SafeArrayBound{static_cast<uint32_t>(ub + 1), 0});
    }
    SafeArray* a = SafeArray::Create(b);
    a->SetFixed(!dynamicEmpty && dims > 0);
    out = Variant::AttachArray(a);
}

// A fixed array can't be resized. Preserve on an array that has dimensions resizes it in place,
// after copy-on-write. Otherwise a new array replaces the value and the old contents are dropped,
// also when the target was not an array. Example: ReDim a(4) makes 5 elements.
void Vm::ReDimValue(Variant& targetIn, Variant* bounds, uint32_t dims, bool preserve)
{
    Variant& target = targetIn.Deref();
    std::vector<SafeArrayBound> b;
    for (uint32_t i = 0; i < dims; ++i) {
        int32_t ub = ToLong(bounds[i]);
        if (ub < -1)
            ThrowError(kErrSubscript);
        b.push_back(SafeArrayBound{static_cast<uint32_t>(ub + 1), 0});
    }
    if (IsArrayValue(target)) {
        if (target.parray->IsFixed())
            ThrowError(kErrArrayLocked);
        if (preserve && target.parray->Dims() > 0) {
            if (target.parray->IsShared()) {
                SafeArray* copy = target.parray->Clone();
                target.parray->Release();
                target.parray = copy;
            }
            HRESULT hr = target.parray->Redim(b, SafeArray::Contents::Preserved);
            if (hr == DISP_E_ARRAYISLOCKED)
                ThrowError(kErrArrayLocked);
            if (FAILED(hr))
                ThrowError(kErrSubscript);
            return;
        }
    }
    target = Variant::AttachArray(SafeArray::Create(b));
}

// A fixed array keeps its shape with every element cleared, in a fresh clone so other variables
// sharing it stay unchanged. A dynamic array becomes one with no dimensions.
void Vm::EraseValue(Variant& targetIn)
{
    Variant& target = targetIn.Deref();
    if (!IsArrayValue(target))
        ThrowError(kErrTypeMismatch);
    if (target.parray->IsFixed()) {
        SafeArray* fresh = target.parray->Clone();
        for (size_t i = 0; i < fresh->Count(); ++i)
            fresh->Data()[i].Clear();
        target = Variant::AttachArray(fresh);
        return;
    }
    target = Variant::AttachArray(SafeArray::Create({}));
}

// A temporary MemberRef, so the DISPID cache lasts only for this call.
Variant Vm::CallObject(IDispatch* obj, const std::string& name, uint16_t flags, Variant* args, uint32_t argc)
{
    MemberRef ref;
    ref.name = name;
    Variant out;
    DISPID id = DispatchId(obj, ref);
    InvokeDispatch(obj, id, flags, args, argc, nullptr, &out, name);
    return out;
}

Variant Vm::DefaultValue(const Variant& v)
{
    return ValueOf(v);
}

// A by-reference destination is followed to its target, and a by-reference source is replaced by a
// copy of its target. Let stores an object's default value; Set needs an object (Set x = 5 is
// "Object required"); any other mode stores the value as is.
void Vm::Assign(Variant& dstIn, Variant&& src, uint8_t mode)
{
    Variant& dst = dstIn.vt == (VT_BYREF | VT_VARIANT) ? dstIn.Deref() : dstIn;
    if (src.vt == (VT_BYREF | VT_VARIANT))
        src = Variant(src.Deref());
    switch (mode) {
    case kStoreLet:
        if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) {
            dst = ValueOf(src);
            return;
        }
        break;
    case kStoreSet:
        if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN)
            ThrowError(kErrObjectRequired);
        break;
    default:
        break;
    }
    dst = std::move(src);
}

} // namespace vbs
