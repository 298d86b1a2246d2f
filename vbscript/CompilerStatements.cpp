// Statements: assignments, declarations and the control structures.
#include "Builtins.h"
#include "Compiler.h"
#include "Errors.h"
#include "Operators.h"
#include "Vm.h"

#include <algorithm>

namespace vbs {

using automation::Variant;

// ---------------------------------------------------------------- statements

void Compiler::Statements(StmtList& list)
{
    // Each statement emits straight into the current procedure's code, so statements appear in the
    // code in source order.
    for (auto& s : list)
        Statement(*s);
}

// Marks the source line and dispatches on the statement kind. For simple statements it then makes
// the code emitted since start one resume region, so that after an error under On Error Resume
// Next execution goes on after the statement.
void Compiler::Statement(Stmt& s)
{
    MarkStatement(s.line);
    size_t start = Here();
    switch (s.kind) {
    case StmtKind::Assign:
        Assign(*s.target, *s.value, kStoreLet, s.line);
        break;
    case StmtKind::Set:
        Assign(*s.target, *s.value, kStoreSet, s.line);
        break;
    case StmtKind::Call:
        // A call used as a statement still leaves a value; Pop discards it to keep the stack
        // balanced.
        CallExpression(*s.target, CallUse::Statement);
        Emit(OpCode::Pop);
        break;
    case StmtKind::Dim:
        DimStatement(s);
        break;
    case StmtKind::Const:
        ConstStatement(s);
        break;
    case StmtKind::ReDim:
        ReDimStatement(s);
        break;
    case StmtKind::Erase: {
        // Erase takes only the first declared name; members, builtins and constants are not
        // variables and give a type mismatch.
        Binding b = Resolve(s.decls[0].name, s.line);
        if (b.kind == Binding::Member || b.kind == Binding::Builtin || b.kind == Binding::Constant)
            Fail(kErrTypeMismatch, s.line);
        // A reference is pushed, not the value, so that Erase changes the variable itself.
        PushRef(b);
        Emit(OpCode::Erase);
        break;
    }
    case StmtKind::If:
        IfStatement(s);
        break;
    case StmtKind::Select:
        SelectStatement(s);
        break;
    case StmtKind::For:
        ForStatement(s);
        break;
    case StmtKind::ForEach:
        ForEachStatement(s);
        break;
    case StmtKind::Do:
        DoStatement(s);
        break;
    case StmtKind::With:
        WithStatement(s);
        break;
    case StmtKind::Exit:
        ExitStatement(s);
        break;
    case StmtKind::OnErrorResumeNext:
        Emit(OpCode::OnErrorResumeNext);
        break;
    case StmtKind::OnErrorGoto0:
        Emit(OpCode::OnErrorGoto0);
        break;
    case StmtKind::Nop:
        break;
    }
    // Compound statements are skipped here because they make their own regions. A region covering
    // the whole statement would resume past the entire body.
    switch (s.kind) {
    case StmtKind::If:
    case StmtKind::Select:
    case StmtKind::For:
    case StmtKind::ForEach:
    case StmtKind::Do:
    case StmtKind::With:
        break; // their headers are regions of their own, their bodies statements
    default:
        // Statements that emit nothing, such as Nop or a scalar Dim, get no empty region.
        if (Here() > start)
            ResumeRegion(start);
        break;
    }
}

// Emits the right-hand value and the store that fits the target's shape; mode carries Let or Set
// semantics into every store. In each path the receiver or reference is pushed first, then any
// index arguments, then the value.
void Compiler::Assign(Expr& target, Expr& value, StoreMode mode, int line)
{
    switch (target.kind) {
    case ExprKind::Name: {
        Binding b = Resolve(target.name, line);
        // Inside a class, a bare member name is stored through Me by member name with zero
        // arguments.
        if (b.kind == Binding::Member) {
            Emit(OpCode::PushMe);
            Expression(value);
            Emit(OpCode::MemberPut, m_vm.AddMember(target.name), mode, 0);
            return;
        }
        // Assigning to a global constant is rejected at compile time.
        if (b.kind == Binding::Global && m_vm.Global(b.index).isConst)
            Fail(kErrIllegalAssignment, line);
        // x = x & y appends to x's own string when nothing in y can see or change x meanwhile.
        if (mode == kStoreLet && value.kind == ExprKind::Binary && value.op == Op::Concat &&
            value.left->kind == ExprKind::Name && Lower(value.left->name) == Lower(target.name) &&
            (b.kind == Binding::Local || b.kind == Binding::Field ||
             (b.kind == Binding::Global && !m_vm.Global(b.index).proc && !m_vm.Global(b.index).cls)) &&
            (b.kind != Binding::Local || b.index != m_proc->resultSlot) && Pure(*value.right)) {
            // Only the right operand is evaluated; AppendVar appends it to the variable found by
            // slot and kind. For example, with s a local, s = s & "x" pushes "x" and then emits
            // AppendVar with s's slot and kAppendLocal. The function's result slot, procedure and
            // class globals, and right operands that are not Pure all take the general path.
            Expression(*value.right);
            Emit(OpCode::AppendVar, b.index,
                 b.kind == Binding::Local    ? kAppendLocal
                 : b.kind == Binding::Global ? kAppendGlobal
                                             : kAppendField);
            return;
        }
        // General case: evaluate the value, then store it with the binding's own store
        // instruction.
        Expression(value);
        StoreTo(b, mode);
        return;
    }
    // obj.name = v: MemberPut on the evaluated object with no index arguments.
    case ExprKind::Member:
        Expression(*target.left);
        Expression(value);
        Emit(OpCode::MemberPut, m_vm.AddMember(target.name), mode, 0);
        return;
    case ExprKind::WithMember:
        // .name = v outside any With fails. Inside one, it targets the innermost With's hidden
        // slot.
        if (m_withSlots.empty())
            Fail(kErrInvalidReference, line);
        Emit(OpCode::LoadLocal, m_withSlots.back());
        Expression(value);
        Emit(OpCode::MemberPut, m_vm.AddMember(target.name), mode, 0);
        return;
    case ExprKind::Call: {
        Expr& callee = *target.left;
        uint16_t argc = static_cast<uint16_t>(target.args.size());
        if (callee.kind == ExprKind::Member || callee.kind == ExprKind::WithMember) {
            if (callee.kind == ExprKind::Member)
                Expression(*callee.left);
            else {
                if (m_withSlots.empty())
                    Fail(kErrInvalidReference, line);
                Emit(OpCode::LoadLocal, m_withSlots.back());
            }
            // Index arguments are passed by value only, since a store target cannot take them by
            // reference.
            Arguments(target.args, Passing::ByValOnly);
            Expression(value);
            Emit(OpCode::MemberPut, m_vm.AddMember(callee.name), mode, argc);
            return;
        }
        if (callee.kind == ExprKind::Name) {
            Binding b = Resolve(callee.name, line);
            // An indexed member inside a class, such as Items(2) = v, goes through Me with argc
            // arguments.
            if (b.kind == Binding::Member) {
                Emit(OpCode::PushMe);
                Arguments(target.args, Passing::ByValOnly);
                Expression(value);
                Emit(OpCode::MemberPut, m_vm.AddMember(callee.name), mode, argc);
                return;
            }
            if (b.kind == Binding::Constant || b.kind == Binding::Builtin)
                Fail(kErrIllegalAssignment, line);
            // A single index under Let on a local or global uses a dedicated element store. For
            // example, a(3) = 5 pushes 3 and 5, then StoreElementLocal with a's slot. Set, several
            // indices and fields take the StoreIndexed path below.
            if (argc == 1 && mode == kStoreLet && (b.kind == Binding::Local || b.kind == Binding::Global)) {
                Argument(target.args[0].get(), Passing::ByValOnly);
                Expression(value);
                Emit(b.kind == Binding::Local ? OpCode::StoreElementLocal : OpCode::StoreElementGlobal,
                     b.index);
                return;
            }
            // StoreIndexed works through the pushed reference to the variable, followed by argc
            // indices and the value.
            PushRef(b);
            Arguments(target.args, Passing::ByValOnly);
            Expression(value);
            Emit(OpCode::StoreIndexed, 0, mode, argc);
            return;
        }
        // Me(args) = v uses member id -1, the same default-member form as a(1)(2) = x below.
        if (callee.kind == ExprKind::Me) {
            Emit(OpCode::PushMe);
            Arguments(target.args, Passing::ByValOnly);
            Expression(value);
            Emit(OpCode::MemberPut, -1, mode, argc);
            return;
        }
        // a(1)(2) = x: the inner value is an object whose default member takes the assignment.
        Expression(callee);
        Arguments(target.args, Passing::ByValOnly);
        Expression(value);
        Emit(OpCode::MemberPut, -1, mode, argc);
        return;
    }
    case ExprKind::Me:
        // Assigning to Me itself has its own error.
        Fail(kErrInvalidMe, line);
    default:
        // Any other target, such as a literal or an operator expression, cannot be assigned.
        Fail(kErrIllegalAssignment, line);
    }
}

// Only array declarations emit code; a scalar Dim just binds a global or a local slot.
void Compiler::DimStatement(Stmt& s)
{
    for (auto& d : s.decls) {
        Binding b;
        if (m_globalCode) {
            b = Binding{Binding::Global, m_vm.FindGlobal(d.name), {}};
        } else {
            std::string key = Lower(d.name);
            auto it = m_locals.find(key);
            auto hoisted = m_hoisted.find(key);
            // A hoisted entry that is still false means the name already has a local slot but has
            // not been declared yet. The first Dim marks it declared and reuses that slot. A
            // second Dim of the same name finds the entry true, falls to the check below and fails
            // as redefined. The only name that may be declared again is the function's own result
            // slot, which gets a fresh local.
            if (hoisted != m_hoisted.end() && !hoisted->second) {
                hoisted->second = true;
                b = Binding{Binding::Local, it->second, {}};
            } else {
                if (it != m_locals.end() && it->second != m_proc->resultSlot)
                    Fail(kErrNameRedefined, d.line);
                b = Binding{Binding::Local, AddLocal(d.name), {}};
            }
        }
        // Dim a(2, 3) pushes 2 and 3, then emits MakeArray with a dimension count of 2. The array
        // is stored raw, bypassing Let semantics.
        if (d.isArray && !d.dims.empty()) {
            for (auto& e : d.dims)
                Expression(*e);
            Emit(OpCode::MakeArray, 0, 0, static_cast<uint16_t>(d.dims.size()));
            StoreTo(b, kStoreRaw);
        } else if (d.isArray) {
            // Dim a(): a dynamic array without elements yet.
            Emit(OpCode::MakeArray, 0, 1, 0);
            StoreTo(b, kStoreRaw);
        }
    }
}

// The value expression of each constant is held in dims[0].
void Compiler::ConstStatement(Stmt& s)
{
    for (auto& d : s.decls) {
        Variant v;
        bool known = ConstantValue(*d.dims[0], v);
        if (m_globalCode) {
            int g = m_vm.FindGlobal(d.name);
            // A value known at compile time goes straight into the global slot and is flagged
            // constant, so no code is emitted. Otherwise the expression runs and its result is
            // stored with kStoreConst.
            if (known) {
                m_vm.Global(g).value = v;
                m_vm.Global(g).isConst = true;
                m_vm.Global(g).Classify();
                continue;
            }
            Expression(*d.dims[0]);
            Emit(OpCode::StoreGlobal, g, kStoreConst);
        } else {
            // In a procedure a constant always takes a new local slot, so an existing local of
            // that name is a redefinition.
            if (m_locals.count(Lower(d.name)))
                Fail(kErrNameRedefined, d.line);
            int slot = AddLocal(d.name);
            if (known)
                Emit(OpCode::PushConst, Constant(v));
            else
                Expression(*d.dims[0]);
            Emit(OpCode::StoreLocal, slot, kStoreRaw);
        }
    }
}

void Compiler::ReDimStatement(Stmt& s)
{
    for (auto& d : s.decls) {
        Binding b = Resolve(d.name, d.line);
        // In global code an unresolved name keeps its dynamic binding, and PushRef receives it as
        // is.
        if (b.kind == Binding::Dynamic && !m_globalCode) {
            // ReDim declares the array in a procedure when no other variable has the name.
            b = Binding{Binding::Local, AddLocal(d.name), {}};
        }
        if (b.kind == Binding::Member || b.kind == Binding::Builtin || b.kind == Binding::Constant)
            Fail(kErrIllegalAssignment, d.line);
        PushRef(b);
        for (auto& e : d.dims)
            Expression(*e);
        // For example, ReDim Preserve a(10) pushes a reference to a and 10, then emits ReDim with
        // operands 0, 1 (Preserve) and 1 (one dimension).
        Emit(OpCode::ReDim, 0, s.preserve ? 1 : 0, static_cast<uint16_t>(d.dims.size()));
    }
}

void Compiler::IfStatement(Stmt& s)
{
    size_t start = Here();
    Expression(*s.value);
    // JumpIfFalse is emitted unpatched; its target is set once the end of the Then statements is
    // known.
    size_t jumpElse = Emit(OpCode::JumpIfFalse);
    ResumeRegion(start); // an error in the condition goes into the Then branch
    Statements(s.body);
    if (s.elseBody.empty()) {
        Patch(jumpElse, Here());
        return;
    }
    // The Then statements end by jumping over the Else statements.
    size_t jumpEnd = Emit(OpCode::Jump);
    Patch(jumpElse, Here());
    Statements(s.elseBody);
    Patch(jumpEnd, Here());
}

void Compiler::SelectStatement(Stmt& s)
{
    // The subject is evaluated once into a hidden local and reloaded for each comparison.
    int subject = HiddenLocal();
    size_t start = Here();
    Expression(*s.target);
    Emit(OpCode::StoreLocal, subject, kStoreRaw);
    size_t subjectRegion = ResumeRegion(start); // an error in the subject takes no Case
    // All Case tests are emitted first and all bodies after them. Each test's JumpIfTrue is
    // collected per case and patched to that body's start. For example, Case 1, 2 gives two
    // load/compare/JumpIfTrue groups that both jump to the same body.
    std::vector<std::vector<size_t>> toBody(s.cases.size());
    std::vector<std::vector<size_t>> testRegions(s.cases.size());
    // An elseCase equal to the case count means there is no Case Else. A case with no values is
    // the Else case.
    size_t elseCase = s.cases.size();
    for (size_t i = 0; i < s.cases.size(); ++i) {
        if (s.cases[i].values.empty()) {
            elseCase = i;
            continue;
        }
        for (auto& v : s.cases[i].values) {
            size_t test = Here();
            Emit(OpCode::LoadLocal, subject);
            Expression(*v);
            Emit(OpCode::CaseEq);
            toBody[i].push_back(Emit(OpCode::JumpIfTrue));
            testRegions[i].push_back(ResumeRegion(test)); // an error in a Case value enters its body
        }
    }
    // When no test matches, control jumps to the Case Else body if there is one, otherwise to the
    // end.
    size_t noMatch = Emit(OpCode::Jump);
    std::vector<size_t> ends;
    for (size_t i = 0; i < s.cases.size(); ++i) {
        size_t start = Here();
        for (size_t j : toBody[i])
            Patch(j, start);
        // Each test region's resume point moves from the following test to its case's body, as the
        // comment on the test says.
        for (size_t r : testRegions[i])
            m_proc->resumePoints[r].resume = static_cast<uint32_t>(start);
        if (i == elseCase)
            Patch(noMatch, start);
        Statements(s.cases[i].body);
        // Every body ends with a jump to the end of the Select, patched below.
        ends.push_back(Emit(OpCode::Jump));
    }
    if (elseCase == s.cases.size())
        Patch(noMatch, Here());
    for (size_t j : ends)
        Patch(j, Here());
    // The subject's region resumes after the whole Select, so an error in the subject runs no
    // Case.
    m_proc->resumePoints[subjectRegion].resume = static_cast<uint32_t>(Here());
}

void Compiler::ForStatement(Stmt& s)
{
    // The counter must be a variable; constants, builtins and members are rejected.
    Binding counter = Resolve(s.name, s.line);
    if (counter.kind == Binding::Constant || counter.kind == Binding::Builtin ||
        counter.kind == Binding::Member)
        Fail(kErrInvalidForVariable, s.line);
    int hidden = HiddenLocal();
    // A second hidden local is reserved. Its index is not kept here; only hidden is passed to the
    // loop instructions.
    HiddenLocal();
    size_t start = Here();
    // Start, limit and step are pushed in that order, with a step of 1 when none is written.
    // StoreTo then stores into the counter the value ForInit leaves on the stack.
    Expression(*s.value);
    Expression(*s.limit);
    if (s.step)
        Expression(*s.step);
    else
        Emit(OpCode::PushInt, 1);
    Emit(OpCode::ForInit, hidden);
    StoreTo(counter, kStoreLet);
    size_t top = Here();
    MarkStatement(s.line);
    // Pushes the counter's current value using the load instruction that matches its binding.
    // Unresolved names use LoadName.
    auto load = [&] {
        switch (counter.kind) {
        case Binding::Local:
            Emit(OpCode::LoadLocal, counter.index);
            break;
        case Binding::Field:
            Emit(OpCode::LoadField, counter.index);
            break;
        case Binding::Global:
            Emit(OpCode::LoadGlobal, counter.index);
            break;
        default:
            Emit(OpCode::LoadName, counter.index);
            break;
        }
    };
    load();
    // ForTest is patched below to jump past the loop once the counter is beyond the limit.
    size_t test = Emit(OpCode::ForTest, hidden);
    // An error in the header runs the body once: the resume point clears the limit, which ends
    // the loop at its Next.
    size_t header = ResumeRegion(start);
    // The normal path jumps over the recovery code, which only the header's resume point reaches.
    size_t skip = Emit(OpCode::Jump);
    m_proc->resumePoints[header].resume = static_cast<uint32_t>(Here());
    Emit(OpCode::PushEmpty);
    Emit(OpCode::StoreLocal, hidden, kStoreRaw);
    // The loop is pushed only after the header, so an Exit For in the body finds this loop.
    m_loops.push_back(Loop{ExitKind::For, {}});
    size_t bodyStart = Here();
    Patch(skip, bodyStart);
    Statements(s.body);
    MarkStatement(s.line);
    // For local, global and field counters, ForNext is patched back to bodyStart, so later
    // iterations skip ForTest. Any other counter takes the longer path: load it, increment it
    // through ForIncr, store it and jump back to top to test again.
    if (counter.kind == Binding::Local || counter.kind == Binding::Global || counter.kind == Binding::Field) {
        // One instruction steps, tests and loops.
        size_t next = Emit(OpCode::ForNext, counter.index,
                           counter.kind == Binding::Local    ? kAppendLocal
                           : counter.kind == Binding::Global ? kAppendGlobal
                                                             : kAppendField,
                           static_cast<uint16_t>(hidden));
        Patch(next, bodyStart);
    } else {
        load();
        Emit(OpCode::ForIncr, hidden);
        StoreTo(counter, kStoreLet);
        size_t back = Emit(OpCode::Jump);
        Patch(back, top);
    }
    // The exit from ForTest and every Exit For in the body land after the loop.
    Patch(test, Here());
    for (size_t j : m_loops.back().exits)
        Patch(j, Here());
    m_loops.pop_back();
}

void Compiler::ForEachStatement(Stmt& s)
{
    // The loop variable follows the same rules as a For counter.
    Binding var = Resolve(s.name, s.line);
    if (var.kind == Binding::Constant || var.kind == Binding::Builtin || var.kind == Binding::Member)
        Fail(kErrInvalidForVariable, s.line);
    // The hidden local holds the iterator that ForEachInit builds from the collection or array.
    int iter = HiddenLocal();
    size_t start = Here();
    Expression(*s.value);
    Emit(OpCode::ForEachInit, iter);
    // An error in the header runs the body once, with no iterator to go on with.
    size_t header = ResumeRegion(start);
    // The normal path jumps to top to fetch the first element. The recovery path clears the
    // iterator and jumps directly into the body.
    size_t skip = Emit(OpCode::Jump);
    m_proc->resumePoints[header].resume = static_cast<uint32_t>(Here());
    Emit(OpCode::PushEmpty);
    Emit(OpCode::StoreLocal, iter, kStoreRaw);
    size_t toBody = Emit(OpCode::Jump);
    size_t top = Here();
    Patch(skip, top);
    MarkStatement(s.line);
    // ForEachNext produces the next element, which is then stored raw into the variable before the
    // body runs. When iteration ends it jumps to the address patched below.
    size_t next = Emit(OpCode::ForEachNext, iter);
    StoreTo(var, kStoreRaw);
    Patch(toBody, Here());
    m_loops.push_back(Loop{ExitKind::For, {}});
    Statements(s.body);
    size_t back = Emit(OpCode::Jump);
    Patch(back, top);
    // The end of a collection leaves the variable Empty: ForEachNext pushes Empty and jumps
    // here; the end of an array jumps past the store, keeping the last element.
    Patch(next, Here());
    StoreTo(var, kStoreRaw);
    // Exit For lands after the end-of-loop store, so the variable keeps the element it held when
    // the loop was left.
    for (size_t j : m_loops.back().exits)
        Patch(j, Here());
    m_loops.pop_back();
    MarkStatement(s.line);
    // Clearing the hidden slot releases the iterator, both on a normal end and after Exit For.
    Emit(OpCode::PushEmpty);
    Emit(OpCode::StoreLocal, iter, kStoreRaw);
}

void Compiler::DoStatement(Stmt& s)
{
    // While...Wend loops are pushed with the Sub kind. ExitStatement's search for Do or For never
    // matches them, so an Exit Do inside a While leaves the nearest enclosing Do instead.
    bool isWhileWend = s.name == "while";
    size_t top = Here();
    size_t preExit = SIZE_MAX;
    // A pre-test loop checks before the body. For example, Do Until x > 3 evaluates x > 3 and
    // jumps out on true. The region's resume point is the body start, so an error in the condition
    // enters the body.
    if (s.loopTest == LoopTest::PreWhile || s.loopTest == LoopTest::PreUntil) {
        MarkStatement(s.line);
        size_t start = Here();
        Expression(*s.value);
        preExit = Emit(s.loopTest == LoopTest::PreWhile ? OpCode::JumpIfFalse : OpCode::JumpIfTrue);
        ResumeRegion(start);
    }
    m_loops.push_back(Loop{isWhileWend ? ExitKind::Sub : ExitKind::Do, {}});
    Statements(s.body);
    // A post-test loop jumps back to top while the condition holds (While) or until it holds
    // (Until). Its region resumes after the jump, which leaves the loop. A loop with no condition
    // just jumps back.
    if (s.loopTest == LoopTest::PostWhile || s.loopTest == LoopTest::PostUntil) {
        MarkStatement(s.limit->line);
        size_t start = Here();
        Expression(*s.limit);
        size_t j = Emit(s.loopTest == LoopTest::PostWhile ? OpCode::JumpIfTrue : OpCode::JumpIfFalse);
        Patch(j, top);
        ResumeRegion(start);
    } else {
        size_t j = Emit(OpCode::Jump);
        Patch(j, top);
    }
    if (preExit != SIZE_MAX)
        Patch(preExit, Here());
    for (size_t j : m_loops.back().exits)
        Patch(j, Here());
    m_loops.pop_back();
}

void Compiler::WithStatement(Stmt& s)
{
    // The With object is evaluated once into a hidden slot. Inside the body, .member expressions
    // use the slot at the top of m_withSlots, so nested Withs use the innermost object.
    int slot = HiddenLocal();
    size_t start = Here();
    Expression(*s.target);
    Emit(OpCode::StoreLocal, slot, kStoreRaw);
    ResumeRegion(start);
    m_withSlots.push_back(slot);
    Statements(s.body);
    m_withSlots.pop_back();
    MarkStatement(s.line);
    // Storing Empty after the body releases the object held in the With slot.
    Emit(OpCode::PushEmpty);
    Emit(OpCode::StoreLocal, slot, kStoreRaw);
}

void Compiler::ExitStatement(Stmt& s)
{
    // Exit Do and Exit For search outward for the innermost loop of that kind. The jump is
    // recorded in that loop's exits and patched when the loop ends. No matching loop is an invalid
    // Exit.
    switch (s.exitKind) {
    case ExitKind::Do:
    case ExitKind::For:
        for (auto it = m_loops.rbegin(); it != m_loops.rend(); ++it)
            if (it->kind == s.exitKind) {
                it->exits.push_back(Emit(OpCode::Jump));
                return;
            }
        Fail(kErrInvalidExit, s.line);
    case ExitKind::Sub:
    case ExitKind::Function:
    case ExitKind::Property: {
        // Exit Sub, Function or Property must match the kind of the current procedure, and is
        // never valid in global code. It returns directly with no search of m_loops.
        ProcKind k = m_proc->kind;
        bool ok =
            !m_globalCode &&
            ((s.exitKind == ExitKind::Sub && k == ProcKind::Sub) ||
             (s.exitKind == ExitKind::Function && k == ProcKind::Function) ||
             (s.exitKind == ExitKind::Property &&
              (k == ProcKind::PropertyGet || k == ProcKind::PropertyLet || k == ProcKind::PropertySet)));
        if (!ok)
            Fail(kErrInvalidExit, s.line);
        Emit(OpCode::Return);
        return;
    }
    }
}

} // namespace vbs
