// The interpreter loop. One engine runs on one thread at a time; Close and interruption from
// other threads only set the abort flag, which the loop checks at jumps and calls.
#include "Vm.h"

#include "Builtins.h"
#include "Compiler.h"
#include "Objects.h"
#include "Operators.h"
#include "Parser.h"

#include <algorithm>
#include <pthread.h>

namespace vbs {

using namespace automation;

// The lowest address a script call may use on this thread's stack: deep recursion ends with
// "Out of stack space" well before the thread's real limit, whatever stack size the host gave it.
const char* StackLimit()
{
    // Computed once per thread from the thread's stack base and size. The margin is an eighth of
    // the stack, at least 96 KiB, but never more than half of it. Example: an 8 MiB stack gives a
    // 1 MiB margin, so the limit is low + 1 MiB. A 128 KiB stack gives max(16, 96) = 96 KiB,
    // capped at half (64 KiB), so the limit is low + 64 KiB.
    thread_local const char* limit = [] {
        pthread_attr_t attr;
        void* low = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &low, &size);
            pthread_attr_destroy(&attr);
        }
        // When the bounds can't be read, null turns off the address test in Invoke, and only
        // kMaxDepth limits recursion.
        if (!low || size == 0)
            return static_cast<const char*>(nullptr);
        size_t margin = std::max<size_t>(size / 8, 96 * 1024);
        return static_cast<const char*>(low) + std::min(margin, size / 2);
    }();
    return limit;
}

// Lowercases ASCII letters only; every other byte, including UTF-8 sequences, is kept as is. This
// is the key form for memberIndex, m_globalIndex and localIndex, so name lookups ignore case only
// for A–Z.
std::string Lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Returns -1 when the class has no member of that name.
int ClassInfo::Find(std::string_view name) const
{
    auto it = memberIndex.find(Lower(name));
    return it == memberIndex.end() ? -1 : it->second;
}

int Procedure::LineAt(uint32_t pc) const
{
    auto it = std::upper_bound(statements.begin(), statements.end(), pc,
                               [](uint32_t p, const std::pair<uint32_t, int>& s) { return p < s.first; });
    if (it == statements.begin())
        return line;
    return std::prev(it)->second;
}

// A resume point covers the pc range [start, end). If pc falls inside one, execution continues at
// that point's resume address.
uint32_t Procedure::ResumeAfterError(uint32_t pc) const
{
    auto it = std::upper_bound(resumePoints.begin(), resumePoints.end(), pc,
                               [](uint32_t p, const ResumePoint& r) { return p < r.start; });
    if (it != resumePoints.begin() && pc < std::prev(it)->end)
        return std::prev(it)->resume;
    // Code outside every statement (a procedure's prologue): the next statement.
    auto st = std::upper_bound(statements.begin(), statements.end(), pc,
                               [](uint32_t p, const std::pair<uint32_t, int>& s) { return p < s.first; });
    // A pc after the last statement's start resumes at the last instruction, which ends the
    // procedure.
    if (st == statements.end())
        return static_cast<uint32_t>(code.size() - 1); // the final Return
    return st->first;
}

// m_link is shared with the Err object and class instances, which reach the engine through its vm
// pointer.
Vm::Vm() : m_link(std::make_shared<EngineLink>())
{
    m_link->vm = this;
}

Vm::~Vm()
{
    // Reset releases globals, units and Err while the engine is still whole; then the link is cut,
    // so objects held elsewhere see no engine.
    Reset();
    m_link->vm = nullptr;
}

void Vm::Reset()
{
    // Globals first: releasing objects runs Class_Terminate, which needs the code.
    for (auto& g : m_globals)
        g.value.Clear();
    // Only after the values' releases, which may run script code through the link, is the engine
    // detached from objects that outlive this point.
    m_link->vm = nullptr;
    m_globals.clear();
    m_globalPtrs.clear();
    m_globalIndex.clear();
    // The version bump makes each NameRef whose cached miss was taken under an older version look
    // the name up again.
    ++m_globalsVersion;
    m_names.clear();
    m_members.clear();
    m_units.clear();
    m_programs.clear();
    if (m_errObject) {
        m_errObject->Release();
        m_errObject = nullptr;
    }
    // A fresh link for the next script; the old link stays with any object still holding it, with
    // its vm null.
    m_link = std::make_shared<EngineLink>();
    m_link->vm = this;
}

int Vm::FindGlobal(std::string_view name) const
{
    auto it = m_globalIndex.find(Lower(name));
    return it == m_globalIndex.end() ? -1 : it->second;
}

// The deque never moves existing slots when one is added, so the addresses in m_globalPtrs and
// references to slot values stay valid. emplace keeps an existing index entry, so a second
// AddGlobal of the same name (any case) gets a slot that FindGlobal never returns.
int Vm::AddGlobal(std::string_view name)
{
    int idx = static_cast<int>(m_globals.size());
    m_globals.emplace_back();
    m_globals.back().name = std::string(name);
    m_globalPtrs.push_back(&m_globals.back());
    m_globalIndex.emplace(Lower(name), idx);
    // Lets names whose lookup failed earlier find this global on their next resolution.
    ++m_globalsVersion;
    return idx;
}

int Vm::AddName(NameRef ref)
{
    m_names.push_back(std::move(ref));
    return static_cast<int>(m_names.size() - 1);
}

int Vm::AddMember(std::string name)
{
    MemberRef r;
    r.name = std::move(name);
    m_members.push_back(std::move(r));
    return static_cast<int>(m_members.size() - 1);
}

// Created on first use and held until Reset releases it.
IDispatch* Vm::ErrDispatch()
{
    if (!m_errObject)
        m_errObject = new ErrObject(m_link);
    return m_errObject;
}

// A parse error throws before any unit exists. The unit is kept in m_units, so its code lives
// until Reset.
Unit* Vm::Compile(std::string_view text, const std::string& itemName, IDispatch* item, int startLine)
{
    Program program = ParseProgram(text);
    auto unit = std::make_unique<Unit>();
    unit->itemName = itemName;
    unit->item = item;
    unit->startLine = startLine;
    Compiler compiler(*this, *unit);
    compiler.CompileProgram(program);
    for (auto& c : unit->classes)
        c->engine = nullptr;
    m_units.push_back(std::move(unit));
    return m_units.back().get();
}

void Vm::RunUnit(Unit* unit)
{
    // The entry procedure takes no arguments and yields no result.
    Invoke(unit->entry, nullptr, 0, nullptr, nullptr);
}

Unit* Vm::CurrentUnit() const
{
    // The unit of the innermost running frame; null when no script code runs.
    return m_top ? m_top->proc->unit : nullptr;
}

int Vm::CurrentLine() const
{
    if (!m_top)
        return 0;
    const Frame* f = m_top;
    // Pc is the offset of the instruction running, or the saved pc when none is marked.
    return f->proc->LineAt(f->Pc());
}

// abort makes Execute pass this error through frames that have On Error Resume Next.
void Vm::ThrowAborted() const
{
    ScriptError e;
    e.abort = true;
    e.number = E_ABORT;
    e.description = "The script was stopped";
    throw e;
}

// Called by Allocate when no segment exists yet or the current one can't fit count values. It
// reports the old position through segment and used so the frame can restore it. Example: with
// 4096 slots, m_used 4000 and count 200, the call moves to the next segment, reusing one made by
// earlier deep calls. The last 96 slots stay idle until the return.
Variant* Vm::AllocateSlow(size_t count, size_t& segment, size_t& used)
{
    segment = m_segment;
    used = m_used;
    if (m_segments.empty()) {
        m_segments.push_back(std::make_unique<Variant[]>(kSegmentSize));
        m_segmentBase = m_segments[0].get();
    }
    // A single frame larger than a segment could never fit in one.
    if (count > kSegmentSize)
        ThrowError(kErrOutOfStack);
    if (m_used + count > kSegmentSize) {
        ++m_segment;
        if (m_segment == m_segments.size())
            m_segments.push_back(std::make_unique<Variant[]>(kSegmentSize));
        m_segmentBase = m_segments[m_segment].get();
        m_used = 0;
    }
    Variant* p = m_segmentBase + m_used;
    m_used += count;
    return p;
}

Vm::Frame* Vm::NewCallFrame()
{
    m_callFrames.push_back(std::make_unique<Frame>());
    return m_callFrames.back().get();
}

// Runs one procedure in a Frame on the native stack, for callers outside the instruction loop.
// argc must equal paramCount exactly, or the call fails with the wrong-arguments error.
void Vm::Invoke(Procedure* proc, Variant* args, uint32_t argc, Variant* result, ClassInstance* self)
{
    if (argc != proc->paramCount)
        ThrowError(kErrWrongArgs, proc->name);
    // marker's address stands for the current native stack position; the stack grows downward, so
    // passing below the limit means it is nearly used up.
    char marker;
    if (m_depth == 0)
        m_stackLimit = StackLimit(); // the thread may differ from one run to the next
    // Two limits apply: the count of nested script calls and the native stack address.
    if (m_depth >= kMaxDepth || (m_stackLimit && &marker < m_stackLimit))
        ThrowError(kErrOutOfStack);
    ThrowIfAborted();
    Frame f;
    f.proc = proc;
    f.self = self;
    size_t count = proc->frameSize;
    f.locals = Allocate(count, f.segment, f.used);
    // A frame holds localCount locals, of which the first argc are the arguments, followed by the
    // operand stack: frameSize values in all.
    f.stack = f.locals + proc->localCount;
    // Free slots are empty, so the arguments are constructed in place.
    for (uint32_t i = 0; i < argc; ++i) {
        Variant& a = args[i];
        // A plain value is moved in. A by-reference variant stays a reference only for a ByRef
        // parameter; otherwise the target's value is copied, so changes in the callee don't reach
        // the caller's variable.
        if (a.vt != (VT_BYREF | VT_VARIANT))
            new (&f.locals[i]) Variant(std::move(a));
        else if (proc->byRef[i])
            new (&f.locals[i]) Variant(a);
        else
            new (&f.locals[i]) Variant(a.Deref());
    }
    ++m_depth;
    f.caller = m_top;
    m_top = &f;
    // The destructor runs on normal return and on any exception. It restores m_top, the depth and
    // the value-stack position.
    struct Cleanup
    {
        Vm& vm;
        Frame& f;
        size_t count;  // locals and operand stack
        size_t locals; // a normal return leaves the operand stack empty
        bool normal = false;
        ~Cleanup()
        {
            // Calls the loop ran inside this one, left by an exception that is not a script error.
            while (vm.m_top != &f)
                vm.PopCallFrame(vm.m_top, Vm::FrameEnd::Unwound);
            vm.m_top = f.caller;
            --vm.m_depth;
            // After a normal return only the locals hold values; after an exception the operand
            // stack may hold some too, and they must be released.
            size_t n = normal ? locals : count;
            for (size_t i = 0; i < n; ++i)
                f.locals[i].Clear();
            // Calls made inside this one may have moved the value stack to a later segment, so the
            // base pointer is restored along with the position.
            if (vm.m_segment != f.segment) {
                vm.m_segment = f.segment;
                vm.m_segmentBase = vm.m_segments[f.segment].get();
            }
            vm.m_used = f.used;
        }
    } cleanup{*this, f, count, proc->localCount};
    Execute(f);
    cleanup.normal = true;
    // resultSlot is -1 when there is no result. A reference in the result slot is dereferenced, so
    // the caller gets the value itself.
    if (result && proc->resultSlot >= 0) {
        Variant& r = f.locals[proc->resultSlot];
        if (r.vt == (VT_BYREF | VT_VARIANT))
            *result = r.Deref();
        else
            *result = std::move(r);
    }
}

// Run throws ScriptError. When f or a frame nested in it has On Error Resume Next, Err is filled
// and the loop runs again from the next statement.
void Vm::Execute(Frame& f)
{
    for (;;) {
        try {
            Run(f);
            return;
        } catch (ScriptError& e) {
            // The innermost frame is f or a call the loop made inside it; calls without
            // On Error Resume Next pass the error on to their caller.
            Frame* top = m_top;
            // Frames without a handler are dropped innermost first. The line of the innermost
            // failing frame is recorded the first time through.
            while (top != &f && (e.abort || !top->resumeNext)) {
                if (e.line < 0)
                    e.line = top->proc->LineAt(top->Pc());
                PopCallFrame(top, FrameEnd::Unwound);
                top = m_top;
            }
            // No frame up to f takes the error, or it is an abort: it goes to Invoke's caller with
            // its line set, and Cleanup releases f.
            if (e.abort || !top->resumeNext) {
                if (e.line < 0)
                    e.line = f.proc->LineAt(f.Pc());
                throw;
            }
            err.number = e.number;
            err.description = e.description;
            // A source is filled in when the thrower gave none.
            err.source = e.source.empty() ? "VBScript runtime error" : e.source;
            err.helpFile = e.helpFile;
            err.helpContext = e.helpContext;
            // The stackSize + 1 slots are cleared, the count PopCallFrame uses for an unwind, so
            // no half-evaluated operands carry into the resumed statement.
            for (uint32_t i = 0; i < top->proc->stackSize + 1; ++i)
                top->stack[i].Clear();
            // at is cleared so that Pc and Run take the new pc.
            top->pc = top->proc->ResumeAfterError(top->Pc());
            top->at = nullptr;
        }
    }
}

// The unit takes the item, item name and Option Explicit of the running code. dynamicScope lets
// its names reach the caller's locals through CallerLocal.
Variant Vm::Evaluate(std::string_view text)
{
    ExprPtr e = ParseExpressionText(text);
    auto unit = std::make_unique<Unit>();
    Unit* current = CurrentUnit();
    if (current) {
        unit->item = current->item;
        unit->itemName = current->itemName;
        unit->optionExplicit = current->optionExplicit;
    }
    unit->dynamicScope = true;
    Compiler compiler(*this, *unit);
    Procedure* proc = compiler.CompileExpression(*e);
    // The expression's code lives only for this call.
    Variant result;
    Invoke(proc, nullptr, 0, &result, nullptr);
    return result;
}

// Unlike Evaluate, the compiled unit is kept in m_units until Reset, so code it defines stays
// alive after this call.
void Vm::ExecuteText(std::string_view text, ExecuteScope scope)
{
    Unit* current = CurrentUnit();
    Program program = ParseProgram(text);
    auto owned = std::make_unique<Unit>();
    owned->itemName = current ? current->itemName : std::string();
    owned->item = current ? current->item : nullptr;
    // Execute sees the calling procedure's variables; ExecuteGlobal only the script's.
    owned->dynamicScope = scope == ExecuteScope::Caller;
    Compiler compiler(*this, *owned);
    compiler.CompileProgram(program);
    m_units.push_back(std::move(owned));
    RunUnit(m_units.back().get());
}

} // namespace vbs
