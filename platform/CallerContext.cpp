/*
 * Keeps one caller pointer per thread; each CallerContextScope points it at its own copy and
 * restores the earlier pointer on destruction, so scopes nest like a stack.
 */
#include "platform/CallerContext.h"

#include <utility>

namespace platform {

namespace {
thread_local const CallerContext* t_caller = nullptr;
}

const CallerContext* GetCallerContext()
{
    return t_caller;
}

BOOL CallerHasFullAccess()
{
    return (t_caller == nullptr || t_caller->rights == kRightsFullAccess) ? TRUE : FALSE;
}

CallerContextScope::CallerContextScope(CallerContext caller)
    : m_caller(std::move(caller)), m_previous(t_caller)
{
    t_caller = &m_caller;
}

CallerContextScope::~CallerContextScope()
{
    t_caller = m_previous;
}

} // namespace platform
