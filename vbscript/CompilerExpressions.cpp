// Expressions, calls and their arguments.
#include "Builtins.h"
#include "Compiler.h"
#include "Errors.h"
#include "Operators.h"
#include "Vm.h"

#include <algorithm>

namespace vbs {

using automation::Variant;

// Folds literals, parentheses, unary Neg and Not, unary plus (the value unchanged), built-in
// constants and Const globals. Anything else is not constant.
bool Compiler::ConstantValue(Expr& e, Variant& out)
{
    switch (e.kind) {
    case ExprKind::Literal:
        out = e.value;
        return true;
    case ExprKind::Paren:
        return ConstantValue(*e.left, out);
    case ExprKind::Unary: {
        Variant v;
        if (!ConstantValue(*e.left, v))
            return false;
        // If folding raises a script error, the expression is simply treated as not constant, so
        // the error can only arise when the code runs.
        try {
            out = e.op == Op::Neg ? Negate(v) : e.op == Op::Not ? NotOp(v) : v;
        } catch (ScriptError&) {
            return false;
        }
        return true;
    }
    case ExprKind::Name: {
        std::string key = Lower(e.name);
        if (FindConstant(e.name, out))
            return true;
        int g = m_vm.FindGlobal(e.name);
        // Reads the value the Const global's slot holds at compile time.
        if (g >= 0 && m_vm.Global(g).isConst) {
            out = m_vm.Global(g).value;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// An expression that runs no script code and reads no variable through a call: literals,
// variables, operators and the runtime library's pure functions.
bool Compiler::Pure(Expr& e)
{
    // An Is comparison and names bound to a Sub, Function, class or member make the expression
    // impure. So do calls to anything but a built-in, and calls to the five built-ins listed
    // below.
    switch (e.kind) {
    case ExprKind::Literal:
        return true;
    case ExprKind::Paren:
    case ExprKind::Unary:
        return Pure(*e.left);
    case ExprKind::Binary:
        return e.op != Op::Is && Pure(*e.left) && Pure(*e.right);
    case ExprKind::Name: {
        Binding b = Resolve(e.name, e.line);
        if (b.kind == Binding::Global)
            return !m_vm.Global(b.index).proc && !m_vm.Global(b.index).cls;
        return b.kind == Binding::Local || b.kind == Binding::Field || b.kind == Binding::Constant;
    }
    case ExprKind::Call: {
        if (e.left->kind != ExprKind::Name)
            return false;
        Binding b = Resolve(e.left->name, e.line);
        if (b.kind != Binding::Builtin)
            return false;
        std::string n = Lower(e.left->name);
        if (n == "eval" || n == "execute" || n == "executeglobal" || n == "createobject" || n == "getref")
            return false;
        // Missing (null) arguments are allowed and do not make the call impure.
        for (auto& a : e.args)
            if (a && !Pure(*a))
                return false;
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- expressions

void Compiler::Argument(Expr* a, Passing passing, WriteBacks* writeBacks)
{
    // An omitted argument, as in f(, 2), is passed as the Missing marker.
    if (!a) {
        Emit(OpCode::PushConst, Constant(Variant::Missing()));
        return;
    }
    const bool byRefAllowed = passing == Passing::ByRefAllowed;
    // a(i, j) passed where a reference is allowed takes the element path only when every index is
    // present and a is a variable. The function's own result slot is excluded, because there
    // a(...) is a recursive call.
    if (byRefAllowed && writeBacks && a->kind == ExprKind::Call && a->left->kind == ExprKind::Name &&
        !a->args.empty() &&
        std::all_of(a->args.begin(), a->args.end(), [](const ExprPtr& x) { return x != nullptr; })) {
        Binding b = Resolve(a->left->name, a->line);
        bool variable =
            b.kind == Binding::Local || b.kind == Binding::Field ||
            (b.kind == Binding::Global && !m_vm.Global(b.index).proc && !m_vm.Global(b.index).cls);
        if (variable && !(b.kind == Binding::Local && b.index == m_proc->resultSlot)) {
            uint16_t count = static_cast<uint16_t>(a->args.size());
            // Reserves count + 2 consecutive hidden slots, since HiddenLocal numbers sequentially.
            // For a(i, j) that is four slots starting at hidden.
            int hidden = HiddenLocal();
            for (uint16_t i = 0; i < count + 1; ++i)
                HiddenLocal();
            PushRef(b);
            for (auto& x : a->args)
                Expression(*x);
            Emit(OpCode::ElementArg, hidden, 0, count);
            // Records the slot block and index count for the WriteBack emitted after the call.
            writeBacks->emplace_back(hidden, count);
            return;
        }
    }
    // A plain variable name is passed as a reference. Constants, built-ins and members fall
    // through and are passed as values.
    if (byRefAllowed && a->kind == ExprKind::Name) {
        Binding b = Resolve(a->name, a->line);
        if (b.kind == Binding::Local || b.kind == Binding::Field || b.kind == Binding::Global ||
            b.kind == Binding::Dynamic) {
            PushRef(b);
            return;
        }
    }
    Expression(*a);
}

Compiler::WriteBacks Compiler::Arguments(std::vector<ExprPtr>& args, Passing passing)
{
    WriteBacks writeBacks;
    // Arguments are compiled left to right. With ByValOnly, no element write-backs are ever
    // recorded.
    for (auto& a : args)
        Argument(a.get(), passing, &writeBacks);
    return writeBacks;
}

void Compiler::EmitWriteBacks(const WriteBacks& writeBacks)
{
    // One WriteBack per element argument, in argument order, emitted right after the call
    // instruction.
    for (const auto& [hidden, count] : writeBacks)
        Emit(OpCode::WriteBack, hidden, 0, count);
}

void Compiler::CallExpression(Expr& e, CallUse use)
{
    const bool statement = use == CallUse::Statement;
    uint8_t flags = statement ? kCallStatement : kCallValue;
    Expr* callee = &e;
    std::vector<ExprPtr> none;
    std::vector<ExprPtr>* args = &none;
    if (e.kind == ExprKind::Call) {
        callee = e.left.get();
        args = &e.args;
        // (g)(5) and ((f))(x) call the name inside the parentheses.
        Expr* inner = callee;
        // Parentheses are unwrapped only when they end at a name. Any other inner expression stays
        // the callee as written.
        while (inner->kind == ExprKind::Paren)
            inner = inner->left.get();
        if (inner->kind == ExprKind::Name)
            callee = inner;
    }
    uint16_t argc = static_cast<uint16_t>(args->size());
    switch (callee->kind) {
    case ExprKind::Name: {
        Binding b = Resolve(callee->name, callee->line);
        // Inside a function its own name stands for the result; with an argument list it is a
        // recursive call.
        if (b.kind == Binding::Local && b.index == m_proc->resultSlot && e.kind == ExprKind::Call) {
            int g = m_vm.FindGlobal(callee->name);
            // Inside a class, the recursive call goes through Me as a member call. Outside a
            // class, the call is rebound to the global of that name, if one exists.
            if (m_class) {
                Emit(OpCode::PushMe);
                WriteBacks wb = Arguments(*args, Passing::ByRefAllowed);
                Emit(OpCode::CallMember, m_vm.AddMember(callee->name), flags, argc);
                EmitWriteBacks(wb);
                return;
            }
            if (g >= 0)
                b = Binding{Binding::Global, g, {}};
        }
        switch (b.kind) {
        // Locals and fields called with arguments get value arguments only, so no references or
        // write-backs are produced.
        case Binding::Local:
            Arguments(*args, Passing::ByValOnly);
            Emit(OpCode::CallLocal, b.index, flags, argc);
            return;
        case Binding::Field:
            Arguments(*args, Passing::ByValOnly);
            Emit(OpCode::CallField, b.index, flags, argc);
            return;
        case Binding::Global: {
            WriteBacks wb = Arguments(*args, Passing::ByRefAllowed);
            Emit(OpCode::CallGlobal, b.index, flags, argc);
            EmitWriteBacks(wb);
            return;
        }
        case Binding::Constant:
            // A constant given arguments is a compile-time type mismatch.
            if (argc)
                Fail(kErrTypeMismatch, e.line);
            Emit(OpCode::PushConst, Constant(b.constant));
            return;
        case Binding::Builtin: {
            const Builtin& bi = BuiltinAt(b.index);
            // Calls that cannot work fail when they run, where On Error can catch them.
            if (argc < bi.minArgs || argc > bi.maxArgs) {
                Emit(OpCode::RaiseError, kErrWrongArgs);
                return;
            }
            std::string n = Lower(bi.name);
            // These conversions used as a statement are replaced by a run-time error, and their
            // arguments are not evaluated.
            if (statement && (n == "cbyte" || n == "ccur" || n == "cdate" || n == "cdbl" || n == "clng" ||
                              n == "cint" || n == "csng")) {
                Emit(OpCode::RaiseError, kErrUnsupportedType);
                return;
            }
            Arguments(*args, Passing::ByValOnly);
            Emit(OpCode::CallBuiltin, b.index, flags, argc);
            // Randomize still runs first. Its result is then popped and the type-mismatch error is
            // raised.
            if (!statement && n == "randomize") {
                // A Sub has no value to use.
                Emit(OpCode::Pop);
                Emit(OpCode::RaiseError, kErrTypeMismatch);
            }
            return;
        }
        case Binding::Member: {
            Emit(OpCode::PushMe);
            WriteBacks wb = Arguments(*args, Passing::ByRefAllowed);
            Emit(OpCode::CallMember, m_vm.AddMember(callee->name), flags, argc);
            EmitWriteBacks(wb);
            return;
        }
        case Binding::Dynamic: {
            WriteBacks wb = Arguments(*args, Passing::ByRefAllowed);
            Emit(OpCode::CallName, b.index, flags, argc);
            EmitWriteBacks(wb);
            return;
        }
        }
        return;
    }
    case ExprKind::Member: {
        // The object expression is evaluated before the arguments. The member name is interned in
        // the VM through AddMember.
        Expression(*callee->left);
        WriteBacks wb = Arguments(*args, Passing::ByRefAllowed);
        Emit(OpCode::CallMember, m_vm.AddMember(callee->name), flags, argc);
        EmitWriteBacks(wb);
        return;
    }
    case ExprKind::WithMember: {
        // A leading-dot member outside any With block fails at compile time. Inside one, the
        // innermost With's hidden local holds the object.
        if (m_withSlots.empty())
            Fail(kErrInvalidReference, e.line);
        Emit(OpCode::LoadLocal, m_withSlots.back());
        WriteBacks wb = Arguments(*args, Passing::ByRefAllowed);
        Emit(OpCode::CallMember, m_vm.AddMember(callee->name), flags, argc);
        EmitWriteBacks(wb);
        return;
    }
    default:
        // The whole expression is not a callable form.
        if (&e == callee) {
            // A plain value used as a statement ("(x)" or a literal) is not a call.
            if (statement)
                Fail(kErrExpectedStatement, e.line);
            Expression(e);
            return;
        }
        Expression(*callee);
        WriteBacks wb = Arguments(*args, Passing::ByRefAllowed);
        // A call on any other computed value, such as f(1)(2), calls the value left on the stack.
        Emit(OpCode::CallValue, 0, flags, argc);
        EmitWriteBacks(wb);
        return;
    }
}

void Compiler::Expression(Expr& e)
{
    switch (e.kind) {
    case ExprKind::Literal: {
        const Variant& v = e.value;
        // Empty and Null have dedicated pushes. Integer and Long literals become PushInt with b
        // set to 0 or 1, the flag that Emit's fusions carry along. Every other literal goes into
        // the constant pool.
        if (v.vt == automation::VT_EMPTY)
            Emit(OpCode::PushEmpty);
        else if (v.vt == automation::VT_NULL)
            Emit(OpCode::PushNull);
        else if (v.vt == automation::VT_I2)
            Emit(OpCode::PushInt, v.iVal, 0);
        else if (v.vt == automation::VT_I4)
            Emit(OpCode::PushInt, v.lVal, 1);
        else
            Emit(OpCode::PushConst, Constant(v));
        return;
    }
    case ExprKind::Nothing:
        Emit(OpCode::PushNothing);
        return;
    case ExprKind::Me:
        // Outside a class Me is an object reference to nothing.
        Emit(m_class ? OpCode::PushMe : OpCode::PushNothing);
        return;
    case ExprKind::Paren:
        Expression(*e.left);
        return;
    case ExprKind::New: {
        int g = m_vm.FindGlobal(e.name);
        if (g >= 0 && m_vm.Global(g).cls) {
            // b=0 means a is a global index; b=1 below means a is a name reference resolved when
            // the code runs.
            Emit(OpCode::New, g, 0);
            return;
        }
        // RegExp and classes defined later (ExecuteGlobal) are found when the code runs.
        NameRef ref;
        ref.name = e.name;
        ref.unit = &m_unit;
        Emit(OpCode::New, m_vm.AddName(std::move(ref)), 1);
        return;
    }
    case ExprKind::Name: {
        Binding b = Resolve(e.name, e.line);
        // Globals load directly, without the extra cases LoadName handles. LoadName resolves the
        // name again for the other kinds.
        if (b.kind == Binding::Global) {
            Emit(OpCode::LoadGlobal, b.index);
            return;
        }
        LoadName(e.name, e.line);
        return;
    }
    case ExprKind::Member:
    case ExprKind::WithMember:
    case ExprKind::Call:
        CallExpression(e, CallUse::Value);
        return;
    case ExprKind::Unary:
        Expression(*e.left);
        if (e.op == Op::Neg)
            Emit(OpCode::Neg);
        else if (e.op == Op::Not)
            Emit(OpCode::Not);
        return; // unary plus leaves the value as it is
    case ExprKind::Binary: {
        // "text" & x: the literal is read in place instead of being copied onto the stack.
        if (e.op == Op::Concat && e.left->kind == ExprKind::Literal &&
            e.left->value.vt == automation::VT_BSTR) {
            // Only the right side is pushed. ConcatConst carries the literal's pool index, and a
            // following Let store can fuse with it in Emit.
            Expression(*e.right);
            Emit(OpCode::ConcatConst, Constant(e.left->value));
            return;
        }
        Expression(*e.left);
        Expression(*e.right);
        // A literal number or string fixes how a comparison treats a string or number on the other
        // side ("10" = 10 is True when the 10 is written in the code).
        // True and False are no such literals: "true" <> True compares texts.
        auto isLiteral = [](const Expr& x) {
            // A literal under a unary operator, such as -5, also counts as a literal.
            const Expr& v = x.kind == ExprKind::Unary ? *x.left : x;
            return v.kind == ExprKind::Literal && v.value.vt != automation::VT_BOOL;
        };
        // Bit 1 marks a literal on the left and bit 2 a literal on the right. For example, x =
        // "10" gives literal = 2.
        uint8_t literal = 0;
        if (isLiteral(*e.left))
            literal |= 1;
        if (isLiteral(*e.right))
            literal |= 2;
        // Indexed by the Op value, so Op's order must match this list. The comparisons Eq to Ge
        // sit together, which is the range Emit fuses with a following jump.
        static const OpCode kOps[] = {OpCode::Add, OpCode::Sub, OpCode::Mul,    OpCode::Div, OpCode::IntDiv,
                                      OpCode::Mod, OpCode::Pow, OpCode::Concat, OpCode::Eq,  OpCode::Ne,
                                      OpCode::Lt,  OpCode::Le,  OpCode::Gt,     OpCode::Ge,  OpCode::Is,
                                      OpCode::And, OpCode::Or,  OpCode::Xor,    OpCode::Eqv, OpCode::Imp};
        Emit(kOps[static_cast<int>(e.op)], 0, literal);
        return;
    }
    }
}

} // namespace vbs
