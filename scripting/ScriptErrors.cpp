/*
 * Failures of scripting members become E_FAIL, with or without error information under
 * kErrorSource, and configuration changes are gated on the caller's access right.
 */
#include "scripting/ScriptErrors.h"

#include "automation/ErrorInfo.h"
#include "platform/CallerContext.h"

namespace scripting {

automation::HRESULT Report(const automation::IID& iid, std::string_view description)
{
    return automation::ReportError(iid, kErrorSource, description, automation::E_FAIL);
}

automation::HRESULT FailSilently()
{
    // Clearing first drops any error information left by a nested call.
    automation::ClearErrorInfo();
    return automation::E_FAIL;
}

automation::HRESULT CheckChangeAllowed(const automation::IID& iid)
{
    if (platform::CallerHasFullAccess())
        return automation::S_OK;
    return Report(iid, kAccessDeniedText);
}

} // namespace scripting
