#pragma once

#include "Ast.h"
#include "Runtime.h"

#include <unordered_map>

namespace vbs {

class Vm;

// Turns a parsed program into procedures of instructions, binding every name it can to a local,
// field, global or built-in slot; the rest become names resolved at run time.
class Compiler
{
public:
    Compiler(Vm& vm, Unit& unit) : m_vm(vm), m_unit(unit) {}

    void CompileProgram(Program& program);
    // A procedure that evaluates one expression (Eval), in global scope.
    Procedure* CompileExpression(Expr& e);

private:
    Vm& m_vm;
    Unit& m_unit;
    Procedure* m_proc = nullptr;
    ClassInfo* m_class = nullptr;
    bool m_globalCode = true;
    std::unordered_map<std::string, int> m_locals;
    std::unordered_map<std::string, int> m_nameRefs;
    std::unordered_map<std::string, bool> m_hoisted; // Dim names of the procedure: declared yet?
    std::vector<Procedure*> m_globalProcs;           // one per Sub/Function of the text, in order
    int m_depth = 0;
    size_t m_lastMark = 0; // start of the current statement: no instruction fusion across it

    struct Loop
    {
        ExitKind kind;
        std::vector<size_t> exits;
    };
    std::vector<Loop> m_loops;
    std::vector<int> m_withSlots;

    struct Binding
    {
        enum Kind
        {
            Local,
            Field,
            Global,
            Builtin,
            Constant,
            Member,
            Dynamic
        } kind;
        int index = 0;
        automation::Variant constant;
    };

    // declarations
    void DeclareGlobals(Program& program);
    void HoistDims(StmtList& list);
    void HoistLocals(StmtList& list);
    ClassInfo* DeclareClass(ClassDecl& decl);
    Procedure* NewProcedure(ProcDecl& decl, ClassInfo* owner);
    void CompileProcedure(Procedure* proc, ProcDecl& decl, ClassInfo* owner);
    void CompileFieldInit(ClassInfo* cls, ClassDecl& decl);
    // The script's own statements (global code) or a Sub, Function or Property of it.
    enum class CodeKind
    {
        Global,
        Procedure,
    };
    void BeginProcedure(Procedure* proc, ClassInfo* owner, CodeKind kind);
    void EndProcedure();
    int AddLocal(const std::string& name);
    int HiddenLocal();

    // emission
    size_t Emit(OpCode op, int32_t a = 0, uint8_t b = 0, uint16_t c = 0);
    void Patch(size_t at, size_t target) { m_proc->code[at].target = static_cast<int32_t>(target); }
    size_t Here() const { return m_proc->code.size(); }
    void MarkStatement(int line);
    // Code from start to here resumes at resume after an error; returns the entry's index.
    size_t ResumeRegion(size_t start, size_t resume);
    size_t ResumeRegion(size_t start) { return ResumeRegion(start, Here()); }
    int Constant(const automation::Variant& v);

    Binding Resolve(const std::string& name, int line);
    int NameRefFor(const std::string& name);

    // statements
    void Statements(StmtList& list);
    void Statement(Stmt& s);
    void Assign(Expr& target, Expr& value, StoreMode mode, int line);
    void StoreTo(const Binding& b, StoreMode mode);
    void PushRef(const Binding& b);
    void DimStatement(Stmt& s);
    void ConstStatement(Stmt& s);
    void ReDimStatement(Stmt& s);
    void IfStatement(Stmt& s);
    void SelectStatement(Stmt& s);
    void ForStatement(Stmt& s);
    void ForEachStatement(Stmt& s);
    void DoStatement(Stmt& s);
    void WithStatement(Stmt& s);
    void ExitStatement(Stmt& s);

    // expressions
    void Expression(Expr& e);
    // A call standing as a statement discards its value; one in an expression keeps it.
    enum class CallUse
    {
        Statement,
        Value,
    };
    void CallExpression(Expr& e, CallUse use);
    // Array elements passed where a reference is allowed travel as a copy written back after the
    // call: the hidden slots and index count of each, for the WriteBack instructions.
    using WriteBacks = std::vector<std::pair<int, uint16_t>>;
    enum class Passing
    {
        ByRefAllowed,
        ByValOnly,
    };
    WriteBacks Arguments(std::vector<ExprPtr>& args, Passing passing);
    void Argument(Expr* a, Passing passing, WriteBacks* writeBacks = nullptr);
    void EmitWriteBacks(const WriteBacks& writeBacks);
    void LoadName(const std::string& name, int line);
    bool ConstantValue(Expr& e, automation::Variant& out);
    bool Pure(Expr& e);
    [[noreturn]] void Fail(int number, int line);
};

} // namespace vbs
