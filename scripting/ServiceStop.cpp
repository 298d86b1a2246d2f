/*
 * Holds one process-wide stop action under a mutex. A page's request runs a copy of that action
 * outside the lock.
 */
#include "scripting/ServiceStop.h"

#include <mutex>

namespace scripting {

namespace {

std::mutex g_lock;
std::function<void()> g_action;

} // namespace

void SetServiceStopAction(std::function<void()> action)
{
    std::lock_guard lock(g_lock);
    g_action = std::move(action);
}

bool RequestServiceStop()
{
    std::function<void()> action;
    {
        std::lock_guard lock(g_lock);
        // The action is copied out so that it runs without holding g_lock, and it can then call
        // SetServiceStopAction without deadlocking.
        action = g_action;
    }
    if (!action)
        return false;
    action();
    return true;
}

} // namespace scripting
