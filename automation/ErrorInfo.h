#pragma once

#include "Guid.h"
#include "HResult.h"

#include <string>
#include <string_view>

namespace automation {

// The error a failing method leaves for its caller, one per thread (the process shares one table
// because this library is loaded once).
struct ErrorInfo
{
    std::string source;
    std::string description;
    IID iid{};
};

void SetErrorInfo(const ErrorInfo& info);
void ClearErrorInfo();
// Takes the thread's error information, leaving none; false when there was none.
bool GetErrorInfo(ErrorInfo& out);

// Installs error information and returns hr, so that a method can end with
// `return ReportError(IID_IComThing, "TavoScriptEngine", "Cannot find logical group.");`
HRESULT ReportError(REFIID iid, std::string_view source, std::string_view description, HRESULT hr = E_FAIL);

} // namespace automation
