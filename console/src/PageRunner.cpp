#include "PageRunner.h"

#include "CrossSite.h"
#include "HttpConfigMaster.h"
#include "HttpConfigObject.h"
#include "VBScriptResponse.h"
#include "VBScriptSite.h"
#include "automation/ErrorInfo.h"
#include "platform/CallerContext.h"

using namespace automation;

namespace {
constexpr const char* kSkinDir = "/skins/default/";
}

bool PageRunner::Run(const std::string& path, std::string& error)
{
    auto site = ComPtr<CVBScriptSite>::Attach(new CVBScriptSite(&m_master.GetScriptObjects()));
    auto response = ComPtr<CVBScriptResponse>::Attach(new CVBScriptResponse(m_request));
    auto session = ComPtr<CSESession>::Attach(m_master.GetSessionTable().FindSessionOfPage(m_request));

    site->put_Session(session.Get());
    site->put_Response(response.Get());
    site->put_RootDir(m_master.GetRoot());
    site->put_ScriptFile(path);
    site->put_SkinDir(kSkinDir);
    site->put_IsIE(m_request.GetIsIE() ? -1 : 0);

    // A page without a session runs for the user whose credentials came with this very request.
    platform::CallerContext caller;
    caller.userName = session ? session->GetUserName() : m_request.GetCheckedUser();
    caller.rights = session ? session->GetRights() : m_request.GetCheckedRights();
    platform::CallerContextScope scope(caller);

    PageKey key{m_master.GetRoot(), path, kSkinDir, m_request.GetIsIE() != 0};
    HRESULT hr = site->RunCompiledPage(m_master.GetPageCache().Get(key));
    if (FAILED(hr)) {
        ErrorInfo info;
        error = GetErrorInfo(info) ? info.description : site->GetLastErrorText();
        site->Close();
        return false;
    }
    std::string output = site->ApplyOutputReplacements(m_request.GetResponseBody());
    // Every form of the page carries the session's token, so a change form sent from anywhere
    // else is told apart: pages need no code of their own for it.
    if (session && m_request.GetRspHeader("Content-Type").find("html") != std::string::npos)
        output = crosssite::AddTokenToForms(output, session->GetToken());
    m_request.SetResponse(output);
    site->Close();
    return true;
}
