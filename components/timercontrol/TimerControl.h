#pragma once

// The timer-control component (libPellionCoreControl.so, linked by the service): it makes sure the
// timer component PellionTimers.DLL is there before the core binds it, and owns that component's
// thread for the life of the service.

#include "platform/Library.h"
#include "platform/Types.h"

#include <mutex>

class ITimerControl
{
public:
    ITimerControl();
    virtual ~ITimerControl();
    ITimerControl(const ITimerControl&) = delete;
    ITimerControl& operator=(const ITimerControl&) = delete;

    // Loads PellionTimers.DLL (the program's folder first) and checks that it has the timer
    // functions the core binds. Non-zero on success.
    int Init();
    // Starts the timer component's thread. Non-zero when it runs.
    int Startup();
    // Stops the timer component's thread and releases the component.
    int Terminate();

private:
    std::mutex m_lock;
    platform::LibraryHandle m_library = nullptr;
    bool m_started = false;
};

extern ITimerControl iTimerControl;
