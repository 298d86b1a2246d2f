#pragma once

// Waitable timers: a timer becomes signalled when its due time passes and, when it has a period,
// again every period after that. A manual-reset timer stays signalled until it is set again or
// cancelled; an auto-reset timer releases one waiter per expiry (expiries missed while nobody
// waited collapse into one).

#include "platform/Event.h"
#include "platform/Handle.h"

namespace platform {

// A new, inactive timer.
Handle CreateWaitableTimer(ResetMode mode);

// Clears the signal and arms the timer: due after dueMilliseconds, then every periodMilliseconds
// (0: once). FALSE for a handle that is not a timer.
BOOL SetWaitableTimer(Handle timer, DWORD dueMilliseconds, DWORD periodMilliseconds = 0);

// Stops the timer; its signal state does not change.
BOOL CancelWaitableTimer(Handle timer);

} // namespace platform
