/*
 * Exposes one HTTP request and its response to page scripts as an automation object. The member
 * table maps script names to dispatch IDs, and each member reads from or writes to the wrapped
 * CHttpConfigObject. Response headers and redirect targets that hold a line break are refused with
 * a reported error.
 */
#include "VBScriptResponse.h"

#include "ConsoleClasses.h"
#include "HttpConfigObject.h"
#include "HttpText.h"
#include "automation/ErrorInfo.h"

using namespace automation;

namespace {

// RspHeader is listed twice under ID 4, once to read and once to write.
const Member kRows[] = {
    Method<&CVBScriptResponse::Write>("Write", 1),
    PropGet<&CVBScriptResponse::get_ReqHeader>("ReqHeader", 2),
    PropGet<&CVBScriptResponse::get_ReqParam>("ReqParam", 3),
    PropGet<&CVBScriptResponse::get_RspHeader>("RspHeader", 4),
    PropPut<&CVBScriptResponse::put_RspHeader>("RspHeader", 4),
    Method<&CVBScriptResponse::Redirect>("Redirect", 5),
    PropGet<&CVBScriptResponse::get_IsPost>("IsPost", 6),
};

constexpr std::string_view kBadHeaderText = "A response header may not contain a line break";

HRESULT ReturnText(const std::string& text, BSTR* result)
{
    // A null result pointer gives E_POINTER before anything is allocated.
    if (!result)
        return E_POINTER;
    *result = SysAllocString(text);
    return S_OK;
}

} // namespace

const MemberTable CVBScriptResponse::kMembers = MakeMemberTable(kRows, &IID_IVBScriptResponse);

HRESULT CVBScriptResponse::Write(std::string_view line)
{
    m_request.WriteResponse(std::string(line));
    return S_OK;
}

HRESULT CVBScriptResponse::get_ReqHeader(std::string_view name, BSTR* result)
{
    return ReturnText(m_request.GetReqHeader(std::string(name)), result);
}

HRESULT CVBScriptResponse::get_ReqParam(std::string_view name, BSTR* result)
{
    return ReturnText(m_request.GetReqParam(std::string(name)), result);
}

HRESULT CVBScriptResponse::get_RspHeader(std::string_view name, BSTR* result)
{
    return ReturnText(m_request.GetRspHeader(std::string(name)), result);
}

// A line break in a header would let form input that reaches it add headers of its own.
HRESULT CVBScriptResponse::put_RspHeader(std::string_view name, std::string_view value)
{
    // A false return from SetRspHeader becomes E_INVALIDARG, reported with the line-break text.
    if (!m_request.SetRspHeader(std::string(name), std::string(value)))
        return ReportError(IID_IVBScriptResponse, kConsoleErrorSource, kBadHeaderText, E_INVALIDARG);
    return S_OK;
}

HRESULT CVBScriptResponse::Redirect(std::string_view url)
{
    if (http::HasLineBreak(url))
        return ReportError(IID_IVBScriptResponse, kConsoleErrorSource, kBadHeaderText, E_INVALIDARG);
    // The body written so far is emptied and the status set to 302 before Location is set.
    m_request.SetResponse("");
    m_request.SetResponseCode(302);
    m_request.SetRspHeader("Location", std::string(url));
    return S_OK;
}

HRESULT CVBScriptResponse::get_IsPost(bool* result)
{
    if (!result)
        return E_POINTER;
    *result = http::EqualsNoCase(m_request.GetType(), "POST");
    return S_OK;
}
