// The instruction loop: fast paths for the common value kinds, the rest through Operators.
#include "Builtins.h"
#include "Objects.h"
#include "Operators.h"
#include "Vm.h"
#include "FastPaths.h"
#include "automation/SafeArray.h"

#include <charconv>
#include <cstring>

namespace vbs {

using namespace automation;
using namespace fast;


namespace {

// "text" & value: the value's text without building a string for numbers.
class ConcatText
{
public:
    ConcatText(std::string_view text, const Variant& v) : m_text(text)
    {
        if (v.vt == VT_BSTR) {
            m_tail = v.StringView();
        } else if (IsInt(v)) {
            char* end = std::to_chars(m_digits, m_digits + sizeof m_digits, IntOf(v)).ptr;
            m_tail = std::string_view(m_digits, static_cast<size_t>(end - m_digits));
        } else if (v.vt != VT_NULL) {
            AppendString(v, m_other);
            m_tail = m_other;
        }
    }
    ConcatText(const ConcatText&) = delete;
    ConcatText& operator=(const ConcatText&) = delete;

    // The joined text in old's buffer when possible (consumes old).
    BSTR Write(BSTR old) const
    {
        BSTR s = SysReuseString(old, m_text.size() + m_tail.size());
        if (!m_text.empty())
            std::memcpy(s, m_text.data(), m_text.size());
        if (!m_tail.empty())
            std::memcpy(s + m_text.size(), m_tail.data(), m_tail.size());
        return s;
    }

private:
    std::string_view m_text;
    std::string_view m_tail;
    char m_digits[16];
    std::string m_other;
};

} // namespace

void Vm::Run(Frame& f)
{
    Procedure* proc = f.proc;
    const Instr* code = proc->code.data();
    Variant* locals = f.locals;
    Variant* sp = f.stack; // next free slot
    // After an error the stack restarts empty at the next statement.
    // Threaded dispatch: each instruction jumps straight to the next one's code.
    static const void* const kLabels[] = {
        &&L_PushConst,
        &&L_PushInt,
        &&L_PushEmpty,
        &&L_PushNull,
        &&L_PushNothing,
        &&L_PushMe,
        &&L_Pop,
        &&L_Dup,
        &&L_LoadLocal,
        &&L_StoreLocal,
        &&L_RefLocal,
        &&L_LoadGlobal,
        &&L_StoreGlobal,
        &&L_RefGlobal,
        &&L_LoadField,
        &&L_StoreField,
        &&L_RefField,
        &&L_LoadName,
        &&L_StoreName,
        &&L_RefName,
        &&L_CallLocal,
        &&L_CallGlobal,
        &&L_CallField,
        &&L_CallName,
        &&L_CallValue,
        &&L_CallMember,
        &&L_CallBuiltin,
        &&L_MemberPut,
        &&L_StoreIndexed,
        &&L_New,
        &&L_Neg,
        &&L_Not,
        &&L_Add,
        &&L_Sub,
        &&L_Mul,
        &&L_Div,
        &&L_IntDiv,
        &&L_Mod,
        &&L_Pow,
        &&L_Concat,
        &&L_Eq,
        &&L_Ne,
        &&L_Lt,
        &&L_Le,
        &&L_Gt,
        &&L_Ge,
        &&L_Is,
        &&L_And,
        &&L_Or,
        &&L_Xor,
        &&L_Eqv,
        &&L_Imp,
        &&L_CaseEq,
        &&L_Jump,
        &&L_JumpIfFalse,
        &&L_JumpIfTrue,
        &&L_ForInit,
        &&L_ForTest,
        &&L_ForIncr,
        &&L_ForEachInit,
        &&L_ForEachNext,
        &&L_MakeArray,
        &&L_ReDim,
        &&L_Erase,
        &&L_OnErrorResumeNext,
        &&L_OnErrorGoto0,
        &&L_Return,
        &&L_AppendVar,
        &&L_CmpJumpFalse,
        &&L_ArithConst,
        &&L_CmpConstJumpFalse,
        &&L_ConcatConst,
        &&L_ElementArg,
        &&L_WriteBack,
        &&L_ForNext,
        &&L_ConcatConstStoreLocal,
        &&L_ConcatConstStoreGlobal,
        &&L_LoadLocalArithConst,
        &&L_LoadGlobalArithConst,
        &&L_ArithLocal,
        &&L_ArithGlobal,
        &&L_RaiseError};
    // The frame holds the instruction pointer itself, for error lines and Resume Next.
    const Instr*& ip = f.at;
    ip = code + f.pc;
#define DISPATCH()                                                                                                  \
    do {                                                                                                            \
        ++ip;                                                                                                       \
        goto* kLabels[static_cast<int>(ip->op)];                                                                    \
    } while (0)
#define JUMP(target)                                                                                                \
    do {                                                                                                            \
        ip = code + (target);                                                                                       \
        goto* kLabels[static_cast<int>(ip->op)];                                                                    \
    } while (0)
    goto* kLabels[static_cast<int>(ip->op)];
    {
        {
    L_PushConst:
            new (sp++) Variant(proc->constants[static_cast<size_t>(ip->a)]);
            DISPATCH();
    L_PushInt:
            if (ip->b == 0)
                (sp++)->SetI2(static_cast<int16_t>(ip->a));
            else
                (sp++)->SetI4(ip->a);
            DISPATCH();
    L_PushEmpty:
            (sp++)->Clear();
            DISPATCH();
    L_PushNull:
            *sp++ = Variant::Null();
            DISPATCH();
    L_PushNothing:
            *sp++ = Variant(static_cast<IDispatch*>(nullptr));
            DISPATCH();
    L_PushMe:
            if (!f.self)
                ThrowError(kErrInvalidMe);
            *sp++ = Variant(static_cast<IDispatch*>(f.self));
            DISPATCH();
    L_Pop:
            (--sp)->Clear();
            DISPATCH();
    L_Dup:
            *sp = sp[-1];
            ++sp;
            DISPATCH();

    L_LoadLocal:
            // Free stack slots are always empty, so values are constructed in place.
            new (sp++) Variant(Val(locals[ip->a]));
            DISPATCH();
    L_StoreLocal:
            --sp;
            if (locals[ip->a].vt != (VT_BYREF | VT_VARIANT) &&
                (ip->b == kStoreRaw || (ip->b == kStoreLet && Plain(*sp))))
                locals[ip->a] = std::move(*sp);
            else
                Assign(locals[ip->a], std::move(*sp), ip->b);
            sp->Clear();
            DISPATCH();
    L_RefLocal:
            new (sp++) Variant(Variant::Ref(&Val(locals[ip->a])));
            DISPATCH();
    L_LoadGlobal: {
            GlobalSlot& g = *m_globalPtrs[static_cast<size_t>(ip->a)];
            if (!g.proc && !g.cls) {
                new (sp++) Variant(g.value);
                DISPATCH();
            }
            if (g.proc) {
                Variant out;
                CallGlobal(ip->a, nullptr, 0, out, kCallValue);
                new (sp++) Variant(std::move(out));
            } else {
                if (g.cls)
                    ThrowError(kErrTypeMismatch, g.name);
                *sp++ = g.value;
            }
            DISPATCH();
        }
    L_StoreGlobal: {
            GlobalSlot& g = *m_globalPtrs[static_cast<size_t>(ip->a)];
            --sp;
            if (ip->b == kStoreLet && !g.isConst && !g.proc && !g.cls && Plain(*sp)) {
                g.value = std::move(*sp);
                DISPATCH();
            }
            if (g.isConst && ip->b != kStoreConst)
                ThrowError(kErrIllegalAssignment, g.name);
            if (g.proc || g.cls)
                ThrowError(kErrIllegalAssignment, g.name);
            if (ip->b == kStoreConst) {
                g.isConst = true;
                g.value = std::move(*sp);
            } else if (ip->b == kStoreLet && Plain(*sp)) {
                g.value = std::move(*sp);
            } else {
                Assign(g.value, std::move(*sp), ip->b);
            }
            sp->Clear();
            DISPATCH();
        }
    L_RefGlobal: {
            GlobalSlot& g = *m_globalPtrs[static_cast<size_t>(ip->a)];
            if (g.proc || g.isConst) {
                Variant out;
                if (g.proc)
                    CallGlobal(ip->a, nullptr, 0, out, kCallValue);
                else
                    out = g.value;
                new (sp++) Variant(std::move(out));
            } else {
                new (sp++) Variant(Variant::Ref(&g.value));
            }
            DISPATCH();
        }
    L_LoadField:
            *sp++ = f.self->Fields()[static_cast<size_t>(ip->a)];
            DISPATCH();
    L_StoreField:
            --sp;
            Assign(f.self->Fields()[static_cast<size_t>(ip->a)], std::move(*sp), ip->b);
            sp->Clear();
            DISPATCH();
    L_RefField:
            *sp++ = Variant::Ref(&f.self->Fields()[static_cast<size_t>(ip->a)]);
            DISPATCH();
    L_LoadName: {
            Variant out;
            LoadNameValue(m_names[static_cast<size_t>(ip->a)], f, out);
            new (sp++) Variant(std::move(out));
            DISPATCH();
        }
    L_StoreName:
            --sp;
            StoreNameValue(m_names[static_cast<size_t>(ip->a)], f, *sp, ip->b);
            sp->Clear();
            DISPATCH();
    L_RefName: {
            Variant out;
            RefNameValue(m_names[static_cast<size_t>(ip->a)], f, out);
            new (sp++) Variant(std::move(out));
            DISPATCH();
        }

    L_CallLocal: {
            Variant* args = sp - ip->c;
            Variant& callee = Val(locals[ip->a]);
            if (ip->c == 1 && callee.vt == (VT_ARRAY | VT_VARIANT) && IsInt(args[0]) && callee.parray &&
                callee.parray->Dims() == 1) {
                SafeArray* arr = callee.parray;
                int64_t k = static_cast<int64_t>(IntOf(args[0])) - arr->LBound(1);
                if (k < 0 || k >= static_cast<int64_t>(arr->Count()))
                    ThrowError(kErrSubscript);
                // The index owns nothing: its slot takes the element.
                new (args) Variant(arr->Data()[k]);
                DISPATCH();
            }
            Variant out;
            if (ip->c > 0 && callee.vt == (VT_ARRAY | VT_VARIANT)) {
                out = *ArrayElement(callee, args, ip->c, false);
            } else {
                CallOnValue(callee, args, ip->c, out, ip->b);
            }
            for (Variant* p = args; p < sp; ++p)
                p->Clear();
            sp = args;
            new (sp++) Variant(std::move(out));
            DISPATCH();
        }
    L_CallField: {
            Variant* args = sp - ip->c;
            Variant out;
            Variant& callee = f.self->Fields()[static_cast<size_t>(ip->a)];
            if (ip->c > 0 && callee.vt == (VT_ARRAY | VT_VARIANT))
                out = *ArrayElement(callee, args, ip->c, false);
            else
                CallOnValue(callee, args, ip->c, out, ip->b);
            for (Variant* p = args; p < sp; ++p)
                p->Clear();
            sp = args;
            new (sp++) Variant(std::move(out));
            DISPATCH();
        }
    L_CallGlobal: {
            Variant* args = sp - ip->c;
            GlobalSlot& g = *m_globalPtrs[static_cast<size_t>(ip->a)];
            if (ip->c == 1 && g.value.vt == (VT_ARRAY | VT_VARIANT) && IsInt(args[0]) && g.value.parray &&
                g.value.parray->Dims() == 1) {
                SafeArray* arr = g.value.parray;
                int64_t k = static_cast<int64_t>(IntOf(args[0])) - arr->LBound(1);
                if (k < 0 || k >= static_cast<int64_t>(arr->Count()))
                    ThrowError(kErrSubscript);
                new (args) Variant(arr->Data()[k]);
                DISPATCH();
            }
            Variant out;
            if (ip->c > 0 && g.value.vt == (VT_ARRAY | VT_VARIANT) && !g.proc)
                out = *ArrayElement(g.value, args, ip->c, false);
            else if (g.proc)
                Invoke(g.proc, args, ip->c, &out, nullptr);
            else
                CallGlobal(ip->a, args, ip->c, out, ip->b);
            for (Variant* p = args; p < sp; ++p)
                p->Clear();
            sp = args;
            new (sp++) Variant(std::move(out));
            ThrowIfAborted();
            DISPATCH();
        }
    L_CallName: {
            Variant* args = sp - ip->c;
            Variant out;
            CallNameValue(m_names[static_cast<size_t>(ip->a)], f, args, ip->c, out, ip->b);
            for (Variant* p = args; p < sp; ++p)
                p->Clear();
            sp = args;
            new (sp++) Variant(std::move(out));
            ThrowIfAborted();
            DISPATCH();
        }
    L_CallValue: {
            Variant* args = sp - ip->c;
            Variant out;
            CallOnValue(args[-1], args, ip->c, out, ip->b);
            for (Variant* p = args - 1; p < sp; ++p)
                p->Clear();
            sp = args - 1;
            new (sp++) Variant(std::move(out));
            DISPATCH();
        }
    L_CallMember: {
            Variant* args = sp - ip->c;
            Variant out;
            CallMemberOf(args[-1], &m_members[static_cast<size_t>(ip->a)], args, ip->c, out, ip->b, &f);
            for (Variant* p = args - 1; p < sp; ++p)
                p->Clear();
            sp = args - 1;
            new (sp++) Variant(std::move(out));
            ThrowIfAborted();
            DISPATCH();
        }
    L_CallBuiltin: {
            Variant* args = sp - ip->c;
            Variant out;
            const Builtin& b = BuiltinAt(ip->a);
            b.fn(*this, args, ip->c, out);
            for (Variant* p = args; p < sp; ++p)
                p->Clear();
            sp = args;
            new (sp++) Variant(std::move(out));
            DISPATCH();
        }
    L_MemberPut: {
            Variant* args = sp - ip->c - 1;
            Variant& obj = args[-1];
            PutMemberOf(obj, ip->a >= 0 ? &m_members[static_cast<size_t>(ip->a)] : nullptr, args, ip->c, sp[-1], ip->b,
                        &f);
            for (Variant* p = args - 1; p < sp; ++p)
                p->Clear();
            sp = args - 1;
            ThrowIfAborted();
            DISPATCH();
        }
    L_StoreIndexed: {
            Variant* args = sp - ip->c - 1;
            Variant& target = args[-1].Deref();
            StoreIndexedValue(target, args, ip->c, sp[-1], ip->b);
            for (Variant* p = args - 1; p < sp; ++p)
                p->Clear();
            sp = args - 1;
            DISPATCH();
        }
    L_New: {
            Variant out;
            NewObject(ip->a, ip->b != 0, out);
            new (sp++) Variant(std::move(out));
            DISPATCH();
        }

    L_Neg:
            sp[-1] = Negate(sp[-1]);
            DISPATCH();
    L_Not:
            if (sp[-1].vt == VT_BOOL)
                sp[-1].SetBool(sp[-1].boolVal == 0);
            else
                sp[-1] = NotOp(sp[-1]);
            DISPATCH();
    L_Add:
            --sp;
            if (!AddFast(sp[-1], *sp))
                sp[-1] = Add(sp[-1], *sp);
            sp->Clear();
            DISPATCH();
    L_Sub:
            --sp;
            if (!SubFast(sp[-1], *sp))
                sp[-1] = Subtract(sp[-1], *sp);
            sp->Clear();
            DISPATCH();
    L_Mul:
            --sp;
            if (!MulFast(sp[-1], *sp))
                sp[-1] = Multiply(sp[-1], *sp);
            sp->Clear();
            DISPATCH();
    L_Div:
            --sp;
            sp[-1] = Divide(sp[-1], *sp);
            sp->Clear();
            DISPATCH();
    L_IntDiv:
            --sp;
            sp[-1] = IntDivide(sp[-1], *sp);
            sp->Clear();
            DISPATCH();
    L_Mod:
            --sp;
            if (IsInt(sp[-1]) && IsInt(*sp) && IntOf(*sp) != 0 && IntOf(*sp) != -1) {
                bool narrow = sp[-1].vt == VT_I2 && sp->vt == VT_I2;
                int32_t r = IntOf(sp[-1]) % IntOf(*sp);
                if (narrow)
                    sp[-1].SetI2(static_cast<int16_t>(r));
                else
                    sp[-1].SetI4(r);
            } else {
                sp[-1] = Modulo(sp[-1], *sp);
            }
            sp->Clear();
            DISPATCH();
    L_Pow:
            --sp;
            sp[-1] = Power(sp[-1], *sp);
            sp->Clear();
            DISPATCH();
    L_Concat: {
            --sp;
            Variant& a = sp[-1];
            // Appending to a string nobody else holds grows it in place.
            if (a.vt == VT_BSTR && sp->vt == VT_BSTR) {
                a.bstrVal = SysAppendString(a.bstrVal, sp->StringView());
            } else if (a.vt == VT_BSTR && IsInt(*sp)) {
                char digits[16];
                char* end = std::to_chars(digits, digits + sizeof digits, IntOf(*sp)).ptr;
                a.bstrVal = SysAppendString(a.bstrVal, std::string_view(digits, static_cast<size_t>(end - digits)));
            } else if (a.vt == VT_BSTR && sp->vt != VT_NULL) {
                std::string more;
                AppendString(*sp, more);
                a.bstrVal = SysAppendString(a.bstrVal, more);
            } else {
                a = Concat(a, *sp);
            }
            sp->Clear();
            DISPATCH();
        }
    L_Eq:
    L_Ne:
    L_Lt:
    L_Le:
    L_Gt:
    L_Ge: {
            --sp;
            Variant& a = sp[-1];
            if (IsInt(a) && IsInt(*sp)) {
                int32_t x = IntOf(a), y = IntOf(*sp);
                SetCompare(a, x < y ? -1 : x > y ? 1 : 0, ip->op);
            } else {
                SetCompare(a, Compare(a, *sp, ip->b), ip->op);
            }
            sp->Clear();
            DISPATCH();
        }
    L_Is: {
            --sp;
            bool same = SameObject(sp[-1], *sp);
            SetBool(sp[-1], same);
            sp->Clear();
            DISPATCH();
        }
    L_And:
    L_Or:
    L_Xor:
    L_Eqv:
    L_Imp:
            --sp;
            sp[-1] = LogicOp(static_cast<int>(ip->op) - static_cast<int>(OpCode::And), sp[-1], *sp);
            sp->Clear();
            DISPATCH();
    L_CaseEq: {
            --sp;
            // A case value that cannot be compared with the subject does not match it.
            int c;
            try {
                c = Compare(sp[-1], *sp, 2);
            } catch (ScriptError& e) {
                if (e.number != kErrTypeMismatch)
                    throw;
                c = 1;
            }
            SetBool(sp[-1], c == 0);
            sp->Clear();
            DISPATCH();
        }

    L_Jump:
            if (code + ip->target <= ip)
                ThrowIfAborted();
            JUMP(ip->target);
    L_JumpIfFalse: {
            --sp;
            bool t = sp->vt == VT_BOOL ? sp->boolVal != 0 : Truth(*sp);
            sp->Clear();
            if (!t)
                JUMP(ip->target);
            DISPATCH();
        }
    L_JumpIfTrue: {
            --sp;
            bool t = sp->vt == VT_BOOL ? sp->boolVal != 0 : Truth(*sp);
            sp->Clear();
            if (t)
                JUMP(ip->target);
            DISPATCH();
        }

    L_ForInit: {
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
            locals[ip->a] = std::move(limit);
            locals[ip->a + 1] = std::move(step);
            limit.Clear();
            step.Clear();
            sp -= 2;
            DISPATCH();
        }
    L_ForTest: {
            --sp;
            Variant& counter = *sp;
            const Variant& limit = locals[ip->a];
            const Variant& step = locals[ip->a + 1];
            bool done;
            if (IsInt(counter) && IsInt(limit) && IsInt(step)) {
                int32_t c = IntOf(counter), l = IntOf(limit);
                done = IntOf(step) >= 0 ? c > l : c < l;
            } else if (limit.vt == VT_EMPTY) {
                done = true; // the header failed under On Error Resume Next: the body ran once
            } else {
                double c = ToDouble(counter), l = ToDouble(limit), s = ToDouble(step);
                done = s >= 0 ? c > l : c < l;
            }
            counter.Clear();
            if (done)
                JUMP(ip->target);
            DISPATCH();
        }
    L_ForIncr: {
            Variant& counter = sp[-1];
            const Variant& step = locals[ip->a + 1];
            if (!AddFast(counter, step))
                counter = Add(counter, step);
            ThrowIfAborted();
            DISPATCH();
        }
    L_ForEachInit:
            --sp;
            ForEachStart(*sp, locals[ip->a]);
            sp->Clear();
            DISPATCH();
    L_ForEachNext: {
            Variant out;
            if (ForEachStep(locals[ip->a], out)) {
                new (sp++) Variant(std::move(out));
            } else {
                // After a collection the variable is Empty; after an array it keeps the last element.
                auto* arrayEnum = locals[ip->a].vt == VT_UNKNOWN
                                      ? dynamic_cast<ArrayEnumerator*>(locals[ip->a].punkVal)
                                      : nullptr;
                bool collection = locals[ip->a].vt == VT_UNKNOWN && !(arrayEnum && arrayEnum->ScriptArray());
                locals[ip->a].Clear();
                if (collection) {
                    new (sp++) Variant();
                    JUMP(ip->target);
                }
                JUMP(ip->target + 1);
            }
            ThrowIfAborted();
            DISPATCH();
        }

    L_MakeArray: {
            Variant* bounds = sp - ip->c;
            Variant out;
            MakeArrayValue(bounds, ip->c, ip->b != 0, out);
            for (Variant* p = bounds; p < sp; ++p)
                p->Clear();
            sp = bounds;
            new (sp++) Variant(std::move(out));
            DISPATCH();
        }
    L_ReDim: {
            Variant* bounds = sp - ip->c;
            ReDimValue(bounds[-1].Deref(), bounds, ip->c, ip->b != 0);
            for (Variant* p = bounds - 1; p < sp; ++p)
                p->Clear();
            sp = bounds - 1;
            DISPATCH();
        }
    L_Erase:
            --sp;
            EraseValue(sp->Deref());
            sp->Clear();
            DISPATCH();

    L_OnErrorResumeNext:
            f.resumeNext = true;
            err.Clear();
            DISPATCH();
    L_OnErrorGoto0:
            f.resumeNext = false;
            err.Clear();
            DISPATCH();
    L_Return:
            return;
    L_RaiseError:
            ThrowError(ip->a);
    L_ArithLocal:
    L_ArithGlobal: {
            const Variant* b;
            if (ip->op == OpCode::ArithLocal) {
                b = &Val(locals[ip->a]);
            } else {
                GlobalSlot& g = *m_globalPtrs[static_cast<size_t>(ip->a)];
                if (g.proc || g.cls) {
                    // A procedure or class name: read as LoadGlobal does.
                    Variant out;
                    if (g.cls)
                        ThrowError(kErrTypeMismatch, g.name);
                    CallGlobal(ip->a, nullptr, 0, out, kCallValue);
                    new (sp++) Variant(std::move(out));
                    switch (static_cast<OpCode>(ip->c)) {
                    case OpCode::Add:
                        goto L_Add;
                    case OpCode::Sub:
                        goto L_Sub;
                    default:
                        goto L_Mul;
                    }
                }
                b = &g.value;
            }
            Variant& a = sp[-1];
            switch (static_cast<OpCode>(ip->c)) {
            case OpCode::Add:
                if (!AddFast(a, *b))
                    a = Add(a, *b);
                break;
            case OpCode::Sub:
                if (!SubFast(a, *b))
                    a = Subtract(a, *b);
                break;
            default:
                if (!MulFast(a, *b))
                    a = Multiply(a, *b);
                break;
            }
            DISPATCH();
        }
    L_LoadLocalArithConst:
            new (sp++) Variant(Val(locals[ip->target]));
            goto L_ArithConst;
    L_LoadGlobalArithConst: {
            GlobalSlot& g = *m_globalPtrs[static_cast<size_t>(ip->target)];
            if (g.proc) {
                Variant out;
                CallGlobal(ip->target, nullptr, 0, out, kCallValue);
                new (sp++) Variant(std::move(out));
            } else {
                if (g.cls)
                    ThrowError(kErrTypeMismatch, g.name);
                new (sp++) Variant(g.value);
            }
            goto L_ArithConst;
        }
    L_ArithConst: {
            Variant& a = sp[-1];
            if (IsInt(a)) {
                // Integer operand and integer literal: no operand value needs building.
                int64_t x = IntOf(a), y = ip->a, r;
                bool narrow = a.vt == VT_I2 && !(ip->b & 1);
                bool done = true;
                switch (static_cast<OpCode>(ip->c)) {
                case OpCode::Add:
                    r = x + y;
                    break;
                case OpCode::Sub:
                    r = x - y;
                    break;
                case OpCode::Mul:
                    r = x * y;
                    break;
                case OpCode::Mod:
                    done = y != 0 && y != -1;
                    r = done ? x % y : 0;
                    break;
                default:
                    done = false;
                    r = 0;
                    break;
                }
                if (done) {
                    if (narrow && r >= -32768 && r <= 32767)
                        a.SetI2(static_cast<int16_t>(r));
                    else if (r >= INT32_MIN && r <= INT32_MAX)
                        a.SetI4(static_cast<int32_t>(r));
                    else
                        a.SetR8(static_cast<double>(r));
                    DISPATCH();
                }
            }
            Variant b = (ip->b & 1) ? Variant(static_cast<int32_t>(ip->a)) : Variant(static_cast<int16_t>(ip->a));
            switch (static_cast<OpCode>(ip->c)) {
            case OpCode::Add:
                if (!AddFast(a, b))
                    a = Add(a, b);
                break;
            case OpCode::Sub:
                if (!SubFast(a, b))
                    a = Subtract(a, b);
                break;
            case OpCode::Mul:
                if (!MulFast(a, b))
                    a = Multiply(a, b);
                break;
            case OpCode::Mod:
                if (IsInt(a) && ip->a != 0 && ip->a != -1) {
                    int32_t r = IntOf(a) % ip->a;
                    if (a.vt == VT_I2 && !(ip->b & 1))
                        a.SetI2(static_cast<int16_t>(r));
                    else
                        a.SetI4(r);
                } else {
                    a = Modulo(a, b);
                }
                break;
            default:
                a = IntDivide(a, b);
                break;
            }
            DISPATCH();
        }
    L_CmpConstJumpFalse: {
            --sp;
            int c;
            if (IsInt(*sp)) {
                int32_t x = IntOf(*sp), y = ip->a;
                c = x < y ? -1 : x > y ? 1 : 0;
            } else {
                Variant b = (ip->b & 4) ? Variant(static_cast<int32_t>(ip->a)) : Variant(static_cast<int16_t>(ip->a));
                c = Compare(*sp, b, ip->b & 3);
                sp->Clear();
            }
            sp->vt = VT_EMPTY;
            bool t;
            switch (ip->c) {
            case 0:
                t = c == 0;
                break;
            case 1:
                t = c != 0 && c != 2;
                break;
            case 2:
                t = c == -1;
                break;
            case 3:
                t = c == -1 || c == 0;
                break;
            case 4:
                t = c == 1;
                break;
            default:
                t = c == 1 || c == 0;
                break;
            }
            if (!t)
                JUMP(ip->target);
            DISPATCH();
        }
    L_ConcatConst: {
            Variant& v = sp[-1];
            ConcatText joined(proc->constants[static_cast<size_t>(ip->a)].StringView(), v);
            BSTR s = joined.Write(nullptr);
            v.Clear();
            v.vt = VT_BSTR;
            v.bstrVal = s;
            DISPATCH();
        }
    L_ConcatConstStoreLocal:
    L_ConcatConstStoreGlobal: {
            Variant* target;
            if (ip->op == OpCode::ConcatConstStoreLocal) {
                target = locals[ip->a].vt != (VT_BYREF | VT_VARIANT) ? &locals[ip->a] : nullptr;
            } else {
                GlobalSlot& g = *m_globalPtrs[static_cast<size_t>(ip->a)];
                target = !g.isConst && !g.proc && !g.cls ? &g.value : nullptr;
            }
            Variant& v = sp[-1];
            ConcatText joined(proc->constants[static_cast<size_t>(ip->target)].StringView(), v);
            if (target) {
                // The variable's string is reused when nothing else holds it.
                BSTR old = nullptr;
                if (target->vt == VT_BSTR) {
                    old = target->bstrVal;
                    target->vt = VT_EMPTY;
                } else {
                    target->Clear();
                }
                target->bstrVal = joined.Write(old);
                target->vt = VT_BSTR;
                (--sp)->Clear();
                DISPATCH();
            }
            BSTR s = joined.Write(nullptr);
            v.Clear();
            v.vt = VT_BSTR;
            v.bstrVal = s;
            if (ip->op == OpCode::ConcatConstStoreLocal)
                goto L_StoreLocal;
            goto L_StoreGlobal;
        }
    L_ElementArg: {
            // Hidden slots: [copy, variable reference, indices...]; written raw, never through.
            Variant* args = sp - ip->c;
            Variant& ref = args[-1];
            Variant* hidden = locals + ip->a;
            Variant& target = ref.Deref();
            if ((target.vt & VT_ARRAY) && target.parray) {
                Variant value = *ArrayElement(target, args, ip->c, false);
                hidden[0].Clear();
                hidden[0] = std::move(value);
                hidden[1].Clear();
                hidden[1] = ref;
                for (uint16_t i = 0; i < ip->c; ++i) {
                    hidden[2 + i].Clear();
                    hidden[2 + i] = args[i].Deref();
                }
                for (Variant* p = args - 1; p < sp; ++p)
                    p->Clear();
                sp = args - 1;
                new (sp++) Variant(Variant::Ref(&hidden[0]));
            } else {
                // Not an array: an ordinary call or default member, passed by value.
                Variant out;
                CallOnValue(target, args, ip->c, out, kCallValue);
                hidden[1].Clear();
                for (Variant* p = args - 1; p < sp; ++p)
                    p->Clear();
                sp = args - 1;
                new (sp++) Variant(std::move(out));
            }
            DISPATCH();
        }
    L_WriteBack: {
            Variant* hidden = locals + ip->a;
            if (hidden[1].vt == (VT_BYREF | VT_VARIANT)) {
                Variant& target = hidden[1].Deref();
                if ((target.vt & VT_ARRAY) && target.parray) {
                    Variant value = hidden[0];
                    *ArrayElement(target, hidden + 2, ip->c, true) = std::move(value);
                }
            }
            for (uint16_t i = 0; i < ip->c + 2; ++i)
                hidden[i].Clear();
            DISPATCH();
        }
    L_ForNext: {
            Variant* counter;
            if (ip->b == kAppendLocal)
                counter = &Val(locals[ip->a]);
            else if (ip->b == kAppendGlobal)
                counter = &m_globalPtrs[static_cast<size_t>(ip->a)]->value;
            else
                counter = &f.self->Fields()[static_cast<size_t>(ip->a)];
            const Variant& limit = locals[ip->c];
            const Variant& step = locals[ip->c + 1];
            if (!AddFast(*counter, step)) {
                Variant next = Add(*counter, step);
                Assign(*counter, std::move(next), kStoreLet);
            }
            bool done;
            if (IsInt(*counter) && IsInt(limit) && IsInt(step)) {
                int32_t c = IntOf(*counter), l = IntOf(limit);
                done = IntOf(step) >= 0 ? c > l : c < l;
            } else if (limit.vt == VT_EMPTY) {
                done = true; // the header failed under On Error Resume Next: the body ran once
            } else {
                double c = ToDouble(*counter), l = ToDouble(limit), st = ToDouble(step);
                done = st >= 0 ? c > l : c < l;
            }
            if (!done) {
                ThrowIfAborted();
                JUMP(ip->target);
            }
            DISPATCH();
        }
    L_CmpJumpFalse: {
            sp -= 2;
            int c;
            if (IsInt(sp[0]) && IsInt(sp[1])) {
                int32_t x = IntOf(sp[0]), y = IntOf(sp[1]);
                c = x < y ? -1 : x > y ? 1 : 0;
            } else {
                c = Compare(sp[0], sp[1], ip->b);
                sp[0].Clear();
                sp[1].Clear();
            }
            bool t;
            switch (ip->c) {
            case 0:
                t = c == 0;
                break;
            case 1:
                t = c != 0 && c != 2;
                break;
            case 2:
                t = c == -1;
                break;
            case 3:
                t = c == -1 || c == 0;
                break;
            case 4:
                t = c == 1;
                break;
            default:
                t = c == 1 || c == 0;
                break;
            }
            sp[0].vt = VT_EMPTY;
            sp[1].vt = VT_EMPTY;
            if (!t)
                JUMP(ip->target);
            DISPATCH();
        }
    L_AppendVar: {
            --sp;
            Variant* target;
            if (ip->b == kAppendLocal)
                target = &Val(locals[ip->a]);
            else if (ip->b == kAppendGlobal)
                target = &m_globalPtrs[static_cast<size_t>(ip->a)]->value;
            else
                target = &f.self->Fields()[static_cast<size_t>(ip->a)];
            if (target->vt == VT_BSTR && sp->vt == VT_BSTR) {
                target->bstrVal = SysAppendString(target->bstrVal, sp->StringView());
            } else if (target->vt == VT_BSTR && sp->vt != VT_NULL && sp->vt != VT_DISPATCH) {
                std::string more;
                AppendString(*sp, more);
                target->bstrVal = SysAppendString(target->bstrVal, more);
            } else {
                Variant joined = Concat(*target, *sp);
                Assign(*target, std::move(joined), kStoreLet);
            }
            sp->Clear();
            DISPATCH();
        }
        }
    }
}

} // namespace vbs
