#pragma once

// Events: a manual-reset event stays signalled until ResetEvent and releases every waiter; an
// auto-reset event releases exactly one waiter and becomes non-signalled again.

#include "platform/Handle.h"

namespace platform {

enum class ResetMode
{
    Manual,
    Auto,
};

enum class InitialState
{
    NotSignalled,
    Signalled,
};

// A new event handle (never 0 or -1).
Handle CreateEvent(ResetMode mode, InitialState initial = InitialState::NotSignalled);

// FALSE for a handle that is not an event.
BOOL SetEvent(Handle event);
BOOL ResetEvent(Handle event);

} // namespace platform
