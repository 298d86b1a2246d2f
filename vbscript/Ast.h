#pragma once

#include "automation/Variant.h"

#include <memory>
#include <string>
#include <vector>

namespace vbs {

enum class ExprKind : uint8_t
{
    Literal,    // value
    Name,       // name
    Member,     // left.name
    WithMember, // .name inside With
    Call,       // left(args): call, array index or default member
    Unary,      // op left
    Binary,     // left op right
    New,        // New name
    Me,
    Nothing,
    Paren, // (left): forces a value, so a variable passed this way goes by value
};

enum class Op : uint8_t
{
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Is,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
    Not,
    Neg,
    Plus,
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr
{
    ExprKind kind;
    Op op = Op::Add;
    int line = 0;
    int column = 0;
    std::string name;
    automation::Variant value;
    ExprPtr left;
    ExprPtr right;
    std::vector<ExprPtr> args; // a null entry is an argument left out: f(1, , 3)
};

enum class StmtKind : uint8_t
{
    Assign, // target = value
    Set,    // Set target = value
    Call,   // expression used as a statement
    Dim,    // declarations (also Public/Private at script level)
    ReDim,
    Const,
    Erase,
    If,
    Select,
    For,
    ForEach,
    Do,
    With,
    Exit,
    OnErrorResumeNext,
    OnErrorGoto0,
    Nop,
};

enum class ExitKind : uint8_t
{
    Do,
    For,
    Sub,
    Function,
    Property
};
enum class LoopTest : uint8_t
{
    None,
    PreWhile,
    PreUntil,
    PostWhile,
    PostUntil
};

struct Stmt;
using StmtList = std::vector<std::unique_ptr<Stmt>>;

struct VarDecl
{
    std::string name;
    bool isArray = false;
    std::vector<ExprPtr> dims; // ReDim bounds, or constant bounds of Dim a(3)
    int line = 0;
};

struct CaseClause
{
    std::vector<ExprPtr> values; // empty: Case Else
    StmtList body;
    int line = 0;
};

struct Stmt
{
    StmtKind kind;
    int line = 0;
    int column = 0;
    ExprPtr target; // Assign/Set/Call target, For counter, With object, Select subject
    ExprPtr value;  // Assign value, If/Do condition, For start, ForEach collection
    ExprPtr limit;  // For end
    ExprPtr step;   // For step
    std::vector<VarDecl> decls;
    bool preserve = false;
    bool isPublic = true;
    StmtList body;
    StmtList elseBody; // If: Else part (an ElseIf is an If inside it)
    std::vector<CaseClause> cases;
    ExitKind exitKind = ExitKind::Sub;
    LoopTest loopTest = LoopTest::None;
    std::string name; // For Each variable
    bool explicitCall = false;
};

enum class ProcKind : uint8_t
{
    Sub,
    Function,
    PropertyGet,
    PropertyLet,
    PropertySet
};

struct ParamDecl
{
    std::string name;
    bool byRef = true;
};

struct ProcDecl
{
    ProcKind kind = ProcKind::Sub;
    std::string name;
    std::vector<ParamDecl> params;
    StmtList body;
    bool isPublic = true;
    bool isDefault = false;
    int line = 0;
};

struct FieldDecl
{
    std::string name;
    bool isPublic = true;
    bool isArray = false;
    std::vector<ExprPtr> dims;
};

struct ClassDecl
{
    std::string name;
    std::vector<FieldDecl> fields;
    std::vector<std::unique_ptr<ProcDecl>> procs;
    int line = 0;
};

struct Program
{
    StmtList statements;
    std::vector<std::unique_ptr<ProcDecl>> procs;
    std::vector<std::unique_ptr<ClassDecl>> classes;
    bool optionExplicit = false;
};

} // namespace vbs
