#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sd_journal;

namespace evlog {

// One journal entry as a row of the Event_Log table sees it.
struct LogEntry
{
    uint64_t realtimeUsec = 0;
    std::string log;    // "System", "Application" or "Security"
    int eventType = 4;  // 1 error, 2 warning, 4 information, 8 audit success, 16 audit failure
    std::string source; // the program that wrote it
    std::string message;
    std::string category; // the service (unit) it came from
    int eventId = 0;      // the writer's process id
    std::string user;
};

// The event-log names this computer offers, as written in the pair list; the name when it is one
// of them (compared without letter case), else empty.
std::string_view KnownLogName(std::string_view name);

// The fields of one journal entry, as (name, value) pairs, decide its log and event type:
// the auth facilities and audit records are "Security", the kernel and system services "System",
// user sessions, user and local facilities and users' programs "Application".
struct JournalFields
{
    std::vector<std::pair<std::string, std::string>> fields;
    std::string_view Get(std::string_view name) const;
};
LogEntry ToLogEntry(const JournalFields& fields, uint64_t realtimeUsec);

// Reads this computer's systemd journal (or the journal files in a folder).
class JournalReader
{
public:
    // folder: empty for this computer's journal.
    explicit JournalReader(std::string folder);
    ~JournalReader();
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    // Looks at up to maxScan entries written after afterUsec (microseconds since 1970) and returns
    // those that belong to the log, in order; lastUsec is the time of the last entry looked at
    // (afterUsec when there was none).
    bool Read(std::string_view log, uint64_t afterUsec, size_t maxScan, std::vector<LogEntry>& entries,
              uint64_t& lastUsec, std::string& error);

private:
    bool Open(std::string& error);

    std::string m_folder;
    sd_journal* m_journal = nullptr;
};

} // namespace evlog
