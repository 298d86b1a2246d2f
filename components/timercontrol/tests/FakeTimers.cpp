// A stand-in for PellionTimers.DLL that counts how its thread is started and stopped.
#include "platform/Handle.h"
#include "platform/Types.h"

namespace {
int g_starts = 0;
int g_stops = 0;
} // namespace

extern "C" {

void AddTimerEvent(platform::Handle* handle, DWORD)
{
    *handle = platform::kInvalidHandleValue;
}

void DelTimerEvent(platform::Handle*) {}

#ifndef WITHOUT_RESET
void ResetTimerEvent(platform::Handle*, DWORD) {}
#endif

BOOL StartTimerThread()
{
    ++g_starts;
    return TRUE;
}

BOOL StopTimerThread()
{
    ++g_stops;
    return TRUE;
}

int FakeTimerStarts()
{
    return g_starts;
}

int FakeTimerStops()
{
    return g_stops;
}
}
