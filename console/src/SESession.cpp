#include "SESession.h"

#include "ConsoleClasses.h"

using namespace automation;

namespace {

// User and rights are read-only, so that pages can greet the user and offer change forms only to
// full access; Abandon lets the sign-out page end the session.
const Member kRows[] = {
    PropGet<&CSESession::get_UserName>("UserName", 1),
    PropGet<&CSESession::get_Rights>("Rights", 2),
    Method<&CSESession::Abandon>("Abandon", 3),
    PropGet<&CSESession::get_Token>("Token", 4),
};

} // namespace

const MemberTable CSESession::kMembers = MakeMemberTable(kRows, &IID_ISESession);

HRESULT CSESession::get_UserName(BSTR* result)
{
    if (!result)
        return E_POINTER;
    *result = SysAllocString(m_userName);
    return S_OK;
}

HRESULT CSESession::get_Rights(int32_t* result)
{
    if (!result)
        return E_POINTER;
    *result = m_rights;
    return S_OK;
}

HRESULT CSESession::Abandon()
{
    m_abandoned = true;
    return S_OK;
}

HRESULT CSESession::get_Token(BSTR* result)
{
    if (!result)
        return E_POINTER;
    *result = SysAllocString(m_token);
    return S_OK;
}
