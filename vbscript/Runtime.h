#pragma once

#include "Ast.h"
#include "automation/Variant.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vbs {

// The instruction set, declared once: X(name, stack effect, operands). The stack effect is the
// number of values pushed minus those popped, in terms of the instruction's count operand c.
// The list generates the opcode enum, the interpreter's labels, the compiler's stack depths and
// the names; its order matters only where noted (Eq..Ge and And..Imp are ranges).
#define VBS_OPCODES(X)                                                                                       \
    X(PushConst, 1, "a: constant index")                                                                     \
    X(PushInt, 1, "a: value, b: 1 for a Long")                                                               \
    X(PushEmpty, 1, "")                                                                                      \
    X(PushNull, 1, "")                                                                                       \
    X(PushNothing, 1, "")                                                                                    \
    X(PushMe, 1, "")                                                                                         \
    X(Pop, -1, "")                                                                                           \
    X(Dup, 1, "")                                                                                            \
    X(LoadLocal, 1, "a: slot")                                                                               \
    X(StoreLocal, -1, "a: slot, b: StoreMode")                                                               \
    X(RefLocal, 1, "a: slot")                                                                                \
    X(LoadGlobal, 1, "a: global slot")                                                                       \
    X(StoreGlobal, -1, "a: global slot, b: StoreMode")                                                       \
    X(RefGlobal, 1, "a: global slot")                                                                        \
    X(LoadField, 1, "a: field of Me")                                                                        \
    X(StoreField, -1, "a: field of Me, b: StoreMode")                                                        \
    X(RefField, 1, "a: field of Me")                                                                         \
    X(LoadName, 1, "a: name reference, resolved at run time")                                                \
    X(StoreName, -1, "a: name reference, b: StoreMode")                                                      \
    X(RefName, 1, "a: name reference")                                                                       \
    X(CallLocal, 1 - c, "a: slot, c: argument count, b: CallFlags")                                          \
    X(CallGlobal, 1 - c, "a: global slot, c: argument count, b: CallFlags")                                  \
    X(CallField, 1 - c, "a: field, c: argument count, b: CallFlags")                                         \
    X(CallName, 1 - c, "a: name reference, c: argument count, b: CallFlags")                                 \
    X(CallValue, -c, "c: argument count, b: CallFlags; the callee lies below the arguments")                 \
    X(CallMember, -c, "a: member reference, c: argument count; the object lies below the arguments")         \
    X(CallBuiltin, 1 - c, "a: built-in index, c: argument count")                                            \
    X(MemberPut, -(c + 2),                                                                                   \
      "a: member reference, c: argument count, b: StoreMode; stack: object, args, value")                    \
    X(StoreIndexed, -(c + 2), "c: argument count, b: StoreMode; stack: reference, args, value")              \
    X(New, 1, "a: global slot of the class, or name reference when b is 1")                                  \
    X(Neg, 0, "")                                                                                            \
    X(Not, 0, "")                                                                                            \
    X(Add, -1, "")                                                                                           \
    X(Sub, -1, "")                                                                                           \
    X(Mul, -1, "")                                                                                           \
    X(Div, -1, "")                                                                                           \
    X(IntDiv, -1, "")                                                                                        \
    X(Mod, -1, "")                                                                                           \
    X(Pow, -1, "")                                                                                           \
    X(Concat, -1, "")                                                                                        \
    X(Eq, -1, "b: literal flags (1 left, 2 right)")                                                          \
    X(Ne, -1, "b: literal flags")                                                                            \
    X(Lt, -1, "b: literal flags")                                                                            \
    X(Le, -1, "b: literal flags")                                                                            \
    X(Gt, -1, "b: literal flags")                                                                            \
    X(Ge, -1, "b: literal flags")                                                                            \
    X(Is, -1, "")                                                                                            \
    X(And, -1, "")                                                                                           \
    X(Or, -1, "")                                                                                            \
    X(Xor, -1, "")                                                                                           \
    X(Eqv, -1, "")                                                                                           \
    X(Imp, -1, "")                                                                                           \
    X(CaseEq, -1, "")                                                                                        \
    X(Jump, 0, "target")                                                                                     \
    X(JumpIfFalse, -1, "target")                                                                             \
    X(JumpIfTrue, -1, "target")                                                                              \
    X(ForInit, -2, "a: two hidden slots (limit, step); stack: start, limit, step -> start")                  \
    X(ForTest, -1, "a: hidden slots; jumps to target when the counter is past the limit")                    \
    X(ForIncr, 0, "a: hidden slots; adds the step to the counter on the stack")                              \
    X(ForEachInit, -1, "a: hidden slot of the iterator")                                                     \
    X(ForEachNext, 1, "a: hidden slot; at the end jumps to target (a collection) or target + 1 (an array)")  \
    X(MakeArray, 1 - c, "c: dimension count, b: 1 for an empty dynamic array; stack: upper bounds")          \
    X(ReDim, -(c + 1), "c: dimension count, b: Preserve; stack: reference, upper bounds")                    \
    X(Erase, -1, "stack: reference")                                                                         \
    X(OnErrorResumeNext, 0, "")                                                                              \
    X(OnErrorGoto0, 0, "")                                                                                   \
    X(Return, 0, "")                                                                                         \
    X(AppendVar, -1, "a: slot, b: AppendTarget; x = x & value, growing x in place")                          \
    X(CmpJumpFalse, -2, "c: CompareOp, b: literal flags; jumps to target unless the comparison holds")       \
    X(ArithConst, 0, "c: ArithOp, a: right operand, b: 1 when it is a Long")                                 \
    X(CmpConstJumpFalse, -1, "as CmpJumpFalse with the right operand in a (a Long when b has bit 2)")        \
    X(ConcatConst, 0, "a: constant text; the value on the stack becomes text & value")                       \
    X(ElementArg, -c, "a: hidden slots, c: index count; variable reference, indices -> reference to a copy") \
    X(WriteBack, 0, "a: hidden slots, c: index count; stores the copy back into the element")                \
    X(ForNext, 0,                                                                                            \
      "a: counter, b: AppendTarget of the counter, c: hidden slots; steps, tests, jumps to target")          \
    X(ConcatConstStoreLocal, -1, "ConcatConst then StoreLocal (Let): a: slot, target: constant text")        \
    X(ConcatConstStoreGlobal, -1,                                                                            \
      "ConcatConst then StoreGlobal (Let): a: global slot, target: constant text")                           \
    X(LoadLocalArithConst, 1, "LoadLocal then ArithConst: target: slot; a, b, c as ArithConst")              \
    X(LoadGlobalArithConst, 1, "LoadGlobal then ArithConst: target: global slot; a, b, c as ArithConst")     \
    X(ArithLocal, 0, "LoadLocal then an ArithOp (Add, Sub or Mul in c): a: slot")                            \
    X(ArithGlobal, 0, "LoadGlobal then an ArithOp (Add, Sub or Mul in c): a: global slot")                   \
    X(StoreElementLocal, -2, "RefLocal then StoreIndexed (Let, one index): a: slot; stack: index, value")    \
    X(StoreElementGlobal, -2,                                                                                \
      "RefGlobal then StoreIndexed (Let, one index): a: global slot; stack: index, value")                   \
    X(RaiseError, 1, "a: error number, raised when run (a call the compiler knows must fail)")               \
    X(ArithConstStoreLocal, -1, "ArithConst then StoreLocal (Let): target: slot; a, b, c as ArithConst")

enum class OpCode : uint8_t
{
#define VBS_OPCODE_ENUM(name, effect, operands) name,
    VBS_OPCODES(VBS_OPCODE_ENUM)
#undef VBS_OPCODE_ENUM
};

constexpr int kOpCodeCount = 0
#define VBS_OPCODE_COUNT(name, effect, operands) +1
    VBS_OPCODES(VBS_OPCODE_COUNT)
#undef VBS_OPCODE_COUNT
    ;

// The comparisons with their C++ operators, in the order of Eq..Ge.
#define VBS_COMPARISONS(X) X(Eq, ==) X(Ne, !=) X(Lt, <) X(Le, <=) X(Gt, >) X(Ge, >=)

// Instructions with their own code per operation (ArithOp Add, Sub, Mul and Mod in c): the
// compiler gives an instruction that code in place of its opcode's general one, which the fast
// path falls back to. Mod is taken only for a literal other than 0 and -1.
#define VBS_PER_OPERATION(X)                                                                                 \
    X(ArithConst)                                                                                            \
    X(LoadLocalArithConst)                                                                                   \
    X(LoadGlobalArithConst)                                                                                  \
    X(ArithConstStoreLocal)
// ArithLocal and ArithGlobal carry Add, Sub or Mul only.
#define VBS_PER_OPERATION_VARIABLE(X)                                                                        \
    X(ArithLocal)                                                                                            \
    X(ArithGlobal)
// After the code per operation: ForNext's own for a local and for a global counter (b), in the
// order of kAppendLocal and kAppendGlobal; then CmpConstJumpFalse's own per comparison (c), in
// the order of CompareOp. The interpreter's table of code has this many entries:
// clang-format off
constexpr int kHandlerCount = kOpCodeCount
#define VBS_HANDLERS_PER_OPERATION(name) + 4
    VBS_PER_OPERATION(VBS_HANDLERS_PER_OPERATION)
#undef VBS_HANDLERS_PER_OPERATION
#define VBS_HANDLERS_PER_OPERATION_VARIABLE(name) + 3
    VBS_PER_OPERATION_VARIABLE(VBS_HANDLERS_PER_OPERATION_VARIABLE)
#undef VBS_HANDLERS_PER_OPERATION_VARIABLE
    + 2 // ForNext
#define VBS_HANDLERS_PER_COMPARISON(name, op) + 1
    VBS_COMPARISONS(VBS_HANDLERS_PER_COMPARISON)
#undef VBS_HANDLERS_PER_COMPARISON
    ;
// clang-format on

// Values an instruction pushes minus those it pops; c is its count operand.
constexpr int StackEffect(OpCode op, int c)
{
    switch (op) {
#define VBS_OPCODE_EFFECT(name, effect, operands)                                                            \
    case OpCode::name:                                                                                       \
        return (effect);
        VBS_OPCODES(VBS_OPCODE_EFFECT)
#undef VBS_OPCODE_EFFECT
    }
    return 0;
}

// The instruction's name, for listings and diagnostics.
const char* OpCodeName(OpCode op);

// The comparison of CmpJumpFalse and CmpConstJumpFalse (in c).
enum class CompareOp : uint8_t
{
#define VBS_COMPARE_ENUM(name, op) name,
    VBS_COMPARISONS(VBS_COMPARE_ENUM)
#undef VBS_COMPARE_ENUM
};

// Whether a comparison holds for a three-way result (-1, 0, 1; 2 when a side is Null).
constexpr bool CompareHolds(CompareOp op, int c)
{
    switch (op) {
    case CompareOp::Eq:
        return c == 0;
    case CompareOp::Ne:
        return c != 0 && c != 2;
    case CompareOp::Lt:
        return c == -1;
    case CompareOp::Le:
        return c == -1 || c == 0;
    case CompareOp::Gt:
        return c == 1;
    case CompareOp::Ge:
        return c == 1 || c == 0;
    }
    return false;
}

// The operation of ArithConst, ArithLocal and ArithGlobal (in c).
enum class ArithOp : uint8_t
{
    Add,
    Sub,
    Mul,
    Mod,
    IntDiv
};

enum AppendTarget : uint8_t
{
    kAppendLocal = 0,
    kAppendGlobal = 1,
    kAppendField = 2
};

enum StoreMode : uint8_t
{
    kStoreLet = 0,  // objects give their default value
    kStoreSet = 1,  // requires an object (or Nothing)
    kStoreRaw = 2,  // any value as it is
    kStoreConst = 3 // defines a constant
};

enum CallFlags : uint8_t
{
    kCallValue = 0,     // the result is used
    kCallStatement = 1, // a statement: the result is dropped
};

struct Instr
{
    const void* handler = nullptr; // the instruction's code in the interpreter, set by the compiler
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
    bool byValParams = false; // any parameter ByVal
    uint32_t paramCount = 0;
    uint32_t localCount = 0; // parameters, result, declared and hidden locals
    uint32_t stackSize = 0;  // operand stack depth needed
    uint32_t frameSize = 0;  // the values of a call: locals, operand stack and one spare slot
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
    int global = -1; // once found among the globals
    automation::IDispatch* item = nullptr;
    automation::DISPID dispid = 0;
    bool itemResolved = false;
    bool itemItself = false;       // the name is the item's own name (a visible named item)
    uint32_t checkedVersion = ~0u; // globals version of the last failed global lookup
    int fallbackLocal = -1;        // implicit local of a procedure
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
