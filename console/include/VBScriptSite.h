#pragma once

#include "PageTranslator.h"
#include "SESession.h"
#include "ScriptObjectTable.h"
#include "VBScriptResponse.h"
#include "automation/Dispatch.h"
#include "vbscript/ActiveScript.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct CompiledPage;

// The host side of one page run: translates the page, runs it in a script engine and answers the
// engine's callbacks. Pages see this object's names ("Request", "Response", "Session" and the
// scripting objects of the table) because their code is parsed as code of its named item.
class CVBScriptSite : public automation::DispatchImpl<CVBScriptSite>, public vbs::IActiveScriptSite
{
public:
    static const automation::MemberTable kMembers;
    static constexpr automation::DISPID kRequestId = static_cast<automation::DISPID>(0x80010020);
    static constexpr automation::DISPID kResponseId = static_cast<automation::DISPID>(0x80010021);
    static constexpr automation::DISPID kSessionId = static_cast<automation::DISPID>(0x80010022);

    // The scripting objects pages may use by name; none when null.
    explicit CVBScriptSite(const ScriptObjectTable* objects = nullptr);
    ~CVBScriptSite() override;

    // IVBScriptSite
    automation::HRESULT get_Version(automation::BSTR* result);
    automation::HRESULT put_ScriptFile(std::string_view file);
    automation::HRESULT put_Response(automation::IDispatch* response);
    automation::HRESULT RunScript();
    automation::HRESULT Close();
    automation::HRESULT put_RootDir(std::string_view root);
    automation::HRESULT put_SkinDir(std::string_view skin);
    automation::HRESULT put_IsIE(int32_t value);
    automation::HRESULT put_Session(automation::IDispatch* session);

    // RunScript for a page translated and compiled before (PageCache); null when the page could
    // not be read. The properties are set as for RunScript.
    automation::HRESULT RunCompiledPage(std::shared_ptr<const CompiledPage> page);

    // The tag and macro replacements of the page, applied to what it wrote.
    std::string ApplyOutputReplacements(std::string_view output) const;
    // The reason the last failure gave; kept also when it was not reported.
    const std::string& GetLastErrorText() const { return m_lastError; }

    // IUnknown and IDispatch, shared by both interfaces.
    automation::HRESULT QueryInterface(automation::REFIID riid, void** object) override;
    uint32_t AddRef() override { return DispatchImpl::AddRef(); }
    uint32_t Release() override { return DispatchImpl::Release(); }
    automation::HRESULT GetIDsOfNames(automation::REFIID riid, const char* const* names, uint32_t count,
                                      automation::LCID lcid, automation::DISPID* ids) override;
    automation::HRESULT Invoke(automation::DISPID id, automation::REFIID riid, automation::LCID lcid,
                               uint16_t flags, automation::DISPPARAMS* params, automation::VARIANT* result,
                               automation::EXCEPINFO* excepInfo, uint32_t* argErr) override;

    // IActiveScriptSite
    automation::HRESULT GetLCID(automation::LCID* lcid) override;
    automation::HRESULT GetItemInfo(const char* name, uint32_t mask, automation::IUnknown** item,
                                    void** typeInfo) override;
    automation::HRESULT GetDocVersionString(automation::BSTR* version) override;
    automation::HRESULT OnScriptTerminate(const automation::VARIANT* result,
                                          const automation::EXCEPINFO* excepInfo) override;
    automation::HRESULT OnStateChange(vbs::SCRIPTSTATE state) override;
    automation::HRESULT OnScriptError(vbs::IActiveScriptError* error) override;
    automation::HRESULT OnEnterScript() override;
    automation::HRESULT OnLeaveScript() override;

private:
    automation::HRESULT CreateEngine();
    automation::HRESULT FailUnreadPage();
    automation::HRESULT RunText(const std::string& script,
                                const std::shared_ptr<const vbs::ScriptProgram>& program);
    automation::HRESULT RefuseInScript(std::string_view text) const;

    const ScriptObjectTable* m_objects;
    PageTranslator m_translator;
    std::shared_ptr<const CompiledPage> m_page; // when given one, it stands for m_translator's result
    automation::ComPtr<vbs::IActiveScript> m_engine;
    automation::ComPtr<vbs::IActiveScriptParse> m_parser;
    automation::ComPtr<automation::IDispatch> m_response;
    automation::ComPtr<automation::IDispatch> m_session;
    CVBScriptResponse* m_responseWriter = nullptr; // m_response as the console's own class, when it is
    bool m_inScript = false;
    std::string m_lastError;
};
