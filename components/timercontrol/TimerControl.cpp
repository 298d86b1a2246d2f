#include "TimerControl.h"

#include "core/ComponentAbi.h"
#include "platform/Trace.h"

ITimerControl iTimerControl;

namespace {

constexpr const char* kTimerComponent = "PellionTimers.DLL";
// Optional exports of the timer component: a component without them starts its thread on first use
// and ends it when it is unloaded.
constexpr const char* kStartThread = "StartTimerThread";
constexpr const char* kStopThread = "StopTimerThread";
using PfnTimerThread = BOOL (*)();

} // namespace

ITimerControl::ITimerControl() = default;

ITimerControl::~ITimerControl()
{
    Terminate();
}

int ITimerControl::Init()
{
    std::lock_guard lock(m_lock);
    if (m_library)
        return TRUE;
    platform::LibraryHandle library = platform::LoadLibrary(kTimerComponent);
    if (!library) {
        platform::Trace("iTimerControl: %s", platform::GetLibraryError().c_str());
        return FALSE;
    }
    for (const char* name : core::kTimerFunctionNames) {
        if (!platform::GetProcAddress(library, name)) {
            platform::Trace("iTimerControl: %s has no %s", kTimerComponent, name);
            platform::FreeLibrary(library);
            return FALSE;
        }
    }
    m_library = library;
    return TRUE;
}

int ITimerControl::Startup()
{
    std::lock_guard lock(m_lock);
    if (!m_library)
        return FALSE;
    if (m_started)
        return TRUE;
    if (auto start = platform::GetProcAddressAs<PfnTimerThread>(m_library, kStartThread); start && !start())
        return FALSE;
    m_started = true;
    return TRUE;
}

int ITimerControl::Terminate()
{
    std::lock_guard lock(m_lock);
    if (!m_library)
        return TRUE;
    if (m_started) {
        if (auto stop = platform::GetProcAddressAs<PfnTimerThread>(m_library, kStopThread))
            stop();
        m_started = false;
    }
    // The core holds its own reference to the component; this only drops ours.
    platform::FreeLibrary(m_library);
    m_library = nullptr;
    return TRUE;
}
