#pragma once

// Threads. CreateThread starts a named thread that runs the function and returns a handle that
// becomes signalled when the function has returned; the caller closes it. Every thread has an
// id (GetCurrentThreadId) unique for the life of the process and never reused; a thread that
// was not started here gets one on first use. Each id has a message queue (MessageQueue.h).
// An exception that escapes the function is traced and ends the thread.

#include "platform/Handle.h"

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Returns the thread handle, or kNullHandle when no thread could be started. The name (the
// first 15 bytes reach the operating system) shows in traces, debuggers and ps.
Handle CreateThread(std::string_view name, std::function<void()> function, DWORD* threadId = nullptr);

DWORD GetCurrentThreadId();

// Names the calling thread; for threads not started by CreateThread (the main thread).
void SetCurrentThreadName(std::string_view name);
std::string GetCurrentThreadName();

void Sleep(DWORD milliseconds);

} // namespace platform
