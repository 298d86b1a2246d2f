#pragma once

#include "Errors.h"
#include "Runtime.h"
#include "automation/Variant.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vbs {

class ClassInstance;
class ErrObject;
class ScriptProgram;
struct EngineLink;

struct GlobalSlot
{
    // The fields every access reads come first, in one cache line.
    automation::Variant value;
    Procedure* proc = nullptr;
    ClassInfo* cls = nullptr;
    bool isConst = false;
    bool variable = true; // none of the three above: the instructions' one test for a plain value
    std::string name;
    // Call after changing proc, cls or isConst.
    void Classify() { variable = !proc && !cls && !isConst; }
};

// The lowest address script work may use on this thread's stack, with a margin above the real
// end; null when the bounds are unknown.
const char* StackLimit();

// What the engine asks its host about.
struct VmHost
{
    // The object of a named item, or null.
    std::function<automation::IDispatch*(const std::string& name)> namedItem;
    // Names of items whose name is visible to scripts, and items whose members are global.
    std::function<bool(const std::string& name)> isVisibleItem;
    std::function<void(std::vector<automation::IDispatch*>&)> globalMemberItems;
};

// The state of the error object (Err) of one engine.
struct ErrState
{
    int32_t number = 0;
    std::string description;
    std::string source;
    std::string helpFile;
    int32_t helpContext = 0;
    void Clear()
    {
        number = 0;
        description.clear();
        source.clear();
        helpFile.clear();
        helpContext = 0;
    }
};

// The interpreter: globals, compiled units, the value stack and the execution of procedures.
class Vm
{
public:
    Vm();
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    VmHost host;

    // ---- compiling ----
    // Parses and compiles a text; throws ScriptError (line and column within the text).
    Unit* Compile(std::string_view text, const std::string& itemName, automation::IDispatch* item,
                  int startLine);
    // Runs a unit's script-level code.
    void RunUnit(Unit* unit);
    // Eval: the value of an expression in the scope of the running code.
    automation::Variant Evaluate(std::string_view text);
    // Execute / ExecuteGlobal.
    enum class ExecuteScope
    {
        Caller,
        Global
    };
    void ExecuteText(std::string_view text, ExecuteScope scope);
    // Compiles a text once for any number of engines (Program.cpp); throws ScriptError as Compile.
    static std::shared_ptr<const ScriptProgram> CompileProgram(std::string_view text,
                                                               const std::string& itemName);
    // Takes a compiled program as the first code of a fresh engine; its unit, ready to run, or
    // null when the engine already holds code.
    Unit* LoadProgram(std::shared_ptr<const ScriptProgram> program);

    int FindGlobal(std::string_view name) const;
    int AddGlobal(std::string_view name);
    GlobalSlot& Global(int index) { return *m_globalPtrs[static_cast<size_t>(index)]; }
    int AddName(NameRef ref);
    int AddMember(std::string name);
    uint32_t GlobalsVersion() const { return m_globalsVersion; }

    // ---- running ----
    void Invoke(Procedure* proc, automation::Variant* args, uint32_t argc, automation::Variant* result,
                ClassInstance* self);
    // Calls a class member by index: get (or method), let or set.
    void InvokeClassMember(ClassInstance* obj, int member, uint16_t flags, automation::Variant* args,
                           uint32_t argc, automation::Variant* result);
    void ThrowIfAborted() const
    {
        if (m_abort.load(std::memory_order_relaxed))
            ThrowAborted();
    }
    [[noreturn]] void ThrowAborted() const;
    void RequestAbort() { m_abort.store(true, std::memory_order_relaxed); }
    void ClearAbort() { m_abort.store(false, std::memory_order_relaxed); }
    bool Aborted() const { return m_abort.load(std::memory_order_relaxed); }
    int Depth() const { return m_depth; }

    ErrState err;
    automation::IDispatch* ErrDispatch();
    // Line (1-based, absolute) of the statement running in the innermost frame.
    int CurrentLine() const;
    // Error context for a script error escaping to the host.
    Unit* CurrentUnit() const;

    // Drops every global and unit (Close).
    void Reset();

    // Value helpers shared with the runtime library.
    automation::Variant CallObject(automation::IDispatch* obj, const std::string& name, uint16_t flags,
                                   automation::Variant* args, uint32_t argc);
    automation::Variant DefaultValue(const automation::Variant& v);

    // The random-number state of Rnd and Randomize.
    uint32_t rndSeed = 0x50000;
    double lastRnd = 0x50000 / 16777216.0; // Rnd(0) before any Rnd: the seed's own value

    struct Frame
    {
        Procedure* proc = nullptr;
        automation::Variant* locals = nullptr;
        automation::Variant* stack = nullptr;
        uint32_t pc = 0;           // where Run starts (or resumes after an error)
        const Instr* at = nullptr; // the instruction running
        ClassInstance* self = nullptr;
        bool resumeNext = false;
        size_t segment = 0;
        size_t used = 0;
        Frame* caller = nullptr;
        // A call made inside the caller's instruction loop: the arguments' place on the caller's
        // stack, where the result goes.
        automation::Variant* callerArgs = nullptr;
        uint32_t Pc() const { return at ? static_cast<uint32_t>(at - proc->code.data()) : pc; }
    };

    std::shared_ptr<EngineLink> Link() const { return m_link; }
    // Stores a value with Let, Set or raw semantics.
    static void Assign(automation::Variant& dst, automation::Variant&& src, uint8_t mode);

private:
    friend class Compiler;
    friend struct Exec;

    std::deque<GlobalSlot> m_globals;
    std::vector<GlobalSlot*> m_globalPtrs; // the same slots, indexed without the deque's division
    std::unordered_map<std::string, int> m_globalIndex;
    uint32_t m_globalsVersion = 0;
    std::deque<NameRef> m_names;
    std::deque<MemberRef> m_members;
    std::vector<std::unique_ptr<Unit>> m_units;
    std::vector<std::shared_ptr<const ScriptProgram>> m_programs; // code shared with other engines

    // Value stack in segments that never move: references into it stay valid.
    std::vector<std::unique_ptr<automation::Variant[]>> m_segments;
    size_t m_segment = 0;
    size_t m_used = 0;
    automation::Variant* m_segmentBase = nullptr; // m_segments[m_segment]
    static constexpr size_t kSegmentSize = 4096;  // values per segment; more segments come as calls nest
    automation::Variant* Allocate(size_t count, size_t& segment, size_t& used)
    {
        if (m_segmentBase && m_used + count <= kSegmentSize) {
            segment = m_segment;
            used = m_used;
            automation::Variant* p = m_segmentBase + m_used;
            m_used += count;
            return p;
        }
        return AllocateSlow(count, segment, used);
    }
    automation::Variant* AllocateSlow(size_t count, size_t& segment, size_t& used);

    Frame* m_top = nullptr; // innermost running frame; each links to its caller
    int m_depth = 0;
    static constexpr int kMaxDepth = 10000;
    // Frames of calls run inside one instruction loop; freed frames wait in a list for reuse.
    std::vector<std::unique_ptr<Frame>> m_callFrames;
    Frame* m_freeFrames = nullptr;
    Frame* NewCallFrame();
    // Ends the innermost call frame; after a return its operand stack is already empty, after an
    // unwind (an error passing through) it may hold values.
    enum class FrameEnd
    {
        Returned,
        Unwound
    };
    void PopCallFrame(Frame* f, FrameEnd how)
    {
        // Walked by pointer: the releases in the loop would make the compiler reload f->locals.
        automation::Variant* p = f->locals;
        automation::Variant* end =
            p + f->proc->localCount + (how == FrameEnd::Returned ? 0 : f->proc->stackSize + 1);
        for (; p < end; ++p) {
            if (automation::Variant::OwnsResource(p->vt))
                p->Clear();
            else
                p->vt = automation::VT_EMPTY; // an empty slot's value is never read
        }
        m_top = f->caller;
        f->caller = m_freeFrames;
        m_freeFrames = f;
        --m_depth;
        if (m_segment != f->segment) {
            m_segment = f->segment;
            m_segmentBase = m_segments[f->segment].get();
        }
        m_used = f->used;
    }
    // A call of a script procedure from the instruction loop, and the return from it (VmRun.cpp).
    // EnterCall checks the call and makes the frame, whose first locals are the arguments;
    // LeaveCall puts the result where the arguments were and gives the caller's frame.
    Frame* EnterCall(Procedure* callee, automation::Variant* args, uint32_t argc);
    Frame* LeaveCall(Frame* done);
    const char* m_stackLimit = nullptr;
    std::atomic<bool> m_abort{false};
    automation::IDispatch* m_errObject = nullptr;

    std::shared_ptr<EngineLink> m_link;

    void Execute(Frame& f);
    // Runs f and the calls it makes; with handlers, only gives the address of each instruction's
    // code in the loop, by opcode.
    void Run(Frame& f, const void* const** handlers = nullptr);
    const void* const* InstructionHandlers();

    // VmCalls.cpp
    void CallGlobal(int index, automation::Variant* args, uint32_t argc, automation::Variant& out,
                    uint8_t flags);
    void CallOnValue(const automation::Variant& callee, automation::Variant* args, uint32_t argc,
                     automation::Variant& out, uint8_t flags);
    void CallMemberOf(const automation::Variant& obj, MemberRef* ref, automation::Variant* args,
                      uint32_t argc, automation::Variant& out, uint8_t flags, Frame* f);
    void PutMemberOf(const automation::Variant& obj, MemberRef* ref, automation::Variant* args, uint32_t argc,
                     automation::Variant& value, uint8_t mode, Frame* f);
    void StoreIndexedValue(automation::Variant& target, automation::Variant* args, uint32_t argc,
                           automation::Variant& value, uint8_t mode);
    // Writing an element of an array another variable shares copies the array first.
    enum class ElementUse
    {
        Read,
        Write
    };
    automation::Variant* ArrayElement(automation::Variant& arrayVar, automation::Variant* args, uint32_t argc,
                                      ElementUse use);
    void InvokeDispatch(automation::IDispatch* d, automation::DISPID id, uint16_t flags,
                        automation::Variant* args, uint32_t argc, automation::Variant* value,
                        automation::Variant* out, const std::string& name);
    automation::DISPID DispatchId(automation::IDispatch* d, MemberRef& ref);

    enum class NameKind
    {
        Global,
        Item,
        VisibleItem,
        Local,
        OuterLocal,
        Missing
    };
    NameKind ResolveName(NameRef& ref, Frame& f, int& global, automation::IDispatch*& item,
                         automation::DISPID& dispid, automation::Variant*& outer);
    automation::Variant* CallerLocal(const std::string& name);
    void LoadNameValue(NameRef& ref, Frame& f, automation::Variant& out);
    void StoreNameValue(NameRef& ref, Frame& f, automation::Variant& value, uint8_t mode);
    void RefNameValue(NameRef& ref, Frame& f, automation::Variant& out);
    void CallNameValue(NameRef& ref, Frame& f, automation::Variant* args, uint32_t argc,
                       automation::Variant& out, uint8_t flags);
    void NewObject(int a, bool dynamic, automation::Variant& out);
    void ForEachStart(automation::Variant& collection, automation::Variant& iterator);
    bool ForEachStep(automation::Variant& iterator, automation::Variant& out);
    void MakeArrayValue(automation::Variant* bounds, uint32_t dims, bool dynamicEmpty,
                        automation::Variant& out);
    void ReDimValue(automation::Variant& target, automation::Variant* bounds, uint32_t dims, bool preserve);
    void EraseValue(automation::Variant& target);
};

} // namespace vbs
