// PellionTimers.DLL: the exports the core binds by name. Each timer event is a manual-reset event
// handle that the queue's one thread signals when its delay has passed; it stays signalled until
// the owner deletes or resets it.

#include "TimerQueue.h"
#include "core/ComponentAbi.h"
#include "platform/Event.h"

#include <chrono>
#include <mutex>
#include <type_traits>
#include <unordered_set>

namespace {

timers::TimerQueue& Queue()
{
    // Destroyed at unload or exit, which stops and joins the thread.
    static timers::TimerQueue queue([](timers::TimerQueue::Key key) { platform::SetEvent(key); });
    return queue;
}

// Handles this component made and has not deleted; only these may be reset or closed here.
std::mutex g_ownedLock;
std::unordered_set<platform::Handle> g_owned;

bool Owns(platform::Handle handle)
{
    std::lock_guard lock(g_ownedLock);
    return g_owned.count(handle) > 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void AddTimerEvent(platform::Handle* handle, DWORD delaySeconds)
{
    if (!handle)
        return;
    platform::Handle event = platform::CreateEvent(platform::ResetMode::Manual);
    if (event == platform::kNullHandle || event == platform::kInvalidHandleValue) {
        *handle = platform::kInvalidHandleValue;
        return;
    }
    {
        std::lock_guard lock(g_ownedLock);
        g_owned.insert(event);
    }
    Queue().Add(event, std::chrono::seconds(delaySeconds));
    *handle = event;
}

__attribute__((visibility("default"))) void DelTimerEvent(platform::Handle* handle)
{
    if (!handle)
        return;
    platform::Handle event = *handle;
    {
        std::lock_guard lock(g_ownedLock);
        if (g_owned.erase(event) == 0)
            return;
    }
    // Once Remove returns the queue cannot be signalling the handle, so closing it is safe.
    Queue().Remove(event);
    platform::CloseHandle(event);
    *handle = platform::kInvalidHandleValue;
}

__attribute__((visibility("default"))) void ResetTimerEvent(platform::Handle* handle, DWORD delaySeconds)
{
    if (!handle || !Owns(*handle))
        return;
    Queue().Remove(*handle);
    platform::ResetEvent(*handle);
    Queue().Add(*handle, std::chrono::seconds(delaySeconds));
}

// Optional: the timer-control component starts the thread at service start and stops it at
// shut-down; without these calls the thread starts on first use and ends at unload.
__attribute__((visibility("default"))) BOOL StartTimerThread()
{
    Queue().Start();
    return TRUE;
}

__attribute__((visibility("default"))) BOOL StopTimerThread()
{
    Queue().Stop();
    return TRUE;
}

} // extern "C"

static_assert(std::is_same_v<decltype(&AddTimerEvent), PfnAddTimerEvent>);
static_assert(std::is_same_v<decltype(&DelTimerEvent), PfnDelTimerEvent>);
static_assert(std::is_same_v<decltype(&ResetTimerEvent), PfnResetTimerEvent>);
