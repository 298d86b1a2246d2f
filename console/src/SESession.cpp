#include "SESession.h"

#include "ConsoleClasses.h"

using namespace automation;

// Scripts see no members: the user name and rights are for the console's own code.
const MemberTable CSESession::kMembers{nullptr, 0, &IID_ISESession};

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
