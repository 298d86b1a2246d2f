#pragma once

// Writes the service's settings files soon after they change, so that a crash or a power cut loses
// nothing an administrator did. Changes are announced (NoteChange) or found by a cheap poll; a
// burst of changes gives one write, at most maxDelayMs after its first change. A failed write keeps
// what it failed to write pending, is reported to the event log (once per reason) and retried with
// growing pauses until a write succeeds; meanwhile GetFailure tells the console why.
//
// Threads: the saver's own thread ("Settings saver") calls the poll and save functions and does the
// waiting; NoteChange, GetFailure and Stop run on any thread. m_lock guards the pending parts, the
// failure text and the flags. Stop ends the thread without a last write: the owner saves at its
// stop itself.

#include "platform/Handle.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace service {

// The settings files, as bits of a mask.
enum SettingsPart : unsigned
{
    kTreePart = 1,
    kAccountsPart = 2,
    kServicesPart = 4,
};

struct SaveOutcome
{
    unsigned failedParts = 0; // of the parts asked for
    std::string reason;       // why the first of them failed
};

struct SaverTiming
{
    unsigned quietMs = 200;    // a burst ends after this long without a change
    unsigned maxDelayMs = 800; // a change is written at most this long after it was made
    unsigned pollMs = 250;
    unsigned firstRetryMs = 1000;
    unsigned maxRetryMs = 30000;
};

class SettingsSaver
{
public:
    using Save = std::function<SaveOutcome(unsigned parts)>;
    // The parts that changed without an announcement since the last call.
    using Poll = std::function<unsigned()>;

    SettingsSaver(Save save, Poll poll, SaverTiming timing = {});
    ~SettingsSaver();
    SettingsSaver(const SettingsSaver&) = delete;
    SettingsSaver& operator=(const SettingsSaver&) = delete;

    bool Start();
    // Parts noted but not yet written stay pending.
    void Stop();

    void NoteChange(unsigned parts);
    // Why the last write failed; empty when it succeeded or none was tried.
    std::string GetFailure() const;
    // Records the outcome of a write made by the owner itself (its stop-time save).
    void NoteOutcome(const SaveOutcome& outcome);

private:
    void Run();
    // Waits until pending parts should be written; false when stopping.
    bool WaitForBurstEnd(std::unique_lock<std::mutex>& lock);
    void RecordLocked(const SaveOutcome& outcome);

    const Save m_save;
    const Poll m_poll;
    const SaverTiming m_timing;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    unsigned m_pending = 0;
    uint64_t m_changes = 0; // counts announcements, so a wait can tell a new one came
    std::string m_failure;
    bool m_stopping = false;
    bool m_running = false;
    platform::Handle m_thread = platform::kNullHandle;
};

} // namespace service
