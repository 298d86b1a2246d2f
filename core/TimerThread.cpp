/*
 * Binds the process-wide timer component on demand and forwards timer requests to its three
 * exports. Init loads the library and resolves the exports under a lock. It stores them only once
 * all three have resolved.
 */
#include "core/TimerThread.h"

ITimerThread iTimer;

ITimerThread::~ITimerThread()
{
    // The library is freed even when Init left it loaded but unbound.
    if (m_module)
        platform::FreeLibrary(m_module);
}

BOOL ITimerThread::Init()
{
    platform::CriticalSectionLock lock(m_lock);
    // A second call returns FALSE without reloading, even if the first call loaded the library and
    // then failed to bind it.
    if (m_module)
        return FALSE;
    m_module = platform::LoadLibrary("PellionTimers.DLL");
    if (!m_module)
        return FALSE;
    auto add = platform::GetProcAddressAs<PfnAddTimerEvent>(m_module, core::kTimerFunctionNames[0]);
    auto del = platform::GetProcAddressAs<PfnDelTimerEvent>(m_module, core::kTimerFunctionNames[1]);
    auto reset = platform::GetProcAddressAs<PfnResetTimerEvent>(m_module, core::kTimerFunctionNames[2]);
    if (!add || !del || !reset)
        return FALSE;
    m_add = add;
    m_del = del;
    m_reset = reset;
    return TRUE;
}

BOOL ITimerThread::IsBound()
{
    platform::CriticalSectionLock lock(m_lock);
    return m_add ? TRUE : FALSE;
}

void ITimerThread::AddTimerEvent(platform::Handle& handle, DWORD delaySeconds)
{
    if (m_add)
        m_add(&handle, delaySeconds);
    else
        handle = platform::kInvalidHandleValue;
}

void ITimerThread::DelTimerEvent(platform::Handle& handle)
{
    if (m_del)
        m_del(&handle);
}

void ITimerThread::ResetTimerEvent(platform::Handle handle, DWORD delaySeconds)
{
    if (m_reset)
        m_reset(&handle, delaySeconds);
}

DWORD ITimerThread::GetTimerValue(platform::Handle handle)
{
    return 0;
}
