#include "core/ConfigurationChange.h"

#include <mutex>

namespace core {

namespace {

std::mutex g_handlerLock;
std::function<void()> g_handler;

} // namespace

void SetConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(g_handlerLock);
    g_handler = std::move(handler);
}

void NoteConfigurationChange()
{
    // Called under the lock so that a handler being removed is never called afterwards.
    std::lock_guard lock(g_handlerLock);
    if (g_handler)
        g_handler();
}

} // namespace core
