#pragma once

// Who the code running on this thread works for. A console worker sets it for the length of a
// page, so that objects the page calls can tell a caller with full access from one that may only
// read. Code outside any page (the service's own threads) has no caller and is trusted.

#include "platform/Types.h"

#include <string>

namespace platform {

// The rights values of the account store: read access, read only, full access.
constexpr LONG kRightsReadAccess = 0;
constexpr LONG kRightsReadOnly = 1;
constexpr LONG kRightsFullAccess = 2;

struct CallerContext
{
    std::string userName;
    LONG rights = kRightsReadAccess;
};

// The caller of this thread's current work, or nullptr when there is none.
const CallerContext* GetCallerContext();

// TRUE when there is no caller or the caller has full access.
BOOL CallerHasFullAccess();

// Sets the caller for its lifetime and puts the previous one back at its end.
class CallerContextScope
{
public:
    explicit CallerContextScope(CallerContext caller);
    ~CallerContextScope();
    CallerContextScope(const CallerContextScope&) = delete;
    CallerContextScope& operator=(const CallerContextScope&) = delete;

private:
    CallerContext m_caller;
    const CallerContext* m_previous;
};

} // namespace platform
