#include "Compiler.h"

#include "Builtins.h"
#include "Errors.h"
#include "Operators.h"
#include "Vm.h"

#include <algorithm>

namespace vbs {

using automation::Variant;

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
        HoistDims(s->body);
        HoistDims(s->elseBody);
        for (auto& c : s->cases)
            HoistDims(c.body);
    }
}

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
        if (*slot || (m.method && p->kind != ProcKind::Sub && p->kind != ProcKind::Function) ||
            ((p->kind == ProcKind::Sub || p->kind == ProcKind::Function) && (m.get || m.let || m.set)))
            Fail(kErrNameRedefined, p->line);
        *slot = proc;
        if (p->isPublic)
            m.isPublic = true;
        if (p->isDefault) {
            if (c->defaultMember >= 0 && c->defaultMember != idx)
                Fail(kErrMultipleDefault, p->line);
            c->defaultMember = idx;
        }
        std::string lower = Lower(p->name);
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
    auto proc = std::make_unique<Procedure>();
    proc->name = decl.name;
    proc->kind = decl.kind;
    proc->owner = owner;
    proc->unit = &m_unit;
    proc->isPublic = decl.isPublic;
    proc->isDefault = decl.isDefault;
    proc->line = decl.line + m_unit.startLine;
    proc->paramCount = static_cast<uint32_t>(decl.params.size());
    for (auto& p : decl.params)
        proc->byRef.push_back(p.byRef);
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
        ClassInfo* cls = DeclareClass(*c);
        GlobalSlot& slot = m_vm.Global(g);
        slot.cls = cls;
        slot.proc = nullptr;
    }
    for (auto& p : program.procs) {
        int g = m_vm.FindGlobal(p->name);
        if (g < 0)
            g = m_vm.AddGlobal(p->name);
        // A later definition (ExecuteGlobal, another script block) replaces the earlier one.
        Procedure* proc = NewProcedure(*p, nullptr);
        GlobalSlot& slot = m_vm.Global(g);
        slot.proc = proc;
        slot.cls = nullptr;
        slot.value.Clear();
    }
    HoistDims(program.statements);
}

void Compiler::BeginProcedure(Procedure* proc, ClassInfo* owner, bool global)
{
    m_proc = proc;
    m_class = owner;
    m_globalCode = global;
    m_locals.clear();
    m_nameRefs.clear();
    m_loops.clear();
    m_withSlots.clear();
    m_depth = 0;
    proc->localCount = 0;
    proc->stackSize = 0;
}

void Compiler::EndProcedure()
{
    Emit(OpCode::Return);
    m_proc->stackSize += 2;
}

int Compiler::AddLocal(const std::string& name)
{
    int slot = static_cast<int>(m_proc->localCount++);
    m_locals.emplace(Lower(name), slot);
    m_proc->localIndex.emplace(Lower(name), slot);
    return slot;
}

int Compiler::HiddenLocal() { return static_cast<int>(m_proc->localCount++); }

void Compiler::CompileProcedure(Procedure* proc, ProcDecl& decl, ClassInfo* owner)
{
    BeginProcedure(proc, owner, false);
    for (auto& p : decl.params) {
        if (m_locals.count(Lower(p.name)))
            Fail(kErrNameRedefined, decl.line);
        AddLocal(p.name);
    }
    if (decl.kind == ProcKind::Function || decl.kind == ProcKind::PropertyGet) {
        proc->resultSlot = static_cast<int>(proc->localCount++);
        m_locals.emplace(Lower(decl.name), proc->resultSlot);
        proc->localIndex.emplace(Lower(decl.name), proc->resultSlot);
    }
    MarkStatement(decl.line);
    Statements(decl.body);
    EndProcedure();
}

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
    BeginProcedure(proc, cls, false);
    MarkStatement(decl.line);
    for (size_t i = 0; i < decl.fields.size(); ++i) {
        auto& f = decl.fields[i];
        if (!f.isArray || f.dims.empty())
            continue;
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
    m_unit.optionExplicit = m_unit.optionExplicit || program.optionExplicit;
    DeclareGlobals(program);
    // Procedures are compiled once every global name of the text is known.
    size_t classIndex = m_unit.classes.size() - program.classes.size();
    for (auto& c : program.classes) {
        ClassInfo* cls = m_unit.classes[classIndex++].get();
        for (auto& p : c->procs) {
            int idx = cls->Find(p->name);
            ClassMember& m = cls->members[static_cast<size_t>(idx)];
            Procedure* proc = p->kind == ProcKind::PropertyGet   ? m.get
                              : p->kind == ProcKind::PropertyLet ? m.let
                              : p->kind == ProcKind::PropertySet ? m.set
                                                                 : m.method;
            CompileProcedure(proc, *p, cls);
        }
        CompileFieldInit(cls, *c);
    }
    for (auto& p : program.procs) {
        GlobalSlot& slot = m_vm.Global(m_vm.FindGlobal(p->name));
        CompileProcedure(slot.proc, *p, nullptr);
    }
    ProcDecl entryDecl;
    entryDecl.name = "<global>";
    Procedure* entry = NewProcedure(entryDecl, nullptr);
    BeginProcedure(entry, nullptr, true);
    Statements(program.statements);
    EndProcedure();
    m_unit.entry = entry;
}

Procedure* Compiler::CompileExpression(Expr& e)
{
    ProcDecl decl;
    decl.name = "<eval>";
    decl.kind = ProcKind::Function;
    Procedure* proc = NewProcedure(decl, nullptr);
    BeginProcedure(proc, nullptr, true);
    proc->resultSlot = HiddenLocal();
    MarkStatement(e.line);
    Expression(e);
    Emit(OpCode::StoreLocal, proc->resultSlot, kStoreRaw);
    EndProcedure();
    return proc;
}

// ---------------------------------------------------------------- emission

size_t Compiler::Emit(OpCode op, int32_t a, uint8_t b, uint16_t c)
{
    // A comparison feeding a conditional jump becomes one instruction, and so does an operation
    // whose right operand is an integer literal.
    if (op == OpCode::JumpIfFalse && !m_proc->code.empty() && Here() > m_lastMark) {
        Instr& last = m_proc->code.back();
        if (last.op >= OpCode::Eq && last.op <= OpCode::Ge) {
            last.c = static_cast<uint16_t>(static_cast<int>(last.op) - static_cast<int>(OpCode::Eq));
            size_t n = m_proc->code.size();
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
                m_depth -= 2;
                return m_proc->code.size() - 1;
            }
            last.op = OpCode::CmpJumpFalse;
            m_depth -= 1;
            return m_proc->code.size() - 1;
        }
    }
    if ((op == OpCode::Add || op == OpCode::Sub || op == OpCode::Mul || op == OpCode::Mod || op == OpCode::IntDiv) &&
        !m_proc->code.empty() && Here() > m_lastMark && m_proc->code.back().op == OpCode::PushInt) {
        Instr& last = m_proc->code.back();
        last.op = OpCode::ArithConst;
        last.c = static_cast<uint16_t>(op);
        m_depth -= 1;
        return m_proc->code.size() - 1;
    }
    int delta = 0;
    switch (op) {
    case OpCode::PushConst:
    case OpCode::PushInt:
    case OpCode::PushEmpty:
    case OpCode::PushNull:
    case OpCode::PushNothing:
    case OpCode::PushMe:
    case OpCode::Dup:
    case OpCode::LoadLocal:
    case OpCode::RefLocal:
    case OpCode::LoadGlobal:
    case OpCode::RefGlobal:
    case OpCode::LoadField:
    case OpCode::RefField:
    case OpCode::LoadName:
    case OpCode::RefName:
    case OpCode::New:
    case OpCode::ForEachNext:
        delta = 1;
        break;
    case OpCode::Pop:
    case OpCode::StoreLocal:
    case OpCode::StoreGlobal:
    case OpCode::StoreField:
    case OpCode::StoreName:
    case OpCode::AppendVar:
    case OpCode::JumpIfFalse:
    case OpCode::JumpIfTrue:
    case OpCode::ForTest:
    case OpCode::CmpConstJumpFalse:
    case OpCode::ForEachInit:
    case OpCode::Erase:
        delta = -1;
        break;
    case OpCode::CallLocal:
    case OpCode::CallGlobal:
    case OpCode::CallField:
    case OpCode::CallName:
    case OpCode::CallBuiltin:
        delta = 1 - c;
        break;
    case OpCode::CallValue:
    case OpCode::CallMember:
        delta = -c;
        break;
    case OpCode::MemberPut:
    case OpCode::StoreIndexed:
        delta = -(c + 2);
        break;
    case OpCode::Add:
    case OpCode::Sub:
    case OpCode::Mul:
    case OpCode::Div:
    case OpCode::IntDiv:
    case OpCode::Mod:
    case OpCode::Pow:
    case OpCode::Concat:
    case OpCode::Eq:
    case OpCode::Ne:
    case OpCode::Lt:
    case OpCode::Le:
    case OpCode::Gt:
    case OpCode::Ge:
    case OpCode::Is:
    case OpCode::And:
    case OpCode::Or:
    case OpCode::Xor:
    case OpCode::Eqv:
    case OpCode::Imp:
    case OpCode::CaseEq:
        delta = -1;
        break;
    case OpCode::ForInit:
        delta = -2;
        break;
    case OpCode::MakeArray:
        delta = 1 - c;
        break;
    case OpCode::ElementArg:
        delta = -c;
        break;
    case OpCode::ReDim:
        delta = -(c + 1);
        break;
    case OpCode::CmpJumpFalse:
    case OpCode::ConcatConst:
    case OpCode::WriteBack:
    case OpCode::ArithConst:
    case OpCode::ForNext:
    case OpCode::Neg:
    case OpCode::Not:
    case OpCode::Jump:
    case OpCode::ForIncr:
    case OpCode::OnErrorResumeNext:
    case OpCode::OnErrorGoto0:
    case OpCode::Return:
        break;
    }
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
    m_depth = 0;
    uint32_t pc = static_cast<uint32_t>(m_proc->code.size());
    m_lastMark = pc;
    int absolute = line + m_unit.startLine;
    auto& st = m_proc->statements;
    if (!st.empty() && st.back().first == pc)
        st.back().second = absolute;
    else
        st.emplace_back(pc, absolute);
}

int Compiler::Constant(const Variant& v)
{
    m_proc->constants.push_back(v);
    return static_cast<int>(m_proc->constants.size() - 1);
}

// ---------------------------------------------------------------- names

int Compiler::NameRefFor(const std::string& name)
{
    std::string key = Lower(name);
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
    if (it != m_locals.end())
        return Binding{Binding::Local, it->second, {}};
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
        Emit(OpCode::CallBuiltin, b.index, kCallValue, 0);
        break;
    case Binding::Member:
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
        Fail(kErrIllegalAssignment, 0);
    case Binding::Member:
        break;
    }
}

// ---------------------------------------------------------------- statements

void Compiler::Statements(StmtList& list)
{
    for (auto& s : list)
        Statement(*s);
}

void Compiler::Statement(Stmt& s)
{
    MarkStatement(s.line);
    switch (s.kind) {
    case StmtKind::Assign:
        Assign(*s.target, *s.value, kStoreLet, s.line);
        break;
    case StmtKind::Set:
        Assign(*s.target, *s.value, kStoreSet, s.line);
        break;
    case StmtKind::Call:
        CallExpression(*s.target, true);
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
        Binding b = Resolve(s.decls[0].name, s.line);
        if (b.kind == Binding::Member || b.kind == Binding::Builtin || b.kind == Binding::Constant)
            Fail(kErrTypeMismatch, s.line);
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
}

void Compiler::Assign(Expr& target, Expr& value, StoreMode mode, int line)
{
    switch (target.kind) {
    case ExprKind::Name: {
        Binding b = Resolve(target.name, line);
        if (b.kind == Binding::Member) {
            Emit(OpCode::PushMe);
            Expression(value);
            Emit(OpCode::MemberPut, m_vm.AddMember(target.name), mode, 0);
            return;
        }
        if (b.kind == Binding::Global && m_vm.Global(b.index).isConst)
            Fail(kErrIllegalAssignment, line);
        // x = x & y appends to x's own string when nothing in y can see or change x meanwhile.
        if (mode == kStoreLet && value.kind == ExprKind::Binary && value.op == Op::Concat &&
            value.left->kind == ExprKind::Name && Lower(value.left->name) == Lower(target.name) &&
            (b.kind == Binding::Local || b.kind == Binding::Field ||
             (b.kind == Binding::Global && !m_vm.Global(b.index).proc && !m_vm.Global(b.index).cls)) &&
            (b.kind != Binding::Local || b.index != m_proc->resultSlot) && Pure(*value.right)) {
            Expression(*value.right);
            Emit(OpCode::AppendVar, b.index,
                 b.kind == Binding::Local ? kAppendLocal : b.kind == Binding::Global ? kAppendGlobal : kAppendField);
            return;
        }
        Expression(value);
        StoreTo(b, mode);
        return;
    }
    case ExprKind::Member:
        Expression(*target.left);
        Expression(value);
        Emit(OpCode::MemberPut, m_vm.AddMember(target.name), mode, 0);
        return;
    case ExprKind::WithMember:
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
            Arguments(target.args, false);
            Expression(value);
            Emit(OpCode::MemberPut, m_vm.AddMember(callee.name), mode, argc);
            return;
        }
        if (callee.kind == ExprKind::Name) {
            Binding b = Resolve(callee.name, line);
            if (b.kind == Binding::Member) {
                Emit(OpCode::PushMe);
                Arguments(target.args, false);
                Expression(value);
                Emit(OpCode::MemberPut, m_vm.AddMember(callee.name), mode, argc);
                return;
            }
            if (b.kind == Binding::Constant || b.kind == Binding::Builtin)
                Fail(kErrIllegalAssignment, line);
            PushRef(b);
            Arguments(target.args, false);
            Expression(value);
            Emit(OpCode::StoreIndexed, 0, mode, argc);
            return;
        }
        if (callee.kind == ExprKind::Me) {
            Emit(OpCode::PushMe);
            Arguments(target.args, false);
            Expression(value);
            Emit(OpCode::MemberPut, -1, mode, argc);
            return;
        }
        // a(1)(2) = x: the inner value is an object whose default member takes the assignment.
        Expression(callee);
        Arguments(target.args, false);
        Expression(value);
        Emit(OpCode::MemberPut, -1, mode, argc);
        return;
    }
    case ExprKind::Me:
        Fail(kErrInvalidMe, line);
    default:
        Fail(kErrIllegalAssignment, line);
    }
}

void Compiler::DimStatement(Stmt& s)
{
    for (auto& d : s.decls) {
        Binding b;
        if (m_globalCode) {
            b = Binding{Binding::Global, m_vm.FindGlobal(d.name), {}};
        } else {
            auto it = m_locals.find(Lower(d.name));
            if (it != m_locals.end() && it->second != m_proc->resultSlot)
                Fail(kErrNameRedefined, d.line);
            b = Binding{Binding::Local, AddLocal(d.name), {}};
        }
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
        for (auto& a : e.args)
            if (a && !Pure(*a))
                return false;
        return true;
    }
    default:
        return false;
    }
}

void Compiler::ConstStatement(Stmt& s)
{
    for (auto& d : s.decls) {
        Variant v;
        bool known = ConstantValue(*d.dims[0], v);
        if (m_globalCode) {
            int g = m_vm.FindGlobal(d.name);
            if (known) {
                m_vm.Global(g).value = v;
                m_vm.Global(g).isConst = true;
                continue;
            }
            Expression(*d.dims[0]);
            Emit(OpCode::StoreGlobal, g, kStoreConst);
        } else {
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
        if (b.kind == Binding::Dynamic && !m_globalCode) {
            // ReDim declares the array in a procedure when no other variable has the name.
            b = Binding{Binding::Local, AddLocal(d.name), {}};
        }
        if (b.kind == Binding::Member || b.kind == Binding::Builtin || b.kind == Binding::Constant)
            Fail(kErrIllegalAssignment, d.line);
        PushRef(b);
        for (auto& e : d.dims)
            Expression(*e);
        Emit(OpCode::ReDim, 0, s.preserve ? 1 : 0, static_cast<uint16_t>(d.dims.size()));
    }
}

void Compiler::IfStatement(Stmt& s)
{
    Expression(*s.value);
    size_t jumpElse = Emit(OpCode::JumpIfFalse);
    Statements(s.body);
    if (s.elseBody.empty()) {
        Patch(jumpElse, Here());
        return;
    }
    size_t jumpEnd = Emit(OpCode::Jump);
    Patch(jumpElse, Here());
    Statements(s.elseBody);
    Patch(jumpEnd, Here());
}

void Compiler::SelectStatement(Stmt& s)
{
    int subject = HiddenLocal();
    Expression(*s.target);
    Emit(OpCode::StoreLocal, subject, kStoreRaw);
    std::vector<std::vector<size_t>> toBody(s.cases.size());
    size_t elseCase = s.cases.size();
    for (size_t i = 0; i < s.cases.size(); ++i) {
        if (s.cases[i].values.empty()) {
            elseCase = i;
            continue;
        }
        for (auto& v : s.cases[i].values) {
            Emit(OpCode::LoadLocal, subject);
            Expression(*v);
            Emit(OpCode::CaseEq);
            toBody[i].push_back(Emit(OpCode::JumpIfTrue));
        }
    }
    size_t noMatch = Emit(OpCode::Jump);
    std::vector<size_t> ends;
    for (size_t i = 0; i < s.cases.size(); ++i) {
        size_t start = Here();
        for (size_t j : toBody[i])
            Patch(j, start);
        if (i == elseCase)
            Patch(noMatch, start);
        Statements(s.cases[i].body);
        ends.push_back(Emit(OpCode::Jump));
    }
    if (elseCase == s.cases.size())
        Patch(noMatch, Here());
    for (size_t j : ends)
        Patch(j, Here());
}

void Compiler::ForStatement(Stmt& s)
{
    Binding counter = Resolve(s.name, s.line);
    if (counter.kind == Binding::Constant || counter.kind == Binding::Builtin || counter.kind == Binding::Member)
        Fail(kErrInvalidForVariable, s.line);
    int hidden = HiddenLocal();
    HiddenLocal();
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
    size_t test = Emit(OpCode::ForTest, hidden);
    m_loops.push_back(Loop{ExitKind::For, {}});
    size_t bodyStart = Here();
    Statements(s.body);
    MarkStatement(s.line);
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
    Patch(test, Here());
    for (size_t j : m_loops.back().exits)
        Patch(j, Here());
    m_loops.pop_back();
}

void Compiler::ForEachStatement(Stmt& s)
{
    Binding var = Resolve(s.name, s.line);
    if (var.kind == Binding::Constant || var.kind == Binding::Builtin || var.kind == Binding::Member)
        Fail(kErrInvalidForVariable, s.line);
    int iter = HiddenLocal();
    Expression(*s.value);
    Emit(OpCode::ForEachInit, iter);
    size_t top = Here();
    MarkStatement(s.line);
    size_t next = Emit(OpCode::ForEachNext, iter);
    StoreTo(var, kStoreRaw);
    m_loops.push_back(Loop{ExitKind::For, {}});
    Statements(s.body);
    size_t back = Emit(OpCode::Jump);
    Patch(back, top);
    Patch(next, Here());
    for (size_t j : m_loops.back().exits)
        Patch(j, Here());
    m_loops.pop_back();
    MarkStatement(s.line);
    Emit(OpCode::PushEmpty);
    Emit(OpCode::StoreLocal, iter, kStoreRaw);
}

void Compiler::DoStatement(Stmt& s)
{
    bool isWhileWend = s.name == "while";
    size_t top = Here();
    size_t preExit = SIZE_MAX;
    if (s.loopTest == LoopTest::PreWhile || s.loopTest == LoopTest::PreUntil) {
        MarkStatement(s.line);
        Expression(*s.value);
        preExit = Emit(s.loopTest == LoopTest::PreWhile ? OpCode::JumpIfFalse : OpCode::JumpIfTrue);
    }
    m_loops.push_back(Loop{isWhileWend ? ExitKind::Sub : ExitKind::Do, {}});
    Statements(s.body);
    if (s.loopTest == LoopTest::PostWhile || s.loopTest == LoopTest::PostUntil) {
        MarkStatement(s.limit->line);
        Expression(*s.limit);
        size_t j = Emit(s.loopTest == LoopTest::PostWhile ? OpCode::JumpIfTrue : OpCode::JumpIfFalse);
        Patch(j, top);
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
    int slot = HiddenLocal();
    Expression(*s.target);
    Emit(OpCode::StoreLocal, slot, kStoreRaw);
    m_withSlots.push_back(slot);
    Statements(s.body);
    m_withSlots.pop_back();
    MarkStatement(s.line);
    Emit(OpCode::PushEmpty);
    Emit(OpCode::StoreLocal, slot, kStoreRaw);
}

void Compiler::ExitStatement(Stmt& s)
{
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
        ProcKind k = m_proc->kind;
        bool ok = !m_globalCode &&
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

// ---------------------------------------------------------------- expressions

void Compiler::Argument(Expr* a, bool byRefAllowed, WriteBacks* writeBacks)
{
    if (!a) {
        Emit(OpCode::PushConst, Constant(Variant::Missing()));
        return;
    }
    if (byRefAllowed && writeBacks && a->kind == ExprKind::Call && a->left->kind == ExprKind::Name && !a->args.empty() &&
        std::all_of(a->args.begin(), a->args.end(), [](const ExprPtr& x) { return x != nullptr; })) {
        Binding b = Resolve(a->left->name, a->line);
        bool variable = b.kind == Binding::Local || b.kind == Binding::Field ||
                        (b.kind == Binding::Global && !m_vm.Global(b.index).proc && !m_vm.Global(b.index).cls);
        if (variable && !(b.kind == Binding::Local && b.index == m_proc->resultSlot)) {
            uint16_t count = static_cast<uint16_t>(a->args.size());
            int hidden = HiddenLocal();
            for (uint16_t i = 0; i < count + 1; ++i)
                HiddenLocal();
            PushRef(b);
            for (auto& x : a->args)
                Expression(*x);
            Emit(OpCode::ElementArg, hidden, 0, count);
            writeBacks->emplace_back(hidden, count);
            return;
        }
    }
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

Compiler::WriteBacks Compiler::Arguments(std::vector<ExprPtr>& args, bool byRefAllowed)
{
    WriteBacks writeBacks;
    for (auto& a : args)
        Argument(a.get(), byRefAllowed, &writeBacks);
    return writeBacks;
}

void Compiler::EmitWriteBacks(const WriteBacks& writeBacks)
{
    for (const auto& [hidden, count] : writeBacks)
        Emit(OpCode::WriteBack, hidden, 0, count);
}

void Compiler::CallExpression(Expr& e, bool statement)
{
    uint8_t flags = statement ? kCallStatement : kCallValue;
    Expr* callee = &e;
    std::vector<ExprPtr> none;
    std::vector<ExprPtr>* args = &none;
    if (e.kind == ExprKind::Call) {
        callee = e.left.get();
        args = &e.args;
    }
    uint16_t argc = static_cast<uint16_t>(args->size());
    switch (callee->kind) {
    case ExprKind::Name: {
        Binding b = Resolve(callee->name, callee->line);
        // Inside a function its own name stands for the result; with an argument list it is a
        // recursive call.
        if (b.kind == Binding::Local && b.index == m_proc->resultSlot && e.kind == ExprKind::Call) {
            int g = m_vm.FindGlobal(callee->name);
            if (m_class) {
                Emit(OpCode::PushMe);
                WriteBacks wb = Arguments(*args, true);
                Emit(OpCode::CallMember, m_vm.AddMember(callee->name), flags, argc);
                EmitWriteBacks(wb);
                return;
            }
            if (g >= 0)
                b = Binding{Binding::Global, g, {}};
        }
        switch (b.kind) {
        case Binding::Local:
            Arguments(*args, false);
            Emit(OpCode::CallLocal, b.index, flags, argc);
            return;
        case Binding::Field:
            Arguments(*args, false);
            Emit(OpCode::CallField, b.index, flags, argc);
            return;
        case Binding::Global: {
            WriteBacks wb = Arguments(*args, true);
            Emit(OpCode::CallGlobal, b.index, flags, argc);
            EmitWriteBacks(wb);
            return;
        }
        case Binding::Constant:
            if (argc)
                Fail(kErrTypeMismatch, e.line);
            Emit(OpCode::PushConst, Constant(b.constant));
            return;
        case Binding::Builtin: {
            const Builtin& bi = BuiltinAt(b.index);
            if (argc < bi.minArgs || argc > bi.maxArgs)
                Fail(kErrWrongArgs, e.line);
            Arguments(*args, false);
            Emit(OpCode::CallBuiltin, b.index, flags, argc);
            return;
        }
        case Binding::Member: {
            Emit(OpCode::PushMe);
            WriteBacks wb = Arguments(*args, true);
            Emit(OpCode::CallMember, m_vm.AddMember(callee->name), flags, argc);
            EmitWriteBacks(wb);
            return;
        }
        case Binding::Dynamic: {
            WriteBacks wb = Arguments(*args, true);
            Emit(OpCode::CallName, b.index, flags, argc);
            EmitWriteBacks(wb);
            return;
        }
        }
        return;
    }
    case ExprKind::Member: {
        Expression(*callee->left);
        WriteBacks wb = Arguments(*args, true);
        Emit(OpCode::CallMember, m_vm.AddMember(callee->name), flags, argc);
        EmitWriteBacks(wb);
        return;
    }
    case ExprKind::WithMember: {
        if (m_withSlots.empty())
            Fail(kErrInvalidReference, e.line);
        Emit(OpCode::LoadLocal, m_withSlots.back());
        WriteBacks wb = Arguments(*args, true);
        Emit(OpCode::CallMember, m_vm.AddMember(callee->name), flags, argc);
        EmitWriteBacks(wb);
        return;
    }
    default:
        if (&e == callee) {
            // A plain value used as a statement ("(x)" or a literal) is not a call.
            if (statement)
                Fail(kErrExpectedStatement, e.line);
            Expression(e);
            return;
        }
        Expression(*callee);
        WriteBacks wb = Arguments(*args, true);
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
        if (!m_class)
            Fail(kErrInvalidMe, e.line);
        Emit(OpCode::PushMe);
        return;
    case ExprKind::Paren:
        Expression(*e.left);
        return;
    case ExprKind::New: {
        int g = m_vm.FindGlobal(e.name);
        if (g >= 0 && m_vm.Global(g).cls) {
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
        CallExpression(e, false);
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
        if (e.op == Op::Concat && e.left->kind == ExprKind::Literal && e.left->value.vt == automation::VT_BSTR) {
            Expression(*e.right);
            Emit(OpCode::ConcatConst, Constant(e.left->value));
            return;
        }
        Expression(*e.left);
        Expression(*e.right);
        // A literal number or string fixes how a comparison treats a string or number on the other
        // side ("10" = 10 is True when the 10 is written in the code).
        uint8_t literal = 0;
        if (e.left->kind == ExprKind::Literal || (e.left->kind == ExprKind::Unary && e.left->left->kind == ExprKind::Literal))
            literal |= 1;
        if (e.right->kind == ExprKind::Literal || (e.right->kind == ExprKind::Unary && e.right->left->kind == ExprKind::Literal))
            literal |= 2;
        static const OpCode kOps[] = {OpCode::Add, OpCode::Sub, OpCode::Mul, OpCode::Div,    OpCode::IntDiv,
                                      OpCode::Mod, OpCode::Pow, OpCode::Concat, OpCode::Eq, OpCode::Ne,
                                      OpCode::Lt,  OpCode::Le,  OpCode::Gt,  OpCode::Ge,     OpCode::Is,
                                      OpCode::And, OpCode::Or,  OpCode::Xor, OpCode::Eqv,    OpCode::Imp};
        Emit(kOps[static_cast<int>(e.op)], 0, literal);
        return;
    }
    }
}

} // namespace vbs
