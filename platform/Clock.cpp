/*
 * Now reads whichever clock SetClock stored last, through an atomic pointer, and uses the built-in
 * system clock while none is set.
 */
#include "platform/Clock.h"

namespace platform {
namespace {

const SystemClock g_systemClock;
std::atomic<const Clock*> g_clock{nullptr};

} // namespace

void SetClock(const Clock* clock)
{
    g_clock = clock;
}

const Clock& GetClock()
{
    const Clock* clock = g_clock.load();
    return clock ? *clock : g_systemClock;
}

TimePoint Now()
{
    return GetClock().Now();
}

} // namespace platform
