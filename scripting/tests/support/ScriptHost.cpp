/*
 * Hosts a VBScript engine for the tests. The constructor registers the engine's classes and the
 * scripting classes, then creates one instance of each published object, which the host keeps for
 * its whole life. Each Run builds a fresh Output and a fresh Site on which "Out" and the published
 * objects are named items, runs the prelude followed by the script, and returns the text collected
 * in Output. Eval wraps one expression in the prelude's Ev function, so a failing expression
 * becomes text instead of an error line.
 */
#include "ScriptHost.h"

#include "automation/ClassTable.h"
#include "automation/Dispatch.h"
#include "platform/CallerContext.h"
#include "scripting/ScriptingClasses.h"
#include "vbscript/ActiveScript.h"

#include <map>
#include <vector>

using namespace automation;

namespace {

const IID IID_IOutput = MakeGuid("{5B0F8A52-1C0E-4E7B-9B31-2A1F0C6E9D11}");

// Collects everything the script writes into one string; Line adds a newline after its value and
// Write adds nothing.
class Output : public DispatchImpl<Output>
{
public:
    static const MemberTable kMembers;
    std::string text;

    HRESULT Write(const std::string& value)
    {
        text += value;
        return S_OK;
    }
    HRESULT Line(const std::string& value)
    {
        text += value + "\n";
        return S_OK;
    }
};

const Member kOutputRows[] = {
    Method<&Output::Write>("Write", 1),
    Method<&Output::Line>("Line", 2),
};
// Write and Line get dispatch ids 1 and 2 under IID_IOutput, and that is how the engine calls them
// by name.
const MemberTable Output::kMembers = MakeMemberTable(kOutputRows, &IID_IOutput);

// Uncounted because it lives on Run's stack; items maps script names to dispatch pointers that the
// site does not own.
class Site : public UncountedImpl<vbs::IActiveScriptSite, vbs::IID_IActiveScriptSite>
{
public:
    std::map<std::string, IDispatch*> items;
    Output* output = nullptr;

    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    // An unknown name gives TYPE_E_ELEMENTNOTFOUND. A found object is AddRef'd before it is handed
    // out because the caller takes that reference.
    HRESULT GetItemInfo(const char* name, uint32_t mask, IUnknown** item, void**) override
    {
        auto found = items.find(name);
        if (found == items.end())
            return TYPE_E_ELEMENTNOTFOUND;
        if (mask & vbs::SCRIPTINFO_IUNKNOWN) {
            found->second->AddRef();
            *item = found->second;
        }
        return S_OK;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(vbs::SCRIPTSTATE) override { return S_OK; }
    // The engine's line is zero-based, hence the +1, and it counts from the start of the prelude
    // plus script text, so it includes the prelude's lines.
    HRESULT OnScriptError(vbs::IActiveScriptError* error) override
    {
        EXCEPINFO info;
        error->GetExceptionInfo(&info);
        uint32_t line = 0;
        int32_t column = 0;
        error->GetSourcePosition(nullptr, &line, &column);
        output->text += "ERROR: " + std::string(SysStringView(info.bstrDescription)) + " (line " +
                        std::to_string(line + 1) + ")\n";
        // Frees the strings that GetExceptionInfo filled in.
        ClearExcepInfo(info);
        return S_OK;
    }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }
};

// Eval of an expression that fails gives the error's description instead of stopping the script.
constexpr std::string_view kPrelude = R"(
Function Ev(expression)
    On Error Resume Next
    Dim value
    value = Eval(expression)
    If Err.Number <> 0 Then
        Ev = "ERR: " & Err.Description
    ElseIf IsObject(value) Then
        Ev = "<object>"
    Else
        Ev = CStr(value)
    End If
End Function
)";

} // namespace

struct ScriptHost::Objects
{
    std::vector<std::pair<std::string, ComPtr<IDispatch>>> published;
};

// A published object whose CoCreateInstance fails is skipped, so scripts simply cannot see it.
ScriptHost::ScriptHost() : m_objects(new Objects)
{
    vbs::RegisterClasses();
    scripting::RegisterScriptingClasses();
    for (const scripting::PublishedObject& object : scripting::PublishedObjects()) {
        ComPtr<IDispatch> created;
        if (SUCCEEDED(CoCreateInstance(*object.clsid, *object.iid, reinterpret_cast<void**>(&created))))
            m_objects->published.emplace_back(std::string(object.scriptName), created);
    }
}

ScriptHost::~ScriptHost()
{
    delete m_objects;
}

std::string ScriptHost::Run(std::string_view script, std::optional<LONG> rights)
{
    // The caller context only lasts for this Run; without rights, no context is set up.
    std::optional<platform::CallerContextScope> caller;
    if (rights)
        caller.emplace(platform::CallerContext{"page user", *rights});

    // The text is copied out before Release at the end, because the release may destroy the
    // object.
    Output* output = new Output;
    Site site;
    site.output = output;
    site.items["Out"] = output;
    for (auto& [name, object] : m_objects->published)
        site.items[name] = object.Get();

    vbs::IActiveScript* engine = nullptr;
    vbs::CreateScriptEngine(vbs::IID_IActiveScript, reinterpret_cast<void**>(&engine));
    vbs::IActiveScriptParse* parse = nullptr;
    engine->QueryInterface(vbs::IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    // The site has to be set before the named items are added, since the engine asks it for each
    // item through GetItemInfo.
    engine->SetScriptSite(&site);
    parse->InitNew();
    for (const auto& [name, object] : site.items)
        engine->AddNamedItem(name.c_str(), vbs::SCRIPTITEM_ISVISIBLE);
    std::string text = std::string(kPrelude) + std::string(script);
    parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    // Connecting runs the script's global code; disconnecting and then Close tear the engine down
    // before the site leaves the stack.
    engine->SetScriptState(vbs::SCRIPTSTATE_CONNECTED);
    engine->SetScriptState(vbs::SCRIPTSTATE_DISCONNECTED);
    parse->Release();
    engine->Close();
    engine->Release();

    std::string result = output->text;
    output->Release();
    return result;
}

// Doubling each quote keeps the expression a single VBScript string literal, e.g. a "b" becomes
// Out.Write Ev("a ""b""").
std::string ScriptHost::Eval(std::string_view expression, std::optional<LONG> rights)
{
    std::string quoted;
    for (char c : expression)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return Run("Out.Write Ev(\"" + quoted + "\")\n", rights);
}
