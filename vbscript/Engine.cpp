// The script engine behind IActiveScript: named items, parsed units waiting to run, the site's
// notifications and error reports. An engine runs on its host's thread; only
// InterruptScriptThread may come from another one (it sets an atomic flag).
#include "ActiveScript.h"
#include "Errors.h"
#include "Operators.h"
#include "Program.h"
#include "Vm.h"
#include "automation/ClassTable.h"

#include <atomic>
#include <mutex>
#include <strings.h>

namespace vbs {

using namespace automation;

const IID IID_IActiveScript = MakeGuid("{BB1A2AE1-A4F9-11CF-8F20-00805F2CD064}");
const IID IID_IActiveScriptParse = MakeGuid("{C7EF7658-E1EE-480E-97EA-D52CB4D76D17}");
const IID IID_IActiveScriptSite = MakeGuid("{DB01A1E3-A42B-11CF-8F20-00805F2CD064}");
const IID IID_IActiveScriptError = MakeGuid("{EAE1BA61-A4ED-11CF-8F20-00805F2CD064}");
const IID IID_IActiveScriptProgram = MakeGuid("{3F1C6B52-7A0D-4E8B-9C21-5D4E8A7B6C10}");
const CLSID CLSID_VBScript = MakeGuid("{B54F3741-5B07-11CF-A4B0-00AA004A55E8}");

// Called once from RegisterClasses, together with the engine's own registration.
void RegisterDictionaryClass();

namespace {

// Holds one error for the site's OnScriptError: the ScriptError, its HRESULT, the absolute line
// and that line's text. Report creates it, hands it to the site and then drops its own reference.
class ScriptErrorReport final : public UnknownImpl<IActiveScriptError, IID_IActiveScriptError>
{
public:
    ScriptErrorReport(const ScriptError& e, HRESULT code, uint32_t line, std::string lineText)
        : m_error(e), m_code(code), m_line(line), m_lineText(std::move(lineText))
    {}
    HRESULT GetExceptionInfo(EXCEPINFO* info) override
    {
        if (!info)
            return E_POINTER;
        *info = EXCEPINFO{};
        // wCode takes the low 16 bits of the HRESULT. The description gets the detail appended in
        // quotes, for example "Type mismatch: 'Foo'". The caller owns the allocated BSTRs.
        info->wCode = HRESULT_CODE(m_code);
        info->scode = m_code;
        info->bstrSource = SysAllocString(m_error.source);
        std::string description = m_error.description;
        if (!m_error.detail.empty())
            description += ": '" + m_error.detail + "'";
        info->bstrDescription = SysAllocString(description);
        return S_OK;
    }
    HRESULT GetSourcePosition(uint32_t* context, uint32_t* line, int32_t* column) override
    {
        // Each out pointer is optional. The context is always 0, and a negative column is reported
        // as 0.
        if (context)
            *context = 0;
        if (line)
            *line = m_line;
        if (column)
            *column = m_error.column < 0 ? 0 : m_error.column;
        return S_OK;
    }
    HRESULT GetSourceLineText(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = SysAllocString(m_lineText);
        return S_OK;
    }

private:
    ~ScriptErrorReport() override = default;
    ScriptError m_error;
    HRESULT m_code;
    uint32_t m_line;
    std::string m_lineText;
};

bool SameName(std::string_view a, std::string_view b)
{
    // The lengths are compared first, so a prefix never matches. strncasecmp then compares exactly
    // that many bytes, without needing a terminator.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string LineOf(std::string_view text, int line)
{
    size_t pos = 0;
    for (int i = 0; i < line && pos != std::string_view::npos; ++i) {
        pos = text.find('\n', pos);
        if (pos != std::string_view::npos)
            ++pos;
    }
    if (pos == std::string_view::npos || pos > text.size())
        return std::string();
    size_t end = text.find('\n', pos);
    std::string s(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (!s.empty() && s.back() == '\r')
        s.pop_back();
    return s;
}

// The script's global procedures and variables seen as one object (GetScriptDispatch).
class GlobalDispatch final : public UnknownImpl<IDispatch, IID_IDispatch>
{
public:
    explicit GlobalDispatch(Vm* vm) : m_vm(vm) {}
    HRESULT GetIDsOfNames(REFIID, const char* const* names, uint32_t count, LCID, DISPID* ids) override
    {
        // Only the first name is resolved. DISPIDs are the global index plus 1, so 0 and negative
        // ids never name a global; an unknown name returns DISP_E_UNKNOWNNAME.
        if (count == 0)
            return S_OK;
        int g = m_vm->FindGlobal(names[0]);
        ids[0] = g < 0 ? DISPID_UNKNOWN : g + 1;
        return g < 0 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, uint32_t*) override
    {
        if (id < 1)
            return DISP_E_MEMBERNOTFOUND;
        DISPPARAMS none;
        if (!params)
            params = &none;
        // DISPPARAMS stores the last argument first, so the arguments are reversed. For example,
        // with cArgs 2, args[0] takes rgvarg[1].
        std::vector<Variant> args(params->cArgs);
        for (uint32_t i = 0; i < params->cArgs; ++i)
            args[i] = params->rgvarg[params->cArgs - 1 - i];
        try {
            GlobalSlot& g = m_vm->Global(id - 1);
            // A global procedure is called whatever the flags say. For variables, a put needs
            // exactly one argument and PUTREF stores with Set semantics. Anything else copies the
            // value out.
            if (g.proc) {
                Variant out;
                m_vm->Invoke(g.proc, args.data(), params->cArgs, &out, nullptr);
                if (result)
                    *result = std::move(out);
                return S_OK;
            }
            if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
                if (params->cArgs != 1)
                    return DISP_E_BADPARAMCOUNT;
                Vm::Assign(g.value, Variant(args[0]),
                           (flags & DISPATCH_PROPERTYPUTREF) ? kStoreSet : kStoreRaw);
                return S_OK;
            }
            if (result)
                *result = g.value;
            return S_OK;
        } catch (ScriptError& e) {
            if (excepInfo)
                FillExcepInfo(*excepInfo, e);
            return DISP_E_EXCEPTION;
        }
    }

private:
    ~GlobalDispatch() override = default;
    Vm* m_vm;
};

class ScriptEngine final : public IActiveScript, public IActiveScriptParse, public IActiveScriptProgram
{
public:
    ScriptEngine()
    {
        // The Vm reaches named items only through these callbacks. Objects come from ItemObject
        // and are fetched on first use. Global-member items are gathered in registration order,
        // and an item whose object cannot be obtained is skipped.
        m_vm.host.namedItem = [this](const std::string& name) { return ItemObject(name); };
        m_vm.host.isVisibleItem = [this](const std::string& name) {
            Item* item = FindItem(name);
            return item && (item->flags & SCRIPTITEM_ISVISIBLE);
        };
        m_vm.host.globalMemberItems = [this](std::vector<IDispatch*>& out) {
            for (auto& item : m_items)
                if (item.flags & SCRIPTITEM_GLOBALMEMBERS)
                    if (IDispatch* d = ItemObject(item.name))
                        out.push_back(d);
        };
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // IUnknown is answered with the IActiveScript base. Every successful query adds a
        // reference.
        if (riid == IID_IUnknown || riid == IID_IActiveScript) {
            *object = static_cast<IActiveScript*>(this);
        } else if (riid == IID_IActiveScriptParse) {
            *object = static_cast<IActiveScriptParse*>(this);
        } else if (riid == IID_IActiveScriptProgram) {
            *object = static_cast<IActiveScriptProgram*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return m_refs.Increment(); }
    uint32_t Release() override
    {
        // The last reference runs Teardown, releasing items, the site and the Vm's state, before
        // the engine is deleted.
        uint32_t n = m_refs.Decrement();
        if (n == 0) {
            Teardown();
            delete this;
        }
        return n;
    }

    // ---- IActiveScript
    HRESULT SetScriptSite(IActiveScriptSite* site) override
    {
        if (!site)
            return E_POINTER;
        // The site can be set only once. The engine keeps a reference to it until Teardown.
        if (m_site)
            return E_UNEXPECTED;
        site->AddRef();
        m_site = site;
        return S_OK;
    }
    HRESULT GetScriptSite(REFIID riid, void** site) override
    {
        if (!site)
            return E_POINTER;
        *site = nullptr;
        if (!m_site)
            return S_FALSE;
        return m_site->QueryInterface(riid, site);
    }
    HRESULT SetScriptState(SCRIPTSTATE state) override
    {
        // A closed engine accepts no state change. Starting needs InitNew first and then runs
        // every queued unit; returning to an uninitialized state is not supported.
        if (m_state == SCRIPTSTATE_CLOSED)
            return E_UNEXPECTED;
        switch (state) {
        case SCRIPTSTATE_STARTED:
        case SCRIPTSTATE_CONNECTED:
            if (m_state == SCRIPTSTATE_UNINITIALIZED)
                return E_UNEXPECTED;
            ChangeState(state);
            RunPending();
            return S_OK;
        case SCRIPTSTATE_DISCONNECTED:
        case SCRIPTSTATE_INITIALIZED:
            ChangeState(state);
            return S_OK;
        case SCRIPTSTATE_CLOSED:
            return Close();
        case SCRIPTSTATE_UNINITIALIZED:
            return E_NOTIMPL;
        }
        return E_INVALIDARG;
    }
    HRESULT GetScriptState(SCRIPTSTATE* state) override
    {
        if (!state)
            return E_POINTER;
        *state = m_state;
        return S_OK;
    }
    HRESULT Close() override
    {
        if (m_state == SCRIPTSTATE_CLOSED)
            return S_OK;
        // m_running counts nested runs. RunGuarded performs the deferred Close once the outermost
        // run returns.
        if (m_running > 0) {
            // Called from inside the script (through an object): stop it, finish when it unwinds.
            m_closeRequested = true;
            m_vm.RequestAbort();
            return S_OK;
        }
        // The site is told of termination and of the closed state while it is still held; Teardown
        // then drops it.
        if (m_site)
            m_site->OnScriptTerminate(nullptr, nullptr);
        ChangeState(SCRIPTSTATE_CLOSED);
        Teardown();
        return S_OK;
    }
    HRESULT AddNamedItem(const char* name, uint32_t flags) override
    {
        if (!name || !*name)
            return E_INVALIDARG;
        if (m_state == SCRIPTSTATE_CLOSED)
            return E_UNEXPECTED;
        // Item names are unique regardless of case. The object is not requested from the site
        // until the script first uses the name.
        if (FindItem(name))
            return E_INVALIDARG;
        m_items.push_back(Item{name, flags, nullptr, false});
        return S_OK;
    }
    HRESULT GetScriptDispatch(const char*, IDispatch** dispatch) override
    {
        if (!dispatch)
            return E_POINTER;
        if (m_state == SCRIPTSTATE_CLOSED)
            return E_UNEXPECTED;
        *dispatch = new GlobalDispatch(&m_vm);
        return S_OK;
    }
    HRESULT InterruptScriptThread(uint32_t, const EXCEPINFO*, uint32_t) override
    {
        // Only a running script is stopped; an interruption arriving after it ended is dropped.
        if (m_running.load() > 0)
            m_vm.RequestAbort();
        return S_OK;
    }

    // ---- IActiveScriptParse
    HRESULT InitNew() override
    {
        if (m_state != SCRIPTSTATE_UNINITIALIZED)
            return E_UNEXPECTED;
        ChangeState(SCRIPTSTATE_INITIALIZED);
        return S_OK;
    }
    HRESULT ParseScriptText(const char* code, const char* itemName, IUnknown*, const char*, uint64_t,
                            uint32_t startingLine, uint32_t flags, VARIANT* result,
                            EXCEPINFO* excepInfo) override
    {
        if (m_state == SCRIPTSTATE_UNINITIALIZED || m_state == SCRIPTSTATE_CLOSED)
            return E_UNEXPECTED;
        // A null code pointer is treated as empty text. A named item must already be registered,
        // and its object is passed to the compiler.
        std::string text = code ? code : "";
        IDispatch* item = nullptr;
        std::string itemText = itemName ? itemName : "";
        if (!itemText.empty()) {
            if (!FindItem(itemText))
                return E_INVALIDARG;
            item = ItemObject(itemText);
        }
        // An expression is evaluated at once and its value returned; nothing is queued.
        if (flags & SCRIPTTEXT_ISEXPRESSION)
            return EvaluateText(text, result, excepInfo);
        Unit* unit = nullptr;
        try {
            unit = m_vm.Compile(text, itemText, item, static_cast<int>(startingLine));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (ScriptError& e) {
            e.source = "VBScript compilation error";
            int line = e.line < 0 ? 0 : e.line;
            Report(e, static_cast<uint32_t>(line) + startingLine, LineOf(text, line), excepInfo);
            return SCRIPT_E_REPORTED;
        }
        // A copy of the text is kept so that runtime errors can show the failing source line.
        m_pending.push_back(PendingUnit{unit, text, nullptr});
        if (m_state == SCRIPTSTATE_STARTED || m_state == SCRIPTSTATE_CONNECTED)
            RunPending();
        return S_OK;
    }

    // ---- IActiveScriptProgram
    HRESULT AddScriptProgram(const std::shared_ptr<const ScriptProgram>& program) override
    {
        if (!program)
            return E_POINTER;
        if (m_state == SCRIPTSTATE_UNINITIALIZED || m_state == SCRIPTSTATE_CLOSED)
            return E_UNEXPECTED;
        if (!program->ItemName().empty() && !FindItem(program->ItemName()))
            return E_INVALIDARG;
        // A precompiled program is loaded without compiling. The shared program supplies the text,
        // so none is copied.
        Unit* unit = m_vm.LoadProgram(program);
        if (!unit)
            return E_UNEXPECTED;
        m_pending.push_back(PendingUnit{unit, std::string(), program});
        if (m_state == SCRIPTSTATE_STARTED || m_state == SCRIPTSTATE_CONNECTED)
            RunPending();
        return S_OK;
    }

private:
    // object stays null until fetched. fetched is set on the first attempt even when that attempt
    // fails, so the site is not asked again.
    struct Item
    {
        std::string name;
        uint32_t flags;
        IDispatch* object;
        bool fetched;
    };
    struct PendingUnit
    {
        Unit* unit;
        std::string text;
        std::shared_ptr<const ScriptProgram> program; // holds the text instead, when the unit is shared
        // Returns the shared program's text when there is one, else the copy taken at parse time.
        const std::string& Text() const { return program ? program->Text() : text; }
    };

    RefCount m_refs;
    IActiveScriptSite* m_site = nullptr;
    SCRIPTSTATE m_state = SCRIPTSTATE_UNINITIALIZED;
    Vm m_vm;
    std::vector<Item> m_items;
    std::vector<PendingUnit> m_pending;
    std::atomic<int> m_running{0}; // read by InterruptScriptThread from other threads
    // Set when Close is called during a run. It stops RunPending, and RunGuarded acts on it when
    // the outermost run ends.
    bool m_closeRequested = false;

    Item* FindItem(std::string_view name)
    {
        for (auto& item : m_items)
            if (SameName(item.name, name))
                return &item;
        return nullptr;
    }

    // Without a site nothing is fetched and fetched stays false, so a later call after
    // SetScriptSite can still succeed. The item keeps the IDispatch reference until Teardown, and
    // the pointer is returned without an added reference.
    IDispatch* ItemObject(const std::string& name)
    {
        Item* item = FindItem(name);
        if (!item)
            return nullptr;
        if (!item->fetched && m_site) {
            item->fetched = true;
            IUnknown* unk = nullptr;
            if (SUCCEEDED(m_site->GetItemInfo(item->name.c_str(), SCRIPTINFO_IUNKNOWN, &unk, nullptr)) &&
                unk) {
                IDispatch* d = nullptr;
                if (SUCCEEDED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
                    item->object = d;
                unk->Release();
            }
        }
        return item->object;
    }

    void ChangeState(SCRIPTSTATE state)
    {
        // The site is notified only when the state actually changes.
        if (m_state == state)
            return;
        m_state = state;
        if (m_site)
            m_site->OnStateChange(state);
    }

    void Report(const ScriptError& e, uint32_t line, const std::string& lineText, EXCEPINFO* excepInfo)
    {
        // The caller's EXCEPINFO is filled first, if one was given, then the site is notified; the
        // engine's reference is released at the end.
        HRESULT code = ScriptErrorHResult(e);
        auto* report = new ScriptErrorReport(e, code, line, lineText);
        if (excepInfo)
            report->GetExceptionInfo(excepInfo);
        if (m_site)
            m_site->OnScriptError(report);
        report->Release();
    }

    // Brackets each run with OnEnterScript and OnLeaveScript and counts nesting in m_running. Any
    // failure is turned into a report rather than an exception. Returns false when the body threw.
    template <class F> bool RunGuarded(F&& body, const std::string& text, int startLine, EXCEPINFO* excepInfo)
    {
        if (m_site)
            m_site->OnEnterScript();
        ++m_running;
        bool ok = true;
        try {
            body();
        } catch (const std::exception&) {
            // A failure below the language (memory exhausted, a regular expression too deep for
            // the matcher) ends the script with an error instead of escaping into the host.
            ok = false;
            ScriptError e;
            e.number = kErrOutOfMemory;
            e.description = ErrorText(kErrOutOfMemory);
            e.source = "VBScript runtime error";
            int line = m_vm.CurrentLine();
            Report(e, static_cast<uint32_t>(line < 0 ? 0 : line), std::string(), excepInfo);
        } catch (ScriptError& e) {
            ok = false;
            // An aborted run, whether interrupted or closed from inside, is not reported. Other
            // lines are absolute; subtracting startLine gives an index into text, and a negative
            // index shows no text.
            if (!e.abort) {
                if (e.source.empty())
                    e.source = "VBScript runtime error";
                uint32_t line = e.line < 0 ? 0 : static_cast<uint32_t>(e.line);
                int relative = static_cast<int>(line) - startLine;
                Report(e, line, relative >= 0 ? LineOf(text, relative) : std::string(), excepInfo);
            }
        }
        --m_running;
        if (m_site)
            m_site->OnLeaveScript();
        // Only when the outermost run ends are the abort flag cleared and a deferred Close carried
        // out.
        if (m_running == 0) {
            m_vm.ClearAbort();
            if (m_closeRequested) {
                m_closeRequested = false;
                Close();
            }
        }
        return ok;
    }

    void RunPending()
    {
        while (!m_pending.empty() && m_state != SCRIPTSTATE_CLOSED && !m_closeRequested) {
            // The unit is taken off the queue before it runs, so a run that queues more units does
            // not see itself again. Units run in the order they were added.
            PendingUnit p = std::move(m_pending.front());
            m_pending.erase(m_pending.begin());
            // No EXCEPINFO is given, so errors from queued units reach only the site.
            RunGuarded([&] { m_vm.RunUnit(p.unit); }, p.Text(), p.unit->startLine, nullptr);
        }
    }

    HRESULT EvaluateText(const std::string& text, VARIANT* result, EXCEPINFO* excepInfo)
    {
        Variant value;
        // startLine 0 makes error lines index directly into the evaluated text.
        bool ok = RunGuarded([&] { value = m_vm.Evaluate(text); }, text, 0, excepInfo);
        if (!ok)
            return SCRIPT_E_REPORTED;
        if (result)
            *result = std::move(value);
        return S_OK;
    }

    void Teardown()
    {
        // Queued units are dropped and the Vm is reset before named item objects and the site are
        // released. The state becomes closed without notifying the site.
        m_pending.clear();
        m_vm.Reset();
        for (auto& item : m_items)
            if (item.object)
                item.object->Release();
        m_items.clear();
        if (m_site) {
            // m_site is cleared before Release, so any call made during the release sees no site.
            IActiveScriptSite* site = m_site;
            m_site = nullptr;
            site->Release();
        }
        m_state = SCRIPTSTATE_CLOSED;
    }
};

} // namespace

std::shared_ptr<const ScriptProgram> CompileScriptProgram(std::string_view code, const std::string& itemName)
{
    // Any compile or standard-library failure gives nullptr, with no error detail.
    try {
        return Vm::CompileProgram(code, itemName);
    } catch (const ScriptError&) {
        return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

HRESULT CreateScriptEngine(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    auto* engine = new ScriptEngine;
    HRESULT hr = engine->QueryInterface(riid, object);
    // This Release balances the engine's creation reference. A failed QueryInterface destroys the
    // engine; on success the caller holds the remaining reference.
    engine->Release();
    return hr;
}

void RegisterClasses()
{
    // call_once makes repeated or concurrent calls register the VBScript engine and the dictionary
    // class just once.
    static std::once_flag once;
    std::call_once(once, [] {
        ClassEntry e;
        e.clsid = CLSID_VBScript;
        e.iid = IID_IActiveScript;
        e.progId = "VBScript";
        e.factory = [](REFIID riid, void** object) { return CreateScriptEngine(riid, object); };
        ClassTable::Instance().Register(e);
        RegisterDictionaryClass();
    });
}

} // namespace vbs
