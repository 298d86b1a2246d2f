#pragma once

#include "Ast.h"
#include "automation/Variant.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vbs {

enum class OpCode : uint8_t {
    PushConst,   // a: constant index
    PushInt,     // a: value (Integer when it fits, else Long)
    PushEmpty,
    PushNull,
    PushNothing,
    PushMe,
    Pop,
    Dup,

    LoadLocal,   // a: slot
    StoreLocal,  // a: slot, b: StoreMode
    RefLocal,
    LoadGlobal,  // a: global slot
    StoreGlobal,
    RefGlobal,
    LoadField,   // a: field of Me
    StoreField,
    RefField,
    LoadName,    // a: name reference (resolved at run time)
    StoreName,
    RefName,

    CallLocal,   // a: slot, c: argument count, b: CallFlags
    CallGlobal,
    CallField,
    CallName,
    CallValue,   // the callee value lies below the arguments
    CallMember,  // a: member reference; the object lies below the arguments
    CallBuiltin, // a: built-in index
    MemberPut,   // a: member reference, c: argument count, b: StoreMode; stack: object, args, value
    StoreIndexed, // c: argument count, b: StoreMode; stack: reference, args, value
    New,         // a: name reference of the class

    Neg,
    Not,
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
    CaseEq,

    Jump,        // a: target
    JumpIfFalse,
    JumpIfTrue,

    ForInit,     // a: first of two hidden slots (limit, step); stack: start, limit, step -> start
    ForTest,     // a: hidden slots, b: unused, c: unused; jump to target in 'a2' (see Instr::target)
    ForIncr,
    ForEachInit, // a: hidden slot of the iterator
    ForEachNext, // a: hidden slot; target: exit

    MakeArray,   // c: dimension count; stack: upper bounds -> fixed array
    ReDim,       // c: dimension count, b: preserve; stack: reference, upper bounds
    Erase,       // stack: reference

    OnErrorResumeNext,
    OnErrorGoto0,
    Return,
    AppendVar,   // a: slot, b: AppendTarget; stack: value. x = x & value, growing x in place
    CmpJumpFalse, // c: comparison (Eq..Ge order), b: literal flags; jumps to target unless true
    ArithConst,  // c: operation (Add, Sub, Mul, Mod, IntDiv), a: right operand, b: 1 when it is a Long
    CmpConstJumpFalse, // as CmpJumpFalse with the right operand in a (Long when bit 2 of b is set)
    ConcatConst, // a: constant text; the value on the stack becomes text & value
    ElementArg,  // a: hidden slots, c: index count; stack: variable reference, indices -> reference to
                 // a copy of the array element (written back after the call)
    WriteBack,   // a: hidden slots, c: index count; stores the copy back into the element
    ForNext,     // a: counter slot, b: AppendTarget kind of the counter, c: hidden slots; adds the
                 // step and jumps back to target while the counter is within the limit
    ConcatConstStoreLocal,  // ConcatConst then StoreLocal (Let): a: slot, target: constant text
    ConcatConstStoreGlobal, // ConcatConst then StoreGlobal (Let): a: global slot, target: constant text
    LoadLocalArithConst,    // LoadLocal then ArithConst: target: slot, a, b, c as ArithConst
    LoadGlobalArithConst,   // LoadGlobal then ArithConst: target: global slot, a, b, c as ArithConst
    ArithLocal,  // LoadLocal then Add, Sub or Mul (in c): a: slot
    ArithGlobal, // LoadGlobal then Add, Sub or Mul (in c): a: global slot
    RaiseError,  // a: error number; raised when run (a call the compiler knows must fail)
};

enum AppendTarget : uint8_t { kAppendLocal = 0, kAppendGlobal = 1, kAppendField = 2 };

enum StoreMode : uint8_t {
    kStoreLet = 0,  // objects give their default value
    kStoreSet = 1,  // requires an object (or Nothing)
    kStoreRaw = 2,  // any value as it is
    kStoreConst = 3 // defines a constant
};

enum CallFlags : uint8_t {
    kCallValue = 0,     // the result is used
    kCallStatement = 1, // a statement: the result is dropped
};

struct Instr
{
    OpCode op;
    uint8_t b = 0;
    uint16_t c = 0;
    int32_t a = 0;
    int32_t target = 0;
};

class ClassInfo;
struct Unit;

struct Procedure
{
    std::string name;
    ProcKind kind = ProcKind::Sub;
    std::vector<uint8_t> byRef;
    uint32_t paramCount = 0;
    uint32_t localCount = 0; // parameters, result, declared and hidden locals
    uint32_t stackSize = 0;  // operand stack depth needed
    int resultSlot = -1;
    std::unordered_map<std::string, int> localIndex; // lower-case local names, for Eval and Execute
    std::vector<Instr> code;
    std::vector<automation::Variant> constants;
    // Start of each statement, in code order: the line for error reports and where
    // On Error Resume Next continues.
    std::vector<std::pair<uint32_t, int>> statements;
    // Where On Error Resume Next goes on after an error in the code [start, end): the statement
    // after the failing one, which for a condition or a loop header is the start of its body.
    struct ResumePoint
    {
        uint32_t start, end, resume;
    };
    std::vector<ResumePoint> resumePoints; // in order of start, not overlapping
    // Local arrays declared with fixed bounds, created on entry: slot and bound expressions are
    // compiled into the prologue instead.
    ClassInfo* owner = nullptr;
    Unit* unit = nullptr;
    bool isPublic = true;
    bool isDefault = false;
    int line = 0;

    int LineAt(uint32_t pc) const;
    // The pc where execution goes on after an error at pc.
    uint32_t ResumeAfterError(uint32_t pc) const;
};

struct FieldInfo
{
    std::string name;
    bool isPublic = true;
};

struct ClassMember
{
    std::string name;
    int field = -1;
    Procedure* method = nullptr; // Sub or Function
    Procedure* get = nullptr;
    Procedure* let = nullptr;
    Procedure* set = nullptr;
    bool isPublic = true;
};

class Engine;

class ClassInfo
{
public:
    std::string name;
    std::vector<FieldInfo> fields;
    std::vector<ClassMember> members;
    std::unordered_map<std::string, int> memberIndex; // lower-case name
    int defaultMember = -1;
    Procedure* initialize = nullptr;
    Procedure* terminate = nullptr;
    Procedure* fieldInit = nullptr; // creates the fixed-size array fields
    Engine* engine = nullptr;

    int Find(std::string_view name) const;
};

// A name the compiler could not bind: looked up when first used (globals defined later, members
// of the named item whose code this is).
struct NameRef
{
    std::string name;
    Unit* unit = nullptr;
    int global = -1;             // once found among the globals
    automation::IDispatch* item = nullptr;
    automation::DISPID dispid = 0;
    bool itemResolved = false;
    bool itemItself = false;     // the name is the item's own name (a visible named item)
    uint32_t checkedVersion = ~0u; // globals version of the last failed global lookup
    int fallbackLocal = -1;      // implicit local of a procedure
};

// A member name used after a dot, with a cache for the last object type seen.
struct MemberRef
{
    std::string name;
    const void* cacheKey = nullptr; // ClassInfo or vtable of the last object
    const void* cacheObject = nullptr;
    int cacheIndex = -1;
    automation::DISPID cacheDispid = 0;
};

// One parsed text: its procedures, classes and the names it uses.
struct Unit
{
    std::string itemName;
    automation::IDispatch* item = nullptr; // the named item whose name space the code runs in
    int startLine = 0;
    bool optionExplicit = false;
    bool dynamicScope = false; // Eval/Execute text: sees the calling procedure's locals
    std::vector<std::unique_ptr<Procedure>> procs;
    std::vector<std::unique_ptr<ClassInfo>> classes;
    Procedure* entry = nullptr; // the script-level statements
};

std::string Lower(std::string_view s);

} // namespace vbs
