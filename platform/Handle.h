#pragma once

// Handles to kernel objects (events, waitable timers, threads) and the waits on them.
//
// A handle is a process-wide integer; 0 and -1 are never valid, so callers test a creation
// result against both. Handle values are never reused, so a stale handle fails instead of
// reaching another object. An object is signalled or not; a wait on it returns as soon as it is
// signalled. Waiting on an auto-reset object consumes the signal (exactly one waiter gets it).
// Waits are plain waits: there are no asynchronous procedure calls, so an "alertable" wait is the
// same as any other.

#include "platform/Types.h"

#include <cstdint>
#include <span>

namespace platform {

using Handle = std::intptr_t;

constexpr Handle kNullHandle = 0;
constexpr Handle kInvalidHandleValue = -1;

constexpr DWORD kInfinite = 0xFFFFFFFF;
constexpr DWORD kWaitObject0 = 0; // + index of the signalled handle
constexpr DWORD kWaitTimeout = 0x102;
constexpr DWORD kWaitFailed = 0xFFFFFFFF; // an invalid handle, or no handles

// TRUE for a handle that names a live object.
BOOL IsValidHandle(Handle handle);

// Releases the handle. The object lives on while a wait still uses it. FALSE for an invalid handle.
BOOL CloseHandle(Handle handle);

// kWaitObject0, kWaitTimeout or kWaitFailed.
DWORD WaitForSingleObject(Handle handle, DWORD milliseconds);

// Waits until any one of the handles is signalled: kWaitObject0 + the lowest signalled index,
// kWaitTimeout, or kWaitFailed when count is 0 or any handle is invalid.
DWORD WaitForMultipleObjects(DWORD count, const Handle* handles, DWORD milliseconds);
inline DWORD WaitForMultipleObjects(std::span<const Handle> handles, DWORD milliseconds)
{
    return WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), milliseconds);
}

} // namespace platform
