/*
 * Keeps at most one pending error per thread. SetErrorInfo or ReportError installs it, and
 * GetErrorInfo hands it over once and empties the slot, so a second read finds none.
 */
#include "ErrorInfo.h"

#include <optional>

namespace automation {

namespace {
thread_local std::optional<ErrorInfo> t_error;
}

void SetErrorInfo(const ErrorInfo& info)
{
    t_error = info;
}

void ClearErrorInfo()
{
    t_error.reset();
}

bool GetErrorInfo(ErrorInfo& out)
{
    if (!t_error)
        return false;
    out = std::move(*t_error);
    t_error.reset();
    return true;
}

HRESULT ReportError(REFIID iid, std::string_view source, std::string_view description, HRESULT hr)
{
    SetErrorInfo(ErrorInfo{std::string(source), std::string(description), iid});
    return hr;
}

} // namespace automation
