/*
 * Hosts a scripting engine for one page, acting both as the engine's site and as the dispatch
 * object behind its single named item. The host sets the script file, root, skin, response and
 * session first. Then RunScript translates the page, or RunCompiledPage takes an already compiled
 * one, and runs it; the engine is created on the first run. While the engine is inside script
 * code, m_inScript is set and the setters, runs and Close are refused. Scripts reach Request,
 * Response, Session and the script object table through fixed dispatch IDs, and script errors are
 * written into the response.
 */
#include "VBScriptSite.h"

#include "ConsoleClasses.h"
#include "HttpText.h"
#include "PageCache.h"
#include "automation/ClassTable.h"
#include "automation/ErrorInfo.h"
#include "automation/Variant.h"
#include "platform/Trace.h"

#include <cstdio>
#include <mutex>

using namespace automation;

namespace {

// The named item's name as scripts see it; GetItemInfo matches it without case.
constexpr const char* kItemName = "TavoScriptEngine";
// Limit on the error description copied into the page.
constexpr size_t kMaxDescription = 1023;

const Member kRows[] = {
    PropGet<&CVBScriptSite::get_Version>("Version", 1),
    PropPut<&CVBScriptSite::put_ScriptFile>("ScriptFile", 2),
    PropPut<&CVBScriptSite::put_Response>("Response", 3),
    Method<&CVBScriptSite::RunScript>("RunScript", 4),
    Method<&CVBScriptSite::Close>("Close", 5),
    PropPut<&CVBScriptSite::put_RootDir>("RootDir", 6),
    PropPut<&CVBScriptSite::put_SkinDir>("SkinDir", 7),
    PropPut<&CVBScriptSite::put_IsIE>("IsIE", 8),
    PropPut<&CVBScriptSite::put_Session>("Session", 9),
};

} // namespace

const MemberTable CVBScriptSite::kMembers = MakeMemberTable(kRows, &IID_IVBScriptSite);

CVBScriptSite::CVBScriptSite(const ScriptObjectTable* objects) : m_objects(objects) {}

CVBScriptSite::~CVBScriptSite()
{
    Close();
}

HRESULT CVBScriptSite::RefuseInScript(std::string_view text) const
{
    return ReportError(IID_IVBScriptSite, kConsoleErrorSource, text, E_FAIL);
}

HRESULT CVBScriptSite::get_Version(BSTR* result)
{
    if (!result)
        return E_POINTER;
    *result = SysAllocString("Tavo VBScript Engine v1.0");
    return S_OK;
}

HRESULT CVBScriptSite::put_ScriptFile(std::string_view file)
{
    if (m_inScript)
        return RefuseInScript("You may not set Property 'ScriptFile' from within a script");
    m_translator.SetScriptFile(std::string(file));
    return S_OK;
}

HRESULT CVBScriptSite::put_Response(IDispatch* response)
{
    if (m_inScript)
        return RefuseInScript("You may not set property 'Response' from within a script");
    m_response = response;
    // Only the console's own response class is written to directly; anything else through Write.
    m_responseWriter = dynamic_cast<CVBScriptResponse*>(response);
    return S_OK;
}

HRESULT CVBScriptSite::put_RootDir(std::string_view root)
{
    if (m_inScript)
        return RefuseInScript("You may not set Property 'RootDir' from within a script");
    m_translator.SetRootDir(std::string(root));
    return S_OK;
}

HRESULT CVBScriptSite::put_SkinDir(std::string_view skin)
{
    if (m_inScript)
        return RefuseInScript("You may not set Property 'SkinDir' from within a script");
    m_translator.SetSkinDir(std::string(skin));
    return S_OK;
}

HRESULT CVBScriptSite::put_IsIE(int32_t value)
{
    if (m_inScript)
        return RefuseInScript("You may not set Property 'IsIE' from within a script");
    // VBScript's True is -1, so only -1 turns this on; 1 turns it off.
    m_translator.SetIsIE(value == -1);
    return S_OK;
}

HRESULT CVBScriptSite::put_Session(IDispatch* session)
{
    if (m_inScript)
        return RefuseInScript("You may not set property 'Session' from within a script");
    m_session = session;
    return S_OK;
}

HRESULT CVBScriptSite::CreateEngine()
{
    static std::once_flag registered;
    // The engine classes are registered once per process, on the first engine any site creates,
    // even when several threads get here at once.
    std::call_once(registered, [] { vbs::RegisterClasses(); });

    HRESULT hr =
        CoCreateInstance(vbs::CLSID_VBScript, vbs::IID_IActiveScript, reinterpret_cast<void**>(&m_engine));
    if (FAILED(hr) || !m_engine) {
        // Only the first two failures set m_lastError; failures of the later steps return their
        // HRESULT alone.
        m_lastError =
            "Creating the ActiveX Scripting engine failed.  Scripting engine is probably not correctly "
            "registered or CLSID incorrect.";
        return E_FAIL;
    }
    hr = m_engine.As(vbs::IID_IActiveScriptParse, m_parser);
    if (FAILED(hr)) {
        m_lastError = "ActiveX Scripting engine does not support IActiveScriptParse";
        return hr;
    }
    // Each later step runs only if the one before it succeeded, and the first failing HRESULT is
    // returned. The named item is added last, after the site is set and the engine is initialised.
    hr = m_engine->SetScriptSite(this);
    if (SUCCEEDED(hr))
        hr = m_parser->InitNew();
    if (SUCCEEDED(hr))
        hr = m_engine->AddNamedItem(kItemName, vbs::SCRIPTITEM_ISVISIBLE | vbs::SCRIPTITEM_ISSOURCE);
    return hr;
}

HRESULT CVBScriptSite::RunScript()
{
    if (m_inScript)
        return RefuseInScript("You may not call method 'RunScript' from within a script");
    // A page that cannot be translated fails with FailUnreadPage's message.
    if (!m_translator.TranslatePage())
        return FailUnreadPage();
    return RunText(m_translator.GetScriptText(), nullptr);
}

HRESULT CVBScriptSite::RunCompiledPage(std::shared_ptr<const CompiledPage> page)
{
    if (m_inScript)
        return RefuseInScript("You may not call method 'RunScript' from within a script");
    if (!page)
        return FailUnreadPage();
    // The page is kept so that ApplyOutputReplacements uses this page's translator after the run.
    m_page = std::move(page);
    return RunText(m_page->translator.GetScriptText(), m_page->program);
}

std::string CVBScriptSite::ApplyOutputReplacements(std::string_view output) const
{
    // Replacements come from the compiled page when one has run, else from the site's own
    // translator.
    return (m_page ? m_page->translator : m_translator).ApplyReplacements(output, EscapeValues::No);
}

HRESULT CVBScriptSite::FailUnreadPage()
{
    char text[1100];
    // snprintf cuts the message to fit the 1100-byte buffer.
    std::snprintf(text, sizeof text, "Failed to retrieve the requested page (%s)",
                  m_translator.GetScriptFile().c_str());
    m_lastError = text;
    return ReportError(IID_IVBScriptSite, kConsoleErrorSource, text, E_FAIL);
}

HRESULT CVBScriptSite::RunText(const std::string& script,
                               const std::shared_ptr<const vbs::ScriptProgram>& program)
{
    // An empty script succeeds without creating an engine.
    if (script.empty())
        return S_OK;
    if (!m_engine) {
        HRESULT hr = CreateEngine();
        if (FAILED(hr))
            return hr;
    }
    // Errors while parsing or running reach OnScriptError and become part of the page.
    ComPtr<vbs::IActiveScriptProgram> compiled;
    // The precompiled program is used when one is given and the engine accepts it. Otherwise,
    // including when adding it fails, the text is parsed.
    if (!program || FAILED(m_engine.As(vbs::IID_IActiveScriptProgram, compiled)) ||
        FAILED(compiled->AddScriptProgram(program)))
        m_parser->ParseScriptText(script.c_str(), kItemName, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    m_engine->SetScriptState(vbs::SCRIPTSTATE_CONNECTED);
    // S_OK is returned whatever parsing and running did.
    return S_OK;
}

HRESULT CVBScriptSite::Close()
{
    if (m_inScript)
        return RefuseInScript("You may not call method 'Close' from within a script");
    // The engine is disconnected before the response and session are released and before it is
    // closed.
    if (m_engine)
        m_engine->SetScriptState(vbs::SCRIPTSTATE_DISCONNECTED);
    m_parser.Reset();
    m_response.Reset();
    m_responseWriter = nullptr;
    m_session.Reset();
    if (m_engine) {
        m_engine->Close();
        m_engine.Reset();
    }
    return S_OK;
}

HRESULT CVBScriptSite::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Only IActiveScriptSite is answered here; every other interface goes to the dispatch
    // implementation.
    if (riid == vbs::IID_IActiveScriptSite) {
        *object = static_cast<vbs::IActiveScriptSite*>(this);
        AddRef();
        return S_OK;
    }
    return DispatchImpl::QueryInterface(riid, object);
}

HRESULT CVBScriptSite::GetIDsOfNames(REFIID riid, const char* const* names, uint32_t count, LCID lcid,
                                     DISPID* ids)
{
    // Only the first name is looked up. Request, Response and Session are checked before the
    // script objects, so a script object with one of those names is never found.
    if (!(riid == IID_NULL))
        return E_INVALIDARG;
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    std::string_view name = names[0];
    DISPID fixed = DISPID_UNKNOWN;
    if (name == "Request")
        fixed = kRequestId;
    else if (name == "Response")
        fixed = kResponseId;
    else if (name == "Session")
        fixed = kSessionId;
    else if (const ScriptObjectTable::Entry* entry = m_objects ? m_objects->Find(name) : nullptr)
        fixed = entry->id;
    if (fixed != DISPID_UNKNOWN) {
        for (uint32_t i = 0; i < count; ++i)
            ids[i] = i == 0 ? fixed : DISPID_UNKNOWN;
        // Any further names are argument names, which fixed IDs do not take: they get
        // DISPID_UNKNOWN and the call returns DISP_E_UNKNOWNNAME.
        return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    return TableGetIDsOfNames(kMembers, names, count, ids);
}

HRESULT CVBScriptSite::Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr)
{
    IDispatch* object = nullptr;
    bool fixed = true;
    // Request and Response both give the same response object.
    if (id == kRequestId || id == kResponseId) {
        object = m_response.Get();
    } else if (id == kSessionId) {
        object = m_session.Get();
    } else if (const ScriptObjectTable::Entry* entry = m_objects ? m_objects->FindById(id) : nullptr) {
        object = entry->object.Get();
    } else {
        fixed = false;
    }
    if (!fixed)
        return TableInvoke(kMembers, this, id, flags, params, result, excepInfo, argErr);

    // A fixed ID can only be read, as a property get or a method call, and only with no arguments;
    // a put is refused.
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) ||
        (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
        return DISP_E_MEMBERNOTFOUND;
    if (params && params->cNamedArgs > 0)
        return DISP_E_NONAMEDARGS;
    if (params && params->cArgs > 0)
        return DISP_E_BADPARAMCOUNT;
    if (!object)
        return DISP_E_MEMBERNOTFOUND;
    // The result is the object itself, wrapped in a Variant.
    if (result)
        *result = Variant(object);
    return S_OK;
}

HRESULT CVBScriptSite::GetLCID(LCID*)
{
    return E_NOTIMPL;
}

HRESULT CVBScriptSite::GetItemInfo(const char* name, uint32_t mask, IUnknown** item, void** typeInfo)
{
    // The name is compared without case, and type info is never supplied.
    if (!name || !http::EqualsNoCase(name, kItemName))
        return TYPE_E_ELEMENTNOTFOUND;
    if ((mask & vbs::SCRIPTINFO_IUNKNOWN) && !item)
        return E_INVALIDARG;
    if ((mask & vbs::SCRIPTINFO_ITYPEINFO) && !typeInfo)
        return E_INVALIDARG;
    if (mask & vbs::SCRIPTINFO_ITYPEINFO)
        return E_NOTIMPL;
    if (mask & vbs::SCRIPTINFO_IUNKNOWN) {
        *item = static_cast<IDispatch*>(this);
        AddRef();
    }
    return S_OK;
}

HRESULT CVBScriptSite::GetDocVersionString(BSTR*)
{
    return E_NOTIMPL;
}

HRESULT CVBScriptSite::OnScriptTerminate(const VARIANT*, const EXCEPINFO*)
{
    return S_OK;
}

HRESULT CVBScriptSite::OnStateChange(vbs::SCRIPTSTATE state)
{
    platform::Trace("CVBScriptSite::OnStateChange(%d)", static_cast<int>(state));
    return S_OK;
}

HRESULT CVBScriptSite::OnScriptError(vbs::IActiveScriptError* error)
{
    if (!error)
        return S_OK;
    EXCEPINFO info;
    error->GetExceptionInfo(&info);
    uint32_t context = 0, line = 0;
    int32_t column = 0;
    error->GetSourcePosition(&context, &line, &column);
    // The description is cut to kMaxDescription characters.
    std::string description(SysStringView(info.bstrDescription).substr(0, kMaxDescription));
    // The line shown is line + 1 because the engine counts source lines from zero.
    std::string report = "Scripting Error<br>\r\nSource:'" + std::string(SysStringView(info.bstrSource)) +
                         "'<br>\r\nFile:'" + m_translator.GetScriptFile() +
                         "'<br>\r\nLine:" + std::to_string(line + 1) +
                         "<br>\r\nError:" + std::to_string(info.wCode) + "  '" + description + "'\r\n";
    // The strings in info are freed once the report text is built.
    ClearExcepInfo(info);
    // The console's own response takes the report directly. Another response object gets it
    // through its Write member, and nothing is written when that member cannot be found.
    if (m_responseWriter) {
        m_responseWriter->Write(report);
    } else if (m_response) {
        // Someone else's response object: through its Write member.
        const char* names[] = {"Write"};
        DISPID writeId = DISPID_UNKNOWN;
        if (SUCCEEDED(m_response->GetIDsOfNames(IID_NULL, names, 1, 0, &writeId))) {
            Variant argument(report);
            DISPPARAMS params{&argument, nullptr, 1, 0};
            m_response->Invoke(writeId, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        }
    }
    return S_OK;
}

HRESULT CVBScriptSite::OnEnterScript()
{
    // While this is set, the setters, RunScript and Close refuse to run.
    m_inScript = true;
    return S_OK;
}

HRESULT CVBScriptSite::OnLeaveScript()
{
    m_inScript = false;
    return S_OK;
}
