#pragma once

// Events: a manual-reset event stays signalled until ResetEvent and releases every waiter; an
// auto-reset event releases exactly one waiter and becomes non-signalled again.

#include "platform/Handle.h"

#include <condition_variable>
#include <mutex>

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

// The same kinds of event for waits inside one object, without a handle: no table entry and no
// allocation, so an object of which a configuration holds tens of thousands makes its own for
// the cost of a mutex. Nobody else can wait on it, and it waits on nothing else.
class LocalEvent
{
public:
    LocalEvent(ResetMode mode, InitialState initial)
        : m_signalled(initial == InitialState::Signalled), m_mode(mode)
    {}
    LocalEvent(const LocalEvent&) = delete;
    LocalEvent& operator=(const LocalEvent&) = delete;

    void Set();
    void Reset();
    // Whether the event was signalled within the time (kInfinite: no limit); an auto-reset event
    // is then taken.
    bool Wait(DWORD milliseconds);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_signalled; // guarded by m_lock
    const ResetMode m_mode;
};

} // namespace platform
