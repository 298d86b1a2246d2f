// The instruction loop: threaded dispatch over the instruction set declared in Runtime.h; the
// instructions themselves are in VmRun*.inc by family. Fast paths for the common value kinds, the
// rest through Operators.
#include "Builtins.h"
#include "FastPaths.h"
#include "Objects.h"
#include "Operators.h"
#include "Vm.h"
#include "automation/SafeArray.h"

#include <charconv>
#include <cstring>
#include <iterator>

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

// a = a op b for the operations the fused instructions carry.
[[gnu::always_inline]] inline void ArithValue(Variant& a, const Variant& b, ArithOp op)
{
    if (op > ArithOp::IntDiv)
        __builtin_unreachable();
    switch (op) {
    case ArithOp::Add:
        if (!AddFast(a, b))
            a = Add(a, b);
        return;
    case ArithOp::Sub:
        if (!SubFast(a, b))
            a = Subtract(a, b);
        return;
    case ArithOp::Mul:
        if (!MulFast(a, b))
            a = Multiply(a, b);
        return;
    case ArithOp::Mod:
        if (IsInt(a) && IsInt(b) && IntOf(b) != 0 && IntOf(b) != -1) {
            int32_t r = IntOf(a) % IntOf(b);
            if (a.vt == VT_I2 && b.vt == VT_I2)
                a.SetI2(static_cast<int16_t>(r));
            else
                a.SetI4(r);
        } else {
            a = Modulo(a, b);
        }
        return;
    case ArithOp::IntDiv:
        a = IntDivide(a, b);
        return;
    }
}

// x op literal for an integer x, into out (which owns nothing, and may be x). Not for Mod by 0
// or -1, which needs Operators.
template <ArithOp op>
[[gnu::always_inline]] inline void IntConst(const Variant& x, const Instr& in, Variant& out)
{
    static_assert(op != ArithOp::IntDiv);
    bool integer = x.vt == VT_I2; // else a Long
    int32_t a = integer ? x.iVal : x.lVal, b = in.a;
    bool narrow = integer && !(in.b & 1); // both Integer
    if constexpr (op == ArithOp::Mod) {
        // Smaller than the literal: the result keeps the operands' type. 32-bit division is the
        // faster one.
        int32_t r = a % b;
        if (narrow)
            out.SetI2(static_cast<int16_t>(r));
        else
            out.SetI4(r);
        return;
    }
    int64_t r = op == ArithOp::Add   ? static_cast<int64_t>(a) + b
                : op == ArithOp::Sub ? static_cast<int64_t>(a) - b
                                     : static_cast<int64_t>(a) * b;
    if (narrow && r >= -32768 && r <= 32767)
        out.SetI2(static_cast<int16_t>(r));
    else if (r >= INT32_MIN && r <= INT32_MAX)
        out.SetI4(static_cast<int32_t>(r));
    else
        out.SetR8(static_cast<double>(r));
}

// As IntConst with the operation in the instruction; false when it needs Operators (\, a Mod by
// 0 or -1).
[[gnu::always_inline]] inline bool IntArithConst(const Variant& x, const Instr& in, Variant& out)
{
    // The compiler writes only ArithOp values here: no range check before the jump table.
    if (in.c > static_cast<uint16_t>(ArithOp::IntDiv))
        __builtin_unreachable();
    switch (static_cast<ArithOp>(in.c)) {
    case ArithOp::Add:
        IntConst<ArithOp::Add>(x, in, out);
        return true;
    case ArithOp::Sub:
        IntConst<ArithOp::Sub>(x, in, out);
        return true;
    case ArithOp::Mul:
        IntConst<ArithOp::Mul>(x, in, out);
        return true;
    case ArithOp::Mod:
        if (in.a == 0 || in.a == -1)
            return false;
        IntConst<ArithOp::Mod>(x, in, out);
        return true;
    case ArithOp::IntDiv:
        return false;
    }
    return false;
}

// target(index) = value with index and value on top of the stack, when target is a
// one-dimensional array nobody shares and the value a plain one: straight into the element, and
// both stack slots left empty. False when the general store is needed.
[[gnu::always_inline]] inline bool StoreElementFast(Variant& target, Variant* sp)
{
    Variant& index = sp[-2];
    if (target.vt != (VT_ARRAY | VT_VARIANT) || !target.parray || target.parray->Dims() != 1 ||
        target.parray->IsShared() || !IsInt(index) || !Plain(sp[-1]))
        return false;
    SafeArray* arr = target.parray;
    // Below the lower bound wraps round to a large offset: one test for both bounds.
    auto k = static_cast<uint64_t>(static_cast<int64_t>(IntOf(index)) - arr->LBound(1));
    if (k >= arr->Count())
        ThrowError(kErrSubscript);
    ReplaceWith(arr->Data()[k], sp[-1]);
    index.vt = VT_EMPTY; // an integer owns nothing
    return true;
}

// A step of For ... Next for an Integer or Long counter with a limit of its type and an integer
// step: no type changes unless the sum leaves the counter's range. General when the
// instruction's general code must take the step.
enum class ForStep : uint8_t
{
    Again,
    Done,
    General
};
[[gnu::always_inline]] inline ForStep StepLongCounter(Variant& counter, const Variant* hidden)
{
    const Variant& limit = hidden[0];
    const Variant& step = hidden[1];
    int32_t s, next;
    if (counter.vt == VT_I4 && limit.vt == VT_I4 && IsInt(step)) {
        s = IntOf(step);
        if (__builtin_add_overflow(counter.lVal, s, &next))
            return ForStep::General;
        counter.SetI4(next);
    } else if (counter.vt == VT_I2 && limit.vt == VT_I2 && step.vt == VT_I2) {
        s = step.iVal;
        next = counter.iVal + s;
        if (next < -32768 || next > 32767)
            return ForStep::General;
        counter.SetI2(static_cast<int16_t>(next));
    } else {
        return ForStep::General;
    }
    int32_t last = limit.vt == VT_I4 ? limit.lVal : limit.iVal;
    return (s >= 0 ? next <= last : next >= last) ? ForStep::Again : ForStep::Done;
}

} // namespace

[[gnu::always_inline]] inline Vm::Frame* Vm::EnterCall(Procedure* callee, Variant* args, uint32_t argc)
{
    if (argc != callee->paramCount)
        ThrowError(kErrWrongArgs, callee->name);
    if (m_depth >= kMaxDepth)
        ThrowError(kErrOutOfStack);
    ThrowIfAborted();
    Frame* nf = m_freeFrames;
    if (nf)
        m_freeFrames = nf->caller;
    else
        nf = NewCallFrame();
    size_t count = callee->frameSize;
    nf->segment = m_segment;
    nf->used = m_used;
    nf->callerArgs = args;
    // The arguments lie at the top of the running frame, in the current segment, and the free
    // slots above them are empty: where there is room, they become the first locals as they are.
    // (Below the segment's start the offset wraps round to a large one.)
    size_t top = static_cast<size_t>(args - m_segmentBase) + count;
    if (top <= kSegmentSize) {
        m_used = std::max(m_used, top);
        nf->locals = args;
        if (callee->byValParams) {
            const uint8_t* byRef = callee->byRef.data();
            for (Variant *a = args, *end = args + argc; a < end; ++a, ++byRef)
                if (a->vt == (VT_BYREF | VT_VARIANT) && !*byRef)
                    CopyInto(a, a->Deref()); // a reference owns nothing
        }
    } else {
        nf->locals = Allocate(count, nf->segment, nf->used);
        // The arguments move into the empty locals and leave their stack slots empty. A
        // reference owns nothing.
        const uint8_t* byRef = callee->byRef.data();
        Variant* local = nf->locals;
        for (Variant *a = args, *end = args + argc; a < end; ++a, ++local, ++byRef) {
            if (a->vt == (VT_BYREF | VT_VARIANT) && !*byRef) {
                CopyInto(local, a->Deref());
                a->vt = VT_EMPTY;
            } else {
                MoveInto(local, *a);
            }
        }
    }
    nf->proc = callee;
    nf->stack = nf->locals + callee->localCount;
    nf->pc = 0;
    nf->at = nullptr;
    nf->self = nullptr;
    nf->resumeNext = false;
    nf->caller = m_top;
    m_top = nf;
    ++m_depth;
    return nf;
}

[[gnu::always_inline]] inline Vm::Frame* Vm::LeaveCall(Frame* done)
{
    // The slot of the first argument takes the result. It may be the first local, so the result
    // leaves its own slot before the locals are cleared; after a Sub the slot is left empty.
    Variant* target = done->callerArgs;
    Frame* caller = done->caller;
    int slot = done->proc->resultSlot;
    if (slot < 0) {
        PopCallFrame(done, FrameEnd::Returned);
        return caller;
    }
    Variant& r = done->locals[slot];
    Variant result;
    if (r.vt == (VT_BYREF | VT_VARIANT))
        CopyInto(&result, r.Deref());
    else
        MoveInto(&result, r);
    PopCallFrame(done, FrameEnd::Returned);
    MoveInto(target, result);
    return caller;
}

const void* const* Vm::InstructionHandlers()
{
    const void* const* handlers = nullptr;
    Frame none;
    Run(none, &handlers);
    return handlers;
}

void Vm::Run(Frame& base, const void* const** handlers)
{
    // Direct threading: each instruction holds the address of its code here, and each jumps
    // straight to the next one's.
    // clang-format off
    static const void* const kLabels[] = {
#define VBS_OPCODE_LABEL(name, effect, operands) &&L_##name,
        VBS_OPCODES(VBS_OPCODE_LABEL)
#undef VBS_OPCODE_LABEL
#define VBS_PER_OPERATION_LABELS(name) &&L_##name##_Add, &&L_##name##_Sub, &&L_##name##_Mul, &&L_##name##_Mod,
        VBS_PER_OPERATION(VBS_PER_OPERATION_LABELS)
#undef VBS_PER_OPERATION_LABELS
#define VBS_PER_OPERATION_VARIABLE_LABELS(name) &&L_##name##_Add, &&L_##name##_Sub, &&L_##name##_Mul,
        VBS_PER_OPERATION_VARIABLE(VBS_PER_OPERATION_VARIABLE_LABELS)
#undef VBS_PER_OPERATION_VARIABLE_LABELS
        &&L_ForNext_Local,
        &&L_ForNext_Global,
#define VBS_COMPARE_LABEL(name, op) &&L_CmpConstJumpFalse_##name,
        VBS_COMPARISONS(VBS_COMPARE_LABEL)
#undef VBS_COMPARE_LABEL
    };
    // clang-format on
    static_assert(std::size(kLabels) == kHandlerCount, "the handler order of Runtime.h");
    if (handlers) {
        *handlers = kLabels;
        return;
    }
    // Calls of script procedures by name run in this loop: fp is the innermost frame, base or a
    // call above it (where the loop starts again after an error resumed there).
    Frame* fp = m_top;
    const Instr* code = fp->proc->code.data();
    Variant* sp = fp->stack; // next free slot
    // After an error the stack restarts empty at the next statement.
    // The frame holds the instruction pointer for error lines and Resume Next: ip lives in a
    // register, and every step stores it in the frame, which needs no load back.
    const Instr* ip = code + fp->pc;
    fp->at = ip;
#define DISPATCH()                                                                                           \
    do {                                                                                                     \
        fp->at = ++ip;                                                                                       \
        goto * ip->handler;                                                                                  \
    } while (0)
#define JUMP(target)                                                                                         \
    do {                                                                                                     \
        fp->at = ip = code + (target);                                                                       \
        goto * ip->handler;                                                                                  \
    } while (0)
    goto * ip->handler;

    // The instructions by family; each ends by dispatching the next one, jumping or leaving.
#include "VmRunCalls.inc"
#include "VmRunControl.inc"
#include "VmRunOperators.inc"
#include "VmRunValues.inc"

#undef DISPATCH
#undef JUMP
}

} // namespace vbs
