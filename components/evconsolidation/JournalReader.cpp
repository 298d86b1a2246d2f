#include "JournalReader.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <pwd.h>
#include <strings.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace evlog {

namespace {

constexpr std::array<std::string_view, 3> kLogNames{"System", "Application", "Security"};

int ToNumber(std::string_view text, int fallback)
{
    int value = fallback;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : fallback;
}

std::string UserName(std::string_view uid)
{
    if (uid.empty())
        return {};
    int id = ToNumber(uid, -1);
    if (id < 0)
        return std::string(uid);
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(static_cast<uid_t>(id), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return std::string(uid);
}

std::string_view Classify(const JournalFields& f)
{
    int facility = ToNumber(f.Get("SYSLOG_FACILITY"), -1);
    std::string_view transport = f.Get("_TRANSPORT");
    if (facility == 4 || facility == 10 || transport == "audit")
        return "Security";
    if (transport == "kernel")
        return "System";
    if (!f.Get("_SYSTEMD_USER_UNIT").empty() || facility == 1 || (facility >= 16 && facility <= 23) ||
        ToNumber(f.Get("_UID"), 0) >= 1000)
        return "Application";
    return "System";
}

} // namespace

std::string_view KnownLogName(std::string_view name)
{
    for (auto known : kLogNames) {
        if (name.size() == known.size() && strncasecmp(name.data(), known.data(), name.size()) == 0)
            return known;
    }
    return {};
}

std::string_view JournalFields::Get(std::string_view name) const
{
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    return {};
}

LogEntry ToLogEntry(const JournalFields& f, uint64_t realtimeUsec)
{
    LogEntry entry;
    entry.realtimeUsec = realtimeUsec;
    entry.log = std::string(Classify(f));
    int priority = ToNumber(f.Get("PRIORITY"), 6);
    if (entry.log == "Security")
        entry.eventType = priority <= 4 ? 16 : 8;
    else
        entry.eventType = priority <= 3 ? 1 : priority == 4 ? 2 : 4;
    for (auto name : {"SYSLOG_IDENTIFIER", "_COMM", "_SYSTEMD_UNIT"}) {
        if (!f.Get(name).empty()) {
            entry.source = std::string(f.Get(name));
            break;
        }
    }
    if (entry.source.empty())
        entry.source = "journal";
    entry.message = std::string(f.Get("MESSAGE"));
    entry.category =
        std::string(!f.Get("_SYSTEMD_UNIT").empty() ? f.Get("_SYSTEMD_UNIT") : f.Get("_SYSTEMD_USER_UNIT"));
    entry.eventId = ToNumber(f.Get("_PID"), 0);
    entry.user = UserName(f.Get("_UID"));
    return entry;
}

JournalReader::JournalReader(std::string folder) : m_folder(std::move(folder)) {}

JournalReader::~JournalReader()
{
    if (m_journal)
        sd_journal_close(m_journal);
}

bool JournalReader::Open(std::string& error)
{
    if (m_journal)
        return true;
    int rc = m_folder.empty() ? sd_journal_open(&m_journal, SD_JOURNAL_LOCAL_ONLY)
                              : sd_journal_open_directory(&m_journal, m_folder.c_str(), 0);
    if (rc < 0) {
        m_journal = nullptr;
        error = std::string("the journal cannot be opened: ") + std::strerror(-rc);
        return false;
    }
    // Watching the files lets sd_journal_process add those that appear later (rotation, new boots).
    sd_journal_get_fd(m_journal);
    return true;
}

bool JournalReader::Read(std::string_view log, uint64_t afterUsec, size_t maxScan,
                         std::vector<LogEntry>& entries, uint64_t& lastUsec, std::string& error)
{
    entries.clear();
    lastUsec = afterUsec;
    if (!Open(error))
        return false;
    // Files that appeared since the last read (rotation, a new boot) join the view.
    sd_journal_process(m_journal);
    int rc = sd_journal_seek_realtime_usec(m_journal, afterUsec + 1);
    if (rc < 0) {
        error = std::string("the journal cannot be searched: ") + std::strerror(-rc);
        return false;
    }
    JournalFields fields;
    for (size_t scanned = 0; scanned < maxScan;) {
        rc = sd_journal_next(m_journal);
        if (rc < 0) {
            error = std::string("the journal cannot be read: ") + std::strerror(-rc);
            return false;
        }
        if (rc == 0)
            break;
        uint64_t usec = 0;
        if (sd_journal_get_realtime_usec(m_journal, &usec) < 0 || usec <= afterUsec)
            continue; // entries out of time order across files are passed over
        ++scanned;
        lastUsec = std::max(lastUsec, usec);
        fields.fields.clear();
        const void* data = nullptr;
        size_t length = 0;
        SD_JOURNAL_FOREACH_DATA(m_journal, data, length)
        {
            std::string_view field(static_cast<const char*>(data), length);
            size_t equals = field.find('=');
            if (equals != std::string_view::npos)
                fields.fields.emplace_back(field.substr(0, equals), field.substr(equals + 1));
        }
        LogEntry entry = ToLogEntry(fields, usec);
        if (entry.log == log)
            entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace evlog
