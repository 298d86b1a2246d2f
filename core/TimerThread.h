#pragma once

#include "core/ComponentAbi.h"
#include "core/CoreApi.h"
#include "platform/CriticalSection.h"
#include "platform/Handle.h"
#include "platform/Library.h"
#include "platform/Types.h"

// Binding to the timer component "PellionTimers.DLL", loaded by bare name (the program's folder
// first). The timer operations are no-ops until Init has bound them; AddTimerEvent then leaves the
// handle at -1, which callers treat as "no timer".
class PELLION_CORE_API ITimerThread
{
public:
    ITimerThread() = default;
    virtual ~ITimerThread();
    ITimerThread(const ITimerThread&) = delete;
    ITimerThread& operator=(const ITimerThread&) = delete;

    // FALSE when already loaded, when the library does not load or an export is missing (the
    // library then stays loaded, unbound).
    BOOL Init();

    // Whether Init bound the component.
    BOOL IsBound();

    void AddTimerEvent(platform::Handle& handle, DWORD delaySeconds);
    void DelTimerEvent(platform::Handle& handle);
    // The component may write to the handle it is given: it gets a copy, not the caller's variable.
    void ResetTimerEvent(platform::Handle handle, DWORD delaySeconds);
    // The component has no such entry point; the monitor keeps its own schedule.
    DWORD GetTimerValue(platform::Handle handle);

private:
    platform::CriticalSection m_lock;
    platform::LibraryHandle m_module = nullptr;
    PfnAddTimerEvent m_add = nullptr;
    PfnDelTimerEvent m_del = nullptr;
    PfnResetTimerEvent m_reset = nullptr;
};

PELLION_CORE_API extern ITimerThread iTimer;
