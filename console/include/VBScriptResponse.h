#pragma once

#include "automation/Bstr.h"
#include "automation/Dispatch.h"

#include <string_view>

class CHttpConfigObject;

// "Response" (and "Request") of a page: reads the request of the worker that runs the page and
// writes its answer.
class CVBScriptResponse : public automation::DispatchImpl<CVBScriptResponse>
{
public:
    static const automation::MemberTable kMembers;

    explicit CVBScriptResponse(CHttpConfigObject& request) : m_request(request) {}

    automation::HRESULT Write(std::string_view line);
    automation::HRESULT get_ReqHeader(std::string_view name, automation::BSTR* result);
    automation::HRESULT get_ReqParam(std::string_view name, automation::BSTR* result);
    automation::HRESULT get_RspHeader(std::string_view name, automation::BSTR* result);
    automation::HRESULT put_RspHeader(std::string_view name, std::string_view value);
    automation::HRESULT Redirect(std::string_view url);
    automation::HRESULT get_IsPost(bool* result);

private:
    CHttpConfigObject& m_request;
};
