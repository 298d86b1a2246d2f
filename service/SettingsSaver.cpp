/*
 * Runs a background thread that turns change notes and poll results into debounced calls of the
 * save function, with growing pauses after failures. m_pending collects the parts to write, and
 * m_changes counts notes so a wait can see a fresh one. Both, like the failure text and flags,
 * change only under m_lock. The save and poll functions are called with the lock released, so
 * NoteChange never waits for a write.
 */
#include "service/SettingsSaver.h"

#include "platform/EventLog.h"
#include "platform/Metrics.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>

namespace service {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kNotSaved = "Configuration not saved: ";

} // namespace

SettingsSaver::SettingsSaver(Save save, Poll poll, SaverTiming timing)
    : m_save(std::move(save)), m_poll(std::move(poll)), m_timing(timing)
{}

SettingsSaver::~SettingsSaver()
{
    Stop();
}

bool SettingsSaver::Start()
{
    std::lock_guard lock(m_lock);
    // A second Start on a running saver does nothing and returns true.
    if (m_running)
        return true;
    m_stopping = false;
    m_thread = platform::CreateThread("Settings saver", [this] { Run(); });
    m_running = m_thread != platform::kNullHandle;
    return m_running;
}

void SettingsSaver::Stop()
{
    platform::Handle thread;
    {
        std::lock_guard lock(m_lock);
        if (!m_running)
            return;
        m_stopping = true;
        m_wake.notify_all();
        thread = m_thread;
    }
    // The wait happens with the lock released, since Run needs the lock to see m_stopping and
    // leave.
    platform::WaitForSingleObject(thread, platform::kInfinite);
    platform::CloseHandle(thread);
    std::lock_guard lock(m_lock);
    m_thread = platform::kNullHandle;
    m_running = false;
}

void SettingsSaver::NoteChange(unsigned parts)
{
    std::lock_guard lock(m_lock);
    m_pending |= parts;
    ++m_changes;
    m_wake.notify_all();
}

std::string SettingsSaver::GetFailure() const
{
    std::lock_guard lock(m_lock);
    return m_failure;
}

void SettingsSaver::NoteOutcome(const SaveOutcome& outcome)
{
    std::lock_guard lock(m_lock);
    RecordLocked(outcome);
}

void SettingsSaver::RecordLocked(const SaveOutcome& outcome)
{
    platform::metrics::GetCounter(
        "pellion_configuration_saves_total", "Configuration saves, by outcome",
        platform::metrics::Label("outcome", outcome.failedParts ? "failed" : "saved"))
        .Add();
    if (outcome.failedParts) {
        m_pending |= outcome.failedParts;
        // Once per reason: a retry that fails alike adds nothing for the administrator.
        if (outcome.reason != m_failure)
            platform::ReportEvent(platform::EventType::Error, kNotSaved + outcome.reason);
        // An empty reason is stored as "unknown error" so that GetFailure never reads as success
        // after a failed write.
        m_failure = outcome.reason.empty() ? std::string("unknown error") : outcome.reason;
        return;
    }
    if (!m_failure.empty()) {
        platform::ReportEvent(platform::EventType::Information, "Configuration saved.");
        m_failure.clear();
    }
}

bool SettingsSaver::WaitForBurstEnd(std::unique_lock<std::mutex>& lock)
{
    const auto latest = Clock::now() + milliseconds(m_timing.maxDelayMs);
    for (;;) {
        const uint64_t seen = m_changes;
        // Each round waits for quietMs of silence, but never past latest, counted from when this
        // wait began. With 200 and 800, changes every 150 ms keep extending the wait until 800 ms,
        // and then the write goes ahead.
        const auto quietEnd = std::min(latest, Clock::now() + milliseconds(m_timing.quietMs));
        m_wake.wait_until(lock, quietEnd, [&] { return m_stopping || m_changes != seen; });
        if (m_stopping)
            return false;
        if (m_changes == seen || Clock::now() >= latest)
            return true;
    }
}

void SettingsSaver::Run()
{
    unsigned retryMs = 0;
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        if (m_pending == 0) {
            m_wake.wait_for(lock, milliseconds(m_timing.pollMs),
                            [&] { return m_stopping || m_pending != 0; });
            if (m_stopping)
                break;
            // Polled with the lock released so a slow poll does not block NoteChange; any parts
            // found are treated like an announcement.
            if (m_pending == 0 && m_poll) {
                lock.unlock();
                const unsigned found = m_poll();
                lock.lock();
                if (found) {
                    m_pending |= found;
                    ++m_changes;
                }
            }
            continue;
        }
        if (!WaitForBurstEnd(lock))
            break;
        // Taken and cleared before the save, so changes noted during the write stay pending for
        // the next round; failed parts come back through RecordLocked.
        const unsigned parts = m_pending;
        m_pending = 0;
        lock.unlock();
        const SaveOutcome outcome = m_save(parts);
        lock.lock();
        RecordLocked(outcome);
        if (!outcome.failedParts) {
            retryMs = 0;
            continue;
        }
        // Pauses double from firstRetryMs: 1000, 2000, 4000, 8000, 16000, then 30000, where 32000
        // would exceed maxRetryMs. A success resets them.
        retryMs = retryMs == 0 ? m_timing.firstRetryMs : std::min(retryMs * 2, m_timing.maxRetryMs);
        // Only Stop ends this pause early; notes that arrive meanwhile just accumulate.
        m_wake.wait_for(lock, milliseconds(retryMs), [&] { return m_stopping; });
    }
}

} // namespace service
