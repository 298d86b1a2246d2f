// The instruction loop: fast paths for the common value kinds, the rest through Operators.
#include "Builtins.h"
#include "Objects.h"
#include "Operators.h"
#include "Vm.h"

namespace vbs {

using namespace automation;

namespace {

inline Variant& Val(Variant& v) { return v.vt == (VT_BYREF | VT_VARIANT) ? v.Deref() : v; }

inline bool AddFast(Variant& a, const Variant& b)
{
    if (a.vt == VT_I2 && b.vt == VT_I2) {
        int32_t r = a.iVal + b.iVal;
        if (r >= -32768 && r <= 32767)
            a.iVal = static_cast<int16_t>(r);
        else {
            a.vt = VT_I4;
            a.llVal = 0;
            a.lVal = r;
        }
        return true;
    }
    if ((a.vt == VT_I4 || a.vt == VT_I2) && (b.vt == VT_I4 || b.vt == VT_I2)) {
        int64_t r = static_cast<int64_t>(a.vt == VT_I4 ? a.lVal : a.iVal) + (b.vt == VT_I4 ? b.lVal : b.iVal);
        if (r >= INT32_MIN && r <= INT32_MAX) {
            a.vt = VT_I4;
            a.llVal = 0;
            a.lVal = static_cast<int32_t>(r);
        } else {
            a.vt = VT_R8;
            a.dblVal = static_cast<double>(r);
        }
        return true;
    }
    if (a.vt == VT_R8 && b.vt == VT_R8) {
        a.dblVal += b.dblVal;
        return true;
    }
    return false;
}

inline bool SubFast(Variant& a, const Variant& b)
{
    if ((a.vt == VT_I4 || a.vt == VT_I2) && (b.vt == VT_I4 || b.vt == VT_I2)) {
        int64_t r = static_cast<int64_t>(a.vt == VT_I4 ? a.lVal : a.iVal) - (b.vt == VT_I4 ? b.lVal : b.iVal);
        bool narrow = a.vt == VT_I2 && b.vt == VT_I2;
        if (narrow && r >= -32768 && r <= 32767) {
            a.iVal = static_cast<int16_t>(r);
        } else if (r >= INT32_MIN && r <= INT32_MAX) {
            a.vt = VT_I4;
            a.llVal = 0;
            a.lVal = static_cast<int32_t>(r);
        } else {
            a.vt = VT_R8;
            a.dblVal = static_cast<double>(r);
        }
        return true;
    }
    if (a.vt == VT_R8 && b.vt == VT_R8) {
        a.dblVal -= b.dblVal;
        return true;
    }
    return false;
}

inline bool MulFast(Variant& a, const Variant& b)
{
    if ((a.vt == VT_I4 || a.vt == VT_I2) && (b.vt == VT_I4 || b.vt == VT_I2)) {
        int64_t r = static_cast<int64_t>(a.vt == VT_I4 ? a.lVal : a.iVal) * (b.vt == VT_I4 ? b.lVal : b.iVal);
        bool narrow = a.vt == VT_I2 && b.vt == VT_I2;
        if (narrow && r >= -32768 && r <= 32767) {
            a.iVal = static_cast<int16_t>(r);
        } else if (r >= INT32_MIN && r <= INT32_MAX) {
            a.vt = VT_I4;
            a.llVal = 0;
            a.lVal = static_cast<int32_t>(r);
        } else {
            a.vt = VT_R8;
            a.dblVal = static_cast<double>(r);
        }
        return true;
    }
    if (a.vt == VT_R8 && b.vt == VT_R8) {
        a.dblVal *= b.dblVal;
        return true;
    }
    return false;
}

inline bool IsInt(const Variant& v) { return v.vt == VT_I2 || v.vt == VT_I4; }
inline int32_t IntOf(const Variant& v) { return v.vt == VT_I4 ? v.lVal : v.iVal; }

inline void SetBool(Variant& v, bool b)
{
    v.Clear();
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

// The value of a comparison: True, False or Null.
inline void SetCompare(Variant& a, int c, OpCode op)
{
    if (c == 2) {
        a = Variant::Null();
        return;
    }
    bool r;
    switch (op) {
    case OpCode::Eq:
        r = c == 0;
        break;
    case OpCode::Ne:
        r = c != 0;
        break;
    case OpCode::Lt:
        r = c < 0;
        break;
    case OpCode::Le:
        r = c <= 0;
        break;
    case OpCode::Gt:
        r = c > 0;
        break;
    default:
        r = c >= 0;
        break;
    }
    SetBool(a, r);
}

bool SameObject(const Variant& a, const Variant& b)
{
    auto unk = [](const Variant& v) -> IUnknown* {
        const Variant& d = v.Deref();
        if (d.vt != VT_DISPATCH && d.vt != VT_UNKNOWN)
            ThrowError(kErrObjectRequired);
        if (!d.punkVal)
            return nullptr;
        IUnknown* u = nullptr;
        d.punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u));
        if (u)
            u->Release();
        return u;
    };
    return unk(a) == unk(b);
}

} // namespace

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

void Vm::Run(Frame& f)
{
    Procedure* proc = f.proc;
    const Instr* code = proc->code.data();
    Variant* locals = f.locals;
    Variant* sp = f.stack; // next free slot
    // After an error the stack restarts empty at the next statement.
    uint32_t pc = f.pc;
    for (;;) {
        const Instr& in = code[pc];
        f.pc = pc;
        ++pc;
        switch (in.op) {
        case OpCode::PushConst:
            *sp++ = proc->constants[static_cast<size_t>(in.a)];
            break;
        case OpCode::PushInt:
            if (in.b == 0)
                *sp++ = Variant(static_cast<int16_t>(in.a));
            else
                *sp++ = Variant(static_cast<int32_t>(in.a));
            break;
        case OpCode::PushEmpty:
            (sp++)->Clear();
            break;
        case OpCode::PushNull:
            *sp++ = Variant::Null();
            break;
        case OpCode::PushNothing:
            *sp++ = Variant(static_cast<IDispatch*>(nullptr));
            break;
        case OpCode::PushMe:
            if (!f.self)
                ThrowError(kErrInvalidMe);
            *sp++ = Variant(static_cast<IDispatch*>(f.self));
            break;
        case OpCode::Pop:
            (--sp)->Clear();
            break;
        case OpCode::Dup:
            *sp = sp[-1];
            ++sp;
            break;

        case OpCode::LoadLocal:
            *sp++ = Val(locals[in.a]);
            break;
        case OpCode::StoreLocal:
            --sp;
            if (in.b == kStoreRaw && locals[in.a].vt != (VT_BYREF | VT_VARIANT))
                locals[in.a] = std::move(*sp);
            else
                Assign(locals[in.a], std::move(*sp), in.b);
            sp->Clear();
            break;
        case OpCode::RefLocal:
            *sp++ = Variant::Ref(&Val(locals[in.a]));
            break;
        case OpCode::LoadGlobal: {
            GlobalSlot& g = m_globals[static_cast<size_t>(in.a)];
            if (g.proc) {
                Variant out;
                CallGlobal(in.a, nullptr, 0, out, kCallValue);
                *sp++ = std::move(out);
            } else {
                if (g.cls)
                    ThrowError(kErrTypeMismatch, g.name);
                *sp++ = g.value;
            }
            break;
        }
        case OpCode::StoreGlobal: {
            GlobalSlot& g = m_globals[static_cast<size_t>(in.a)];
            --sp;
            if (g.isConst && in.b != kStoreConst)
                ThrowError(kErrIllegalAssignment, g.name);
            if (g.proc || g.cls)
                ThrowError(kErrIllegalAssignment, g.name);
            if (in.b == kStoreConst) {
                g.isConst = true;
                g.value = std::move(*sp);
            } else {
                Assign(g.value, std::move(*sp), in.b);
            }
            sp->Clear();
            break;
        }
        case OpCode::RefGlobal: {
            GlobalSlot& g = m_globals[static_cast<size_t>(in.a)];
            if (g.proc || g.isConst) {
                Variant out;
                if (g.proc)
                    CallGlobal(in.a, nullptr, 0, out, kCallValue);
                else
                    out = g.value;
                *sp++ = std::move(out);
            } else {
                *sp++ = Variant::Ref(&g.value);
            }
            break;
        }
        case OpCode::LoadField:
            *sp++ = f.self->Fields()[static_cast<size_t>(in.a)];
            break;
        case OpCode::StoreField:
            --sp;
            Assign(f.self->Fields()[static_cast<size_t>(in.a)], std::move(*sp), in.b);
            sp->Clear();
            break;
        case OpCode::RefField:
            *sp++ = Variant::Ref(&f.self->Fields()[static_cast<size_t>(in.a)]);
            break;
        case OpCode::LoadName: {
            Variant out;
            LoadNameValue(m_names[static_cast<size_t>(in.a)], f, out);
            *sp++ = std::move(out);
            break;
        }
        case OpCode::StoreName:
            --sp;
            StoreNameValue(m_names[static_cast<size_t>(in.a)], f, *sp, in.b);
            sp->Clear();
            break;
        case OpCode::RefName: {
            Variant out;
            RefNameValue(m_names[static_cast<size_t>(in.a)], f, out);
            *sp++ = std::move(out);
            break;
        }

        case OpCode::CallLocal: {
            Variant* args = sp - in.c;
            Variant out;
            Variant& callee = Val(locals[in.a]);
            if (in.c > 0 && callee.vt == (VT_ARRAY | VT_VARIANT)) {
                out = *ArrayElement(callee, args, in.c, false);
            } else {
                CallOnValue(callee, args, in.c, out, in.b);
            }
            for (Variant* p = args; p < sp; ++p)
                p->Clear();
            sp = args;
            *sp++ = std::move(out);
            break;
        }
        case OpCode::CallField: {
            Variant* args = sp - in.c;
            Variant out;
            Variant& callee = f.self->Fields()[static_cast<size_t>(in.a)];
            if (in.c > 0 && callee.vt == (VT_ARRAY | VT_VARIANT))
                out = *ArrayElement(callee, args, in.c, false);
            else
                CallOnValue(callee, args, in.c, out, in.b);
            for (Variant* p = args; p < sp; ++p)
                p->Clear();
            sp = args;
            *sp++ = std::move(out);
            break;
        }
        case OpCode::CallGlobal: {
            Variant* args = sp - in.c;
            Variant out;
            GlobalSlot& g = m_globals[static_cast<size_t>(in.a)];
            if (in.c > 0 && g.value.vt == (VT_ARRAY | VT_VARIANT) && !g.proc)
                out = *ArrayElement(g.value, args, in.c, false);
            else
                CallGlobal(in.a, args, in.c, out, in.b);
            for (Variant* p = args; p < sp; ++p)
                p->Clear();
            sp = args;
            *sp++ = std::move(out);
            ThrowIfAborted();
            break;
        }
        case OpCode::CallName: {
            Variant* args = sp - in.c;
            Variant out;
            CallNameValue(m_names[static_cast<size_t>(in.a)], f, args, in.c, out, in.b);
            for (Variant* p = args; p < sp; ++p)
                p->Clear();
            sp = args;
            *sp++ = std::move(out);
            ThrowIfAborted();
            break;
        }
        case OpCode::CallValue: {
            Variant* args = sp - in.c;
            Variant out;
            CallOnValue(args[-1], args, in.c, out, in.b);
            for (Variant* p = args - 1; p < sp; ++p)
                p->Clear();
            sp = args - 1;
            *sp++ = std::move(out);
            break;
        }
        case OpCode::CallMember: {
            Variant* args = sp - in.c;
            Variant out;
            CallMemberOf(args[-1], &m_members[static_cast<size_t>(in.a)], args, in.c, out, in.b, &f);
            for (Variant* p = args - 1; p < sp; ++p)
                p->Clear();
            sp = args - 1;
            *sp++ = std::move(out);
            ThrowIfAborted();
            break;
        }
        case OpCode::CallBuiltin: {
            Variant* args = sp - in.c;
            Variant out;
            const Builtin& b = BuiltinAt(in.a);
            b.fn(*this, args, in.c, out);
            for (Variant* p = args; p < sp; ++p)
                p->Clear();
            sp = args;
            *sp++ = std::move(out);
            break;
        }
        case OpCode::MemberPut: {
            Variant* args = sp - in.c - 1;
            Variant& obj = args[-1];
            PutMemberOf(obj, in.a >= 0 ? &m_members[static_cast<size_t>(in.a)] : nullptr, args, in.c, sp[-1], in.b,
                        &f);
            for (Variant* p = args - 1; p < sp; ++p)
                p->Clear();
            sp = args - 1;
            ThrowIfAborted();
            break;
        }
        case OpCode::StoreIndexed: {
            Variant* args = sp - in.c - 1;
            Variant& target = args[-1].Deref();
            StoreIndexedValue(target, args, in.c, sp[-1], in.b);
            for (Variant* p = args - 1; p < sp; ++p)
                p->Clear();
            sp = args - 1;
            break;
        }
        case OpCode::New: {
            Variant out;
            NewObject(in.a, in.b != 0, out);
            *sp++ = std::move(out);
            break;
        }

        case OpCode::Neg:
            sp[-1] = Negate(sp[-1]);
            break;
        case OpCode::Not:
            if (sp[-1].vt == VT_BOOL)
                sp[-1].boolVal = sp[-1].boolVal ? VARIANT_FALSE : VARIANT_TRUE;
            else
                sp[-1] = NotOp(sp[-1]);
            break;
        case OpCode::Add:
            --sp;
            if (!AddFast(sp[-1], *sp))
                sp[-1] = Add(sp[-1], *sp);
            sp->Clear();
            break;
        case OpCode::Sub:
            --sp;
            if (!SubFast(sp[-1], *sp))
                sp[-1] = Subtract(sp[-1], *sp);
            sp->Clear();
            break;
        case OpCode::Mul:
            --sp;
            if (!MulFast(sp[-1], *sp))
                sp[-1] = Multiply(sp[-1], *sp);
            sp->Clear();
            break;
        case OpCode::Div:
            --sp;
            sp[-1] = Divide(sp[-1], *sp);
            sp->Clear();
            break;
        case OpCode::IntDiv:
            --sp;
            sp[-1] = IntDivide(sp[-1], *sp);
            sp->Clear();
            break;
        case OpCode::Mod:
            --sp;
            if (IsInt(sp[-1]) && IsInt(*sp) && IntOf(*sp) != 0 && IntOf(*sp) != -1) {
                bool narrow = sp[-1].vt == VT_I2 && sp->vt == VT_I2;
                int32_t r = IntOf(sp[-1]) % IntOf(*sp);
                sp[-1] = narrow ? Variant(static_cast<int16_t>(r)) : Variant(r);
            } else {
                sp[-1] = Modulo(sp[-1], *sp);
            }
            sp->Clear();
            break;
        case OpCode::Pow:
            --sp;
            sp[-1] = Power(sp[-1], *sp);
            sp->Clear();
            break;
        case OpCode::Concat: {
            --sp;
            Variant& a = sp[-1];
            // Appending to a string nobody else holds grows it in place.
            if (a.vt == VT_BSTR && sp->vt == VT_BSTR) {
                a.bstrVal = SysAppendString(a.bstrVal, sp->StringView());
            } else if (a.vt == VT_BSTR && sp->vt != VT_NULL) {
                std::string more;
                AppendString(*sp, more);
                a.bstrVal = SysAppendString(a.bstrVal, more);
            } else {
                a = Concat(a, *sp);
            }
            sp->Clear();
            break;
        }
        case OpCode::Eq:
        case OpCode::Ne:
        case OpCode::Lt:
        case OpCode::Le:
        case OpCode::Gt:
        case OpCode::Ge: {
            --sp;
            Variant& a = sp[-1];
            if (IsInt(a) && IsInt(*sp)) {
                int32_t x = IntOf(a), y = IntOf(*sp);
                SetCompare(a, x < y ? -1 : x > y ? 1 : 0, in.op);
            } else {
                SetCompare(a, Compare(a, *sp, in.b), in.op);
            }
            sp->Clear();
            break;
        }
        case OpCode::Is: {
            --sp;
            bool same = SameObject(sp[-1], *sp);
            SetBool(sp[-1], same);
            sp->Clear();
            break;
        }
        case OpCode::And:
        case OpCode::Or:
        case OpCode::Xor:
        case OpCode::Eqv:
        case OpCode::Imp:
            --sp;
            sp[-1] = LogicOp(static_cast<int>(in.op) - static_cast<int>(OpCode::And), sp[-1], *sp);
            sp->Clear();
            break;
        case OpCode::CaseEq: {
            --sp;
            int c = Compare(sp[-1], *sp, 3);
            SetBool(sp[-1], c == 0);
            sp->Clear();
            break;
        }

        case OpCode::Jump:
            if (static_cast<uint32_t>(in.target) < pc)
                ThrowIfAborted();
            pc = static_cast<uint32_t>(in.target);
            break;
        case OpCode::JumpIfFalse: {
            --sp;
            bool t = sp->vt == VT_BOOL ? sp->boolVal != 0 : Truth(*sp);
            sp->Clear();
            if (!t)
                pc = static_cast<uint32_t>(in.target);
            break;
        }
        case OpCode::JumpIfTrue: {
            --sp;
            bool t = sp->vt == VT_BOOL ? sp->boolVal != 0 : Truth(*sp);
            sp->Clear();
            if (t)
                pc = static_cast<uint32_t>(in.target);
            break;
        }

        case OpCode::ForInit: {
            // start, limit, step on the stack; limit and step are kept in the hidden slots.
            Variant& step = sp[-1];
            Variant& limit = sp[-2];
            Variant& start = sp[-3];
            auto numeric = [](Variant& v) {
                if (v.vt == VT_I2 || v.vt == VT_I4 || v.vt == VT_R8)
                    return;
                if (v.vt == VT_NULL)
                    ThrowError(kErrInvalidNull);
                Variant value = ValueOf(v);
                if (value.vt == VT_BSTR || value.vt == VT_EMPTY || value.vt == VT_BOOL || value.vt == VT_UI1)
                    v = Variant(ToDouble(value));
                else if (value.vt == VT_R4 || value.vt == VT_CY || value.vt == VT_DATE)
                    v = Variant(ToDouble(value));
                else if (value.vt != VT_I2 && value.vt != VT_I4 && value.vt != VT_R8)
                    ThrowError(kErrTypeMismatch);
                else
                    v = value;
            };
            numeric(start);
            numeric(limit);
            numeric(step);
            // The counter takes the widest type of the three.
            auto rank = [](const Variant& v) { return v.vt == VT_I2 ? 0 : v.vt == VT_I4 ? 1 : 2; };
            int r = std::max(rank(start), std::max(rank(limit), rank(step)));
            if (r == 1 && start.vt == VT_I2)
                start = Variant(static_cast<int32_t>(start.iVal));
            else if (r == 2 && start.vt != VT_R8)
                start = Variant(ToDouble(start));
            locals[in.a] = std::move(limit);
            locals[in.a + 1] = std::move(step);
            limit.Clear();
            step.Clear();
            sp -= 2;
            break;
        }
        case OpCode::ForTest: {
            --sp;
            Variant& counter = *sp;
            const Variant& limit = locals[in.a];
            const Variant& step = locals[in.a + 1];
            bool done;
            if (IsInt(counter) && IsInt(limit) && IsInt(step)) {
                int32_t c = IntOf(counter), l = IntOf(limit);
                done = IntOf(step) >= 0 ? c > l : c < l;
            } else {
                double c = ToDouble(counter), l = ToDouble(limit), s = ToDouble(step);
                done = s >= 0 ? c > l : c < l;
            }
            counter.Clear();
            if (done)
                pc = static_cast<uint32_t>(in.target);
            break;
        }
        case OpCode::ForIncr: {
            Variant& counter = sp[-1];
            const Variant& step = locals[in.a + 1];
            if (!AddFast(counter, step))
                counter = Add(counter, step);
            ThrowIfAborted();
            break;
        }
        case OpCode::ForEachInit:
            --sp;
            ForEachStart(*sp, locals[in.a]);
            sp->Clear();
            break;
        case OpCode::ForEachNext: {
            Variant out;
            if (ForEachStep(locals[in.a], out)) {
                *sp++ = std::move(out);
            } else {
                locals[in.a].Clear();
                pc = static_cast<uint32_t>(in.target);
            }
            ThrowIfAborted();
            break;
        }

        case OpCode::MakeArray: {
            Variant* bounds = sp - in.c;
            Variant out;
            MakeArrayValue(bounds, in.c, in.b != 0, out);
            for (Variant* p = bounds; p < sp; ++p)
                p->Clear();
            sp = bounds;
            *sp++ = std::move(out);
            break;
        }
        case OpCode::ReDim: {
            Variant* bounds = sp - in.c;
            ReDimValue(bounds[-1].Deref(), bounds, in.c, in.b != 0);
            for (Variant* p = bounds - 1; p < sp; ++p)
                p->Clear();
            sp = bounds - 1;
            break;
        }
        case OpCode::Erase:
            --sp;
            EraseValue(sp->Deref());
            sp->Clear();
            break;

        case OpCode::OnErrorResumeNext:
            f.resumeNext = true;
            err.Clear();
            break;
        case OpCode::OnErrorGoto0:
            f.resumeNext = false;
            err.Clear();
            break;
        case OpCode::Return:
            return;
        }
    }
}

} // namespace vbs
