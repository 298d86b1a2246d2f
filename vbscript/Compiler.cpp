/*
 * Compiles a parsed program in two passes. First, DeclareGlobals registers the text's classes,
 * Subs and Functions, and Dim, Const and ReDim names as VM globals, so that code can refer to
 * names defined later in the text. Then CompileProgram compiles class members, field initializers
 * and global procedures, and finally compiles the top-level statements into a "<global>" entry
 * procedure. Every body sits between BeginProcedure, which resets the per-procedure compiler
 * state, and EndProcedure, which appends Return, sizes the frame and binds each instruction to its
 * interpreter handler. Emit tracks the stack depth and fuses adjacent instructions, but never back
 * across the last MarkStatement.
 */
#include "Compiler.h"

#include "Builtins.h"
#include "Errors.h"
#include "Operators.h"
#include "Vm.h"

#include <algorithm>

namespace vbs {

using automation::Variant;

namespace {

// The ArithOp of an arithmetic instruction the compiler fuses.
ArithOp ArithOf(OpCode op)
{
    // Only Sub, Mul, Mod and IntDiv are tested; anything else, Add included, maps to ArithOp::Add.
    return op == OpCode::Sub      ? ArithOp::Sub
           : op == OpCode::Mul    ? ArithOp::Mul
           : op == OpCode::Mod    ? ArithOp::Mod
           : op == OpCode::IntDiv ? ArithOp::IntDiv
                                  : ArithOp::Add; // the caller fuses no other operation
}

// The interpreter's code for an instruction, by its index among the handlers: the instruction's
// own per operation where there is one (VBS_PER_OPERATION), else its opcode's.
int HandlerIndex(const Instr& in)
{
    // The handler table is laid out in blocks. First come kOpCodeCount general entries, one per
    // opcode. Then come four per VBS_PER_OPERATION opcode, three per VBS_PER_OPERATION_VARIABLE
    // opcode, two for ForNext, and then the CmpConstJumpFalse entries by comparison kind. index
    // walks these blocks in that order.
    auto op = static_cast<ArithOp>(in.c);
    int index = kOpCodeCount;
// Mod gets its own entry only when the constant operand a is neither 0 nor -1. Those two divisors,
// and IntDiv, fall through to the general handler.
#define VBS_PER_OPERATION_INDEX(name)                                                                        \
    if (in.op == OpCode::name && (op <= ArithOp::Mul || (op == ArithOp::Mod && in.a != 0 && in.a != -1)))    \
        return index + static_cast<int>(op);                                                                 \
    index += 4;
    VBS_PER_OPERATION(VBS_PER_OPERATION_INDEX)
#undef VBS_PER_OPERATION_INDEX
#define VBS_PER_OPERATION_VARIABLE_INDEX(name)                                                               \
    if (in.op == OpCode::name && op <= ArithOp::Mul)                                                         \
        return index + static_cast<int>(op);                                                                 \
    index += 3;
    VBS_PER_OPERATION_VARIABLE(VBS_PER_OPERATION_VARIABLE_INDEX)
#undef VBS_PER_OPERATION_VARIABLE_INDEX
    if (in.op == OpCode::ForNext && (in.b == kAppendLocal || in.b == kAppendGlobal))
        return index + in.b;
    index += 2;
    // c holds the comparison's offset from OpCode::Eq, as set by the fusion in Emit.
    if (in.op == OpCode::CmpConstJumpFalse)
        return index + in.c;
    // Any instruction not specialized above uses its opcode's own general slot.
    return static_cast<int>(in.op);
}

} // namespace

// Declared noreturn: it always throws. The line is passed through as given and the column is
// always 0.
void Compiler::Fail(int number, int line)
{
    ScriptError e;
    e.number = number;
    e.description = ErrorText(number);
    e.line = line;
    e.column = 0;
    throw e;
}

// ---------------------------------------------------------------- declarations

void Compiler::HoistDims(StmtList& list)
{
    // Runs before any code is compiled, so a variable declared anywhere in the text, including
    // inside nested blocks, already has its global slot when earlier statements refer to it.
    for (auto& s : list) {
        if (s->kind == StmtKind::Dim || s->kind == StmtKind::Const) {
            for (auto& d : s->decls) {
                int g = m_vm.FindGlobal(d.name);
                if (g < 0)
                    g = m_vm.AddGlobal(d.name);
                else if (m_vm.Global(g).proc || m_vm.Global(g).cls)
                    Fail(kErrNameRedefined, d.line);
            }
        }
        // ReDim declares a variable that has no other declaration, even under Option Explicit.
        if (s->kind == StmtKind::ReDim)
            for (auto& d : s->decls)
                if (m_vm.FindGlobal(d.name) < 0)
                    m_vm.AddGlobal(d.name);
        // Recurses into then and else bodies, loop bodies and every Select case, so a Dim inside a
        // block still declares a global.
        HoistDims(s->body);
        HoistDims(s->elseBody);
        for (auto& c : s->cases)
            HoistDims(c.body);
    }
}

// Fields are registered first, then procedures are merged into members by name. A Property Get,
// Let and Set of one name share a single member, with one slot each. The ClassInfo is owned by
// m_unit, so the returned pointer stays valid.
ClassInfo* Compiler::DeclareClass(ClassDecl& decl)
{
    auto cls = std::make_unique<ClassInfo>();
    ClassInfo* c = cls.get();
    c->name = decl.name;
    for (auto& f : decl.fields) {
        if (c->Find(f.name) >= 0)
            Fail(kErrNameRedefined, decl.line);
        ClassMember m;
        m.name = f.name;
        // field is the position in c->fields, while the member index is the position in
        // c->members. After procedures are added, the two numberings differ.
        m.field = static_cast<int>(c->fields.size());
        m.isPublic = f.isPublic;
        c->memberIndex.emplace(Lower(f.name), static_cast<int>(c->members.size()));
        c->members.push_back(m);
        c->fields.push_back(FieldInfo{f.name, f.isPublic});
    }
    for (auto& p : decl.procs) {
        Procedure* proc = NewProcedure(*p, c);
        int idx = c->Find(p->name);
        if (idx < 0) {
            idx = static_cast<int>(c->members.size());
            c->memberIndex.emplace(Lower(p->name), idx);
            ClassMember m;
            m.name = p->name;
            m.isPublic = p->isPublic;
            c->members.push_back(m);
        }
        ClassMember& m = c->members[static_cast<size_t>(idx)];
        // A procedure named like a field is a redefinition.
        if (m.field >= 0)
            Fail(kErrNameRedefined, p->line);
        Procedure** slot = nullptr;
        switch (p->kind) {
        case ProcKind::Sub:
        case ProcKind::Function:
            slot = &m.method;
            break;
        case ProcKind::PropertyGet:
            slot = &m.get;
            break;
        case ProcKind::PropertyLet:
            slot = &m.let;
            break;
        case ProcKind::PropertySet:
            slot = &m.set;
            break;
        }
        // Each slot is filled at most once, and a Sub or Function cannot share its name with any
        // property accessor. For example, Property Get X followed by Property Let X is accepted,
        // but Function X after Property Get X fails.
        if (*slot || (m.method && p->kind != ProcKind::Sub && p->kind != ProcKind::Function) ||
            ((p->kind == ProcKind::Sub || p->kind == ProcKind::Function) && (m.get || m.let || m.set)))
            Fail(kErrNameRedefined, p->line);
        *slot = proc;
        // A member shared by several accessors becomes public as soon as any one of them is
        // public.
        if (p->isPublic)
            m.isPublic = true;
        if (p->isDefault) {
            // Marking several accessors of the same member as Default is allowed; a second Default
            // on a different member fails.
            if (c->defaultMember >= 0 && c->defaultMember != idx)
                Fail(kErrMultipleDefault, p->line);
            c->defaultMember = idx;
        }
        std::string lower = Lower(p->name);
        // Matched case-insensitively. Both event procedures must take no parameters.
        if (lower == "class_initialize" || lower == "class_terminate") {
            if (!p->params.empty())
                Fail(kErrInitTermArgs, p->line);
            (lower == "class_initialize" ? c->initialize : c->terminate) = proc;
        }
    }
    c->engine = nullptr;
    m_unit.classes.push_back(std::move(cls));
    return c;
}

Procedure* Compiler::NewProcedure(ProcDecl& decl, ClassInfo* owner)
{
    // Procedures are owned by m_unit.procs. The header line is offset by startLine, so it is
    // absolute within the whole source.
    auto proc = std::make_unique<Procedure>();
    proc->name = decl.name;
    proc->kind = decl.kind;
    proc->owner = owner;
    proc->unit = &m_unit;
    proc->isPublic = decl.isPublic;
    proc->isDefault = decl.isDefault;
    proc->line = decl.line + m_unit.startLine;
    proc->paramCount = static_cast<uint32_t>(decl.params.size());
    for (auto& p : decl.params) {
        proc->byRef.push_back(p.byRef);
        // byValParams becomes true if at least one parameter is ByVal.
        proc->byValParams = proc->byValParams || !p.byRef;
    }
    Procedure* p = proc.get();
    m_unit.procs.push_back(std::move(proc));
    return p;
}

void Compiler::DeclareGlobals(Program& program)
{
    for (auto& c : program.classes) {
        int g = m_vm.FindGlobal(c->name);
        if (g < 0)
            g = m_vm.AddGlobal(c->name);
        // Classes are bound before Subs and Functions. A Sub with a class's name then replaces the
        // binding, because slot.cls is cleared below.
        ClassInfo* cls = DeclareClass(*c);
        GlobalSlot& slot = m_vm.Global(g);
        slot.cls = cls;
        slot.proc = nullptr;
        slot.Classify();
    }
    for (auto& p : program.procs) {
        int g = m_vm.FindGlobal(p->name);
        if (g < 0)
            g = m_vm.AddGlobal(p->name);
        // A later definition (in this text, ExecuteGlobal or another script block) replaces the
        // earlier one; each definition still compiles into its own procedure.
        Procedure* proc = NewProcedure(*p, nullptr);
        // CompileProgram pairs m_globalProcs[i] with program.procs[i] by position.
        m_globalProcs.push_back(proc);
        GlobalSlot& slot = m_vm.Global(g);
        slot.proc = proc;
        slot.cls = nullptr;
        slot.Classify();
        // Any value the global held before is discarded when a procedure takes over the name.
        slot.value.Clear();
    }
    // Called last, so clashes between a Dim or Const and the classes and procedures just bound are
    // detected.
    HoistDims(program.statements);
}

void Compiler::BeginProcedure(Procedure* proc, ClassInfo* owner, CodeKind kind)
{
    m_proc = proc;
    m_class = owner;
    m_globalCode = kind == CodeKind::Global;
    m_locals.clear();
    m_nameRefs.clear();
    m_loops.clear();
    m_withSlots.clear();
    m_depth = 0;
    // localCount and stackSize restart at zero, so the slot numbers assigned later are private to
    // this procedure.
    proc->localCount = 0;
    proc->stackSize = 0;
}

void Compiler::EndProcedure()
{
    // The Return is appended after the body and counts toward the stack depth like any other
    // instruction.
    Emit(OpCode::Return);
    // Two slots of headroom are added beyond the deepest depth Emit tracked.
    m_proc->stackSize += 2;
    // For example, 3 locals and a tracked depth of 4 give a stackSize of 6 and a frameSize of 3 +
    // 6 + 1 = 10.
    m_proc->frameSize = m_proc->localCount + m_proc->stackSize + 1;
    const void* const* handlers = m_vm.InstructionHandlers();
    // Handlers are bound only here, once the code is final, because Emit's fusions rewrite op, b
    // and c of earlier instructions in place.
    for (Instr& in : m_proc->code)
        in.handler = handlers[HandlerIndex(in)];
}

int Compiler::AddLocal(const std::string& name)
{
    // The slot is entered both in the compile-time map and in the procedure's localIndex, which
    // keeps the name available for lookup after compilation. emplace keeps the first slot of a
    // duplicate name.
    int slot = static_cast<int>(m_proc->localCount++);
    m_locals.emplace(Lower(name), slot);
    m_proc->localIndex.emplace(Lower(name), slot);
    return slot;
}

int Compiler::HiddenLocal()
{
    // The slot has no name in either map, so it can only be reached through the index returned
    // here.
    return static_cast<int>(m_proc->localCount++);
}

void Compiler::CompileProcedure(Procedure* proc, ProcDecl& decl, ClassInfo* owner)
{
    // Slots are assigned in order: parameters first, then the result slot, then hoisted Dims, then
    // hidden locals created during emission. For example, Function F(a, b) with Dim x inside gives
    // a=0, b=1, F=2 and x=3.
    BeginProcedure(proc, owner, CodeKind::Procedure);
    for (auto& p : decl.params) {
        // A duplicate parameter name is a redefinition at the procedure's header line.
        if (m_locals.count(Lower(p.name)))
            Fail(kErrNameRedefined, decl.line);
        AddLocal(p.name);
    }
    if (decl.kind == ProcKind::Function || decl.kind == ProcKind::PropertyGet) {
        proc->resultSlot = static_cast<int>(proc->localCount++);
        m_locals.emplace(Lower(decl.name), proc->resultSlot);
        proc->localIndex.emplace(Lower(decl.name), proc->resultSlot);
    }
    // A Dim anywhere in the procedure makes the name local to all of it.
    m_hoisted.clear();
    // Dim of a name that is already a parameter or the result reuses that slot rather than adding
    // another.
    HoistLocals(decl.body);
    // Records the header line at pc 0, so errors raised before the first statement report the
    // procedure's own line.
    MarkStatement(decl.line);
    Statements(decl.body);
    EndProcedure();
}

void Compiler::HoistLocals(StmtList& list)
{
    for (auto& s : list) {
        if (s->kind == StmtKind::Dim)
            for (auto& d : s->decls) {
                std::string key = Lower(d.name);
                if (!m_locals.count(key) && !m_hoisted.count(key)) {
                    AddLocal(d.name);
                    m_hoisted.emplace(key, false);
                }
            }
        HoistLocals(s->body);
        HoistLocals(s->elseBody);
        for (auto& c : s->cases)
            HoistLocals(c.body);
    }
}

// Only fields declared as arrays with dimensions need code. When there are none, no "<fields>"
// procedure is built and cls->fieldInit is left untouched.
void Compiler::CompileFieldInit(ClassInfo* cls, ClassDecl& decl)
{
    bool any = false;
    for (auto& f : decl.fields)
        any = any || (f.isArray && !f.dims.empty());
    if (!any)
        return;
    ProcDecl pd;
    pd.name = "<fields>";
    Procedure* proc = NewProcedure(pd, cls);
    BeginProcedure(proc, cls, CodeKind::Procedure);
    MarkStatement(decl.line);
    for (size_t i = 0; i < decl.fields.size(); ++i) {
        auto& f = decl.fields[i];
        if (!f.isArray || f.dims.empty())
            continue;
        // Each dimension is pushed in turn. MakeArray takes their count in c, and StoreField
        // stores the result into field i. This works because DeclareClass numbered the fields in
        // this same decl.fields order.
        for (auto& d : f.dims)
            Expression(*d);
        Emit(OpCode::MakeArray, 0, 0, static_cast<uint16_t>(f.dims.size()));
        Emit(OpCode::StoreField, static_cast<int32_t>(i), kStoreRaw);
    }
    EndProcedure();
    cls->fieldInit = proc;
}

void Compiler::CompileProgram(Program& program)
{
    // Once any text of the unit sets Option Explicit, it stays set for the unit.
    m_unit.optionExplicit = m_unit.optionExplicit || program.optionExplicit;
    DeclareGlobals(program);
    // Procedures are compiled once every global name of the text is known.
    size_t classIndex = m_unit.classes.size() - program.classes.size();
    for (auto& c : program.classes) {
        ClassInfo* cls = m_unit.classes[classIndex++].get();
        for (auto& p : c->procs) {
            // The lookup always succeeds, because DeclareClass created a member for every
            // procedure name.
            int idx = cls->Find(p->name);
            ClassMember& m = cls->members[static_cast<size_t>(idx)];
            // Selects the accessor slot that matches the procedure's kind, so each ProcDecl is
            // compiled into the Procedure that DeclareClass created for it.
            Procedure* proc = p->kind == ProcKind::PropertyGet   ? m.get
                              : p->kind == ProcKind::PropertyLet ? m.let
                              : p->kind == ProcKind::PropertySet ? m.set
                                                                 : m.method;
            CompileProcedure(proc, *p, cls);
        }
        CompileFieldInit(cls, *c);
    }
    for (size_t i = 0; i < program.procs.size(); ++i)
        CompileProcedure(m_globalProcs[i], *program.procs[i], nullptr);
    ProcDecl entryDecl;
    entryDecl.name = "<global>";
    Procedure* entry = NewProcedure(entryDecl, nullptr);
    // Global kind sets m_globalCode, so unresolved names in top-level code get no fallback local.
    BeginProcedure(entry, nullptr, CodeKind::Global);
    Statements(program.statements);
    EndProcedure();
    m_unit.entry = entry;
}

Procedure* Compiler::CompileExpression(Expr& e)
{
    ProcDecl decl;
    decl.name = "<eval>";
    // Function kind, with a hidden result slot rather than a named one, so no name in the
    // expression can resolve to the result.
    decl.kind = ProcKind::Function;
    Procedure* proc = NewProcedure(decl, nullptr);
    BeginProcedure(proc, nullptr, CodeKind::Global);
    proc->resultSlot = HiddenLocal();
    MarkStatement(e.line);
    Expression(e);
    // kStoreRaw stores the value exactly as evaluated into the result slot.
    Emit(OpCode::StoreLocal, proc->resultSlot, kStoreRaw);
    EndProcedure();
    return proc;
}

// ---------------------------------------------------------------- emission

const char* OpCodeName(OpCode op)
{
    // X-macro over the opcode list. A value outside the list yields an empty string.
    switch (op) {
#define VBS_OPCODE_NAME(name, effect, operands)                                                              \
    case OpCode::name:                                                                                       \
        return #name;
        VBS_OPCODES(VBS_OPCODE_NAME)
#undef VBS_OPCODE_NAME
    }
    return "";
}

size_t Compiler::Emit(OpCode op, int32_t a, uint8_t b, uint16_t c)
{
    // A comparison feeding a conditional jump becomes one instruction, and so does an operation
    // whose right operand is an integer literal.
    if (op == OpCode::JumpIfFalse && !m_proc->code.empty() && Here() > m_lastMark) {
        Instr& last = m_proc->code.back();
        if (last.op >= OpCode::Eq && last.op <= OpCode::Ge) {
            last.c =
                static_cast<uint16_t>(static_cast<int>(last.op) - static_cast<int>(OpCode::Eq)); // CompareOp
            size_t n = m_proc->code.size();
            // If the right operand is an integer literal, the PushInt is folded in too. For
            // example, i < 10 emitted as LoadLocal i, PushInt 10, Lt, JumpIfFalse becomes
            // LoadLocal i, CmpConstJumpFalse with a=10, literal flags b=2, plus 4 if the literal
            // was a Long.
            if (n >= 2 && n - 2 >= m_lastMark && m_proc->code[n - 2].op == OpCode::PushInt) {
                Instr push = m_proc->code[n - 2];
                uint16_t kind = last.c;
                uint8_t literal = last.b;
                m_proc->code.pop_back();
                Instr& fused = m_proc->code.back();
                fused.op = OpCode::CmpConstJumpFalse;
                fused.a = push.a;
                fused.c = kind;
                fused.b = static_cast<uint8_t>(literal | (push.b ? 4 : 0));
                // Both the pushed literal and the comparison's result disappear from the stack.
                // The index returned is the fused jump, which the caller patches like a plain
                // JumpIfFalse.
                m_depth -= 2;
                return m_proc->code.size() - 1;
            }
            last.op = OpCode::CmpJumpFalse;
            m_depth -= 1;
            return m_proc->code.size() - 1;
        }
    }
    if ((op == OpCode::Add || op == OpCode::Sub || op == OpCode::Mul || op == OpCode::Mod ||
         op == OpCode::IntDiv) &&
        !m_proc->code.empty() && Here() > m_lastMark && m_proc->code.back().op == OpCode::PushInt) {
        Instr& last = m_proc->code.back();
        // The PushInt becomes the operation. The literal stays in a, the Long flag stays in b, and
        // the operation's own literal flags are not kept.
        last.op = OpCode::ArithConst;
        last.c = static_cast<uint16_t>(ArithOf(op));
        m_depth -= 1;
        // A variable read right before becomes part of the same instruction.
        size_t n = m_proc->code.size();
        // Example: x + 1 with x in local slot 3 becomes a single LoadLocalArithConst with
        // target=3, a=1 and c=Add. The net depth change is +1, one value.
        if (n >= 2 && n - 2 >= m_lastMark &&
            (m_proc->code[n - 2].op == OpCode::LoadLocal || m_proc->code[n - 2].op == OpCode::LoadGlobal)) {
            Instr arith = last;
            m_proc->code.pop_back();
            Instr& fused = m_proc->code.back();
            arith.op =
                fused.op == OpCode::LoadLocal ? OpCode::LoadLocalArithConst : OpCode::LoadGlobalArithConst;
            arith.target = fused.a;
            fused = arith;
        }
        return m_proc->code.size() - 1;
    }
    // "text" & x stored into a variable writes into the variable's own buffer.
    if ((op == OpCode::StoreLocal || op == OpCode::StoreGlobal) && b == kStoreLet && !m_proc->code.empty() &&
        Here() > m_lastMark && m_proc->code.back().op == OpCode::ConcatConst) {
        Instr& last = m_proc->code.back();
        last.op = op == OpCode::StoreLocal ? OpCode::ConcatConstStoreLocal : OpCode::ConcatConstStoreGlobal;
        // target takes the string constant's pool index from ConcatConst, and a becomes the
        // variable's slot.
        last.target = last.a;
        last.a = a;
        last.b = kStoreLet;
        m_depth -= 1;
        return m_proc->code.size() - 1;
    }
    // x = value op literal stores the result without a push and pop in between.
    if (op == OpCode::StoreLocal && b == kStoreLet && !m_proc->code.empty() && Here() > m_lastMark &&
        m_proc->code.back().op == OpCode::ArithConst) {
        Instr& last = m_proc->code.back();
        last.op = OpCode::ArithConstStoreLocal;
        last.target = a;
        m_depth -= 1;
        return m_proc->code.size() - 1;
    }
    // An operation whose right operand is a variable reads the variable in place.
    if ((op == OpCode::Add || op == OpCode::Sub || op == OpCode::Mul) && !m_proc->code.empty() &&
        Here() > m_lastMark &&
        (m_proc->code.back().op == OpCode::LoadLocal || m_proc->code.back().op == OpCode::LoadGlobal)) {
        Instr& last = m_proc->code.back();
        last.op = last.op == OpCode::LoadLocal ? OpCode::ArithLocal : OpCode::ArithGlobal;
        last.c = static_cast<uint16_t>(ArithOf(op));
        m_depth -= 1;
        return m_proc->code.size() - 1;
    }
    // StackEffect depends on c, the argument count for calls. The deepest depth reached is kept in
    // stackSize.
    int delta = StackEffect(op, c);
    m_depth += delta;
    if (m_depth > static_cast<int>(m_proc->stackSize))
        m_proc->stackSize = static_cast<uint32_t>(m_depth);
    Instr in;
    in.op = op;
    in.a = a;
    in.b = b;
    in.c = c;
    m_proc->code.push_back(in);
    return m_proc->code.size() - 1;
}

void Compiler::MarkStatement(int line)
{
    // The operand stack is taken to be empty between statements, so the depth count restarts at
    // zero.
    m_depth = 0;
    uint32_t pc = static_cast<uint32_t>(m_proc->code.size());
    m_lastMark = pc;
    int absolute = line + m_unit.startLine;
    auto& st = m_proc->statements;
    // Marks at the same pc, from statements that emit no code, keep only the later line.
    if (!st.empty() && st.back().first == pc)
        st.back().second = absolute;
    else
        st.emplace_back(pc, absolute);
}

size_t Compiler::ResumeRegion(size_t start, size_t resume)
{
    auto& r = m_proc->resumePoints;
    // The region runs from start up to, but not including, the current end of the code.
    r.push_back(Procedure::ResumePoint{static_cast<uint32_t>(start), static_cast<uint32_t>(Here()),
                                       static_cast<uint32_t>(resume)});
    return r.size() - 1;
}

int Compiler::Constant(const Variant& v)
{
    // Constants are never deduplicated; every call appends a new pool entry.
    m_proc->constants.push_back(v);
    return static_cast<int>(m_proc->constants.size() - 1);
}

// ---------------------------------------------------------------- names

int Compiler::NameRefFor(const std::string& name)
{
    std::string key = Lower(name);
    // There is one NameRef per lowercased name per procedure, because BeginProcedure clears
    // m_nameRefs.
    auto it = m_nameRefs.find(key);
    if (it != m_nameRefs.end())
        return it->second;
    NameRef ref;
    ref.name = name;
    ref.unit = &m_unit;
    if (!m_globalCode)
        ref.fallbackLocal = HiddenLocal();
    int idx = m_vm.AddName(std::move(ref));
    m_nameRefs.emplace(key, idx);
    return idx;
}

Compiler::Binding Compiler::Resolve(const std::string& name, int line)
{
    std::string key = Lower(name);
    auto it = m_locals.find(key);
    // Lookup order: locals, caller locals for Eval and Execute text, class members, globals,
    // built-in constants, built-in functions, and finally resolution at run time. A script global
    // therefore shadows a built-in constant or function of the same name.
    if (it != m_locals.end())
        return Binding{Binding::Local, it->second, {}};
    // Eval and Execute text: the calling procedure's variables come before the globals.
    if (m_unit.dynamicScope && m_vm.CallerLocal(name))
        return Binding{Binding::Dynamic, NameRefFor(name), {}};
    if (m_class) {
        int idx = m_class->Find(name);
        if (idx >= 0) {
            const ClassMember& m = m_class->members[static_cast<size_t>(idx)];
            if (m.field >= 0)
                return Binding{Binding::Field, m.field, {}};
            return Binding{Binding::Member, idx, {}};
        }
    }
    int g = m_vm.FindGlobal(name);
    if (g >= 0)
        return Binding{Binding::Global, g, {}};
    Variant c;
    if (FindConstant(name, c))
        return Binding{Binding::Constant, 0, c};
    int b = FindBuiltin(name);
    if (b >= 0)
        return Binding{Binding::Builtin, b, {}};
    // Anything still unknown is resolved at run time by name.
    return Binding{Binding::Dynamic, NameRefFor(name), {}};
}

void Compiler::LoadName(const std::string& name, int line)
{
    Binding b = Resolve(name, line);
    switch (b.kind) {
    case Binding::Local:
        Emit(OpCode::LoadLocal, b.index);
        break;
    case Binding::Field:
        Emit(OpCode::LoadField, b.index);
        break;
    case Binding::Global:
        Emit(OpCode::LoadGlobal, b.index);
        break;
    case Binding::Constant:
        Emit(OpCode::PushConst, Constant(b.constant));
        break;
    case Binding::Builtin:
        // A built-in named without parentheses compiles as a call with no arguments.
        Emit(OpCode::CallBuiltin, b.index, kCallValue, 0);
        break;
    case Binding::Member:
        // A class member used bare reads through Me with no arguments.
        Emit(OpCode::PushMe);
        Emit(OpCode::CallMember, m_vm.AddMember(name), kCallValue, 0);
        break;
    case Binding::Dynamic:
        Emit(OpCode::LoadName, b.index);
        break;
    }
}

void Compiler::PushRef(const Binding& b)
{
    // Constants, built-ins and members push no reference. Callers only pass variable kinds here.
    switch (b.kind) {
    case Binding::Local:
        Emit(OpCode::RefLocal, b.index);
        break;
    case Binding::Field:
        Emit(OpCode::RefField, b.index);
        break;
    case Binding::Global:
        Emit(OpCode::RefGlobal, b.index);
        break;
    case Binding::Dynamic:
        Emit(OpCode::RefName, b.index);
        break;
    case Binding::Constant:
    case Binding::Builtin:
    case Binding::Member:
        break;
    }
}

void Compiler::StoreTo(const Binding& b, StoreMode mode)
{
    switch (b.kind) {
    case Binding::Local:
        Emit(OpCode::StoreLocal, b.index, mode);
        break;
    case Binding::Field:
        Emit(OpCode::StoreField, b.index, mode);
        break;
    case Binding::Global:
        Emit(OpCode::StoreGlobal, b.index, mode);
        break;
    case Binding::Dynamic:
        Emit(OpCode::StoreName, b.index, mode);
        break;
    case Binding::Constant:
    case Binding::Builtin:
        // Assigning to a constant or built-in fails at compile time. Fail never returns, so
        // nothing falls through into the next case.
        Fail(kErrIllegalAssignment, 0);
    case Binding::Member:
        // Stores to a member emit nothing here.
        break;
    }
}

} // namespace vbs
