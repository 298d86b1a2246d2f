/*
 * Moves the database service settings between the settings file and the three components through a
 * table of accessor functions, so Load, Save and Describe walk the same sections in the same
 * order. Load fills the components and remembers any connection string it could not unprotect.
 * Save rewrites each section from the components, writing such a string back unchanged when no new
 * one was set. Describe builds the same values as plain text so callers can compare two snapshots.
 */
#include "service/ServiceSettings.h"

#include "EVConsolidation.h"
#include "SysLogConsolidation.h"
#include "core/HistoryThread.h"
#include "platform/DataProtection.h"
#include "platform/DatabaseRows.h"
#include "platform/Profile.h"

#include <cstdlib>
#include <optional>

namespace service {

namespace {

// One database service: its section of the file and the component that holds its settings.
struct DatabaseService
{
    const char* section;
    void (*setEnabled)(BOOL enabled);
    void (*setDsn)(const std::string& connectionString);
    BOOL (*isEnabled)();
    std::string (*getDsn)();
    // Only the event-log entry sets this; its section also carries the numbered pair keys.
    bool hasPairs;
};

// In the order the sections are read and written.
const DatabaseService kServices[] = {
    {"EventLogConsolidation", [](BOOL on) { EVConsolidation.SetEnableEVConsolidation(on); },
     [](const std::string& dsn) { EVConsolidation.SetEVConsolidationDSN(dsn); },
     [] { return static_cast<BOOL>(EVConsolidation.IsEnableEVConsolidation()); },
     [] { return EVConsolidation.GetDSN(); }, true},
    {"History", [](BOOL on) { iHistory.SetEnableHistory(on); },
     [](const std::string& dsn) { iHistory.SetHistoryDSN(dsn); }, [] { return iHistory.IsEnabledHistory(); },
     [] {
         std::string dsn;
         iHistory.GetHistoryDSN(dsn);
         return dsn;
     },
     false},
    {"SysLogConsolidation", [](BOOL on) { SysLogConsolidation.SetEnableSysLogConsolidation(on); },
     [](const std::string& dsn) { SysLogConsolidation.SetSysLogConsolidationDSN(dsn); },
     [] { return static_cast<BOOL>(SysLogConsolidation.IsEnableSysLogConsolidation()); },
     [] { return SysLogConsolidation.GetDSN(); }, false},
};

// The site name the rows carry and the spool limit of the row writers.
constexpr const char* kRowsSection = "Databases";

// The profile functions cannot tell an empty value from a missing key; neither can this.
std::optional<std::string> Read(const std::string& file, const char* section, const std::string& key)
{
    std::optional<std::string> value = platform::ReadProfileValue(file, section, key);
    // A key written as empty therefore reads as absent, so value_or defaults apply and LoadPairs
    // stops at it.
    if (value && value->empty())
        value.reset();
    return value;
}

// The event-log pairs: Computer, Type, LastTime and LastID of pair i; an incomplete pair ends the list.
void LoadPairs(const std::string& file, const char* section)
{
    auto ToDword = [](const std::string& text) {
        // strtoul yields 0 for text that is not a number, so a damaged position loads as 0 rather
        // than failing.
        return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    };
    for (int i = 0;; ++i) {
        const std::string n = std::to_string(i);
        const std::optional<std::string> computer = Read(file, section, "Computer" + n);
        const std::optional<std::string> type = Read(file, section, "Type" + n);
        const std::optional<std::string> lastTime = Read(file, section, "LastTime" + n);
        const std::optional<std::string> lastId = Read(file, section, "LastID" + n);
        // Pairs are numbered from 0 with no gaps: if pairs 0, 1 and 3 are present, loading stops
        // at 2 and pair 3 is ignored.
        if (!computer || !type || !lastTime || !lastId)
            break;
        EVConsolidation.AddElement(*computer, *type, ToDword(*lastTime), ToDword(*lastId));
    }
}

void SavePairs(const std::string& file, const char* section)
{
    const LONG count = EVConsolidation.GetElementCount();
    for (LONG i = 0; i < count; ++i) {
        std::string computer, type;
        DWORD lastTime = 0, lastId = 0;
        // A failed fetch ends the list, so the saved numbering stays gapless for LoadPairs.
        if (!EVConsolidation.GetElement(i, computer, type, lastTime, lastId))
            break;
        const std::string n = std::to_string(i);
        platform::WriteProfileValue(file, section, "Computer" + n, computer);
        platform::WriteProfileValue(file, section, "Type" + n, type);
        platform::WriteProfileValue(file, section, "LastTime" + n, std::to_string(lastTime));
        platform::WriteProfileValue(file, section, "LastID" + n, std::to_string(lastId));
    }
}

} // namespace

BOOL ServiceSettings::Load()
{
    // Shared by the three services' rows; written by the administrator (or DbInstaller), never by Save.
    platform::SetSiteName(Read(m_fileName, kRowsSection, "Site").value_or(""));
    const std::optional<std::string> limit = Read(m_fileName, kRowsSection, "SpoolLimitMB");
    // Megabytes from 1 to 2^24 - 1 become bytes: "100" gives 100 << 20 = 104857600. A missing,
    // zero, unparsable or larger value passes 0.
    const unsigned long long megabytes = limit ? std::strtoull(limit->c_str(), nullptr, 10) : 0;
    platform::SetRowSpoolLimit(megabytes > 0 && megabytes < (1ull << 24) ? megabytes << 20 : 0);

    for (const DatabaseService& service : kServices) {
        // A missing Enabled key leaves the component's enabled flag as it was.
        if (std::optional<std::string> enabled = Read(m_fileName, service.section, "Enabled"))
            service.setEnabled(std::atol(enabled->c_str()) != 0 ? TRUE : FALSE);

        const std::string stored = Read(m_fileName, service.section, "DSN").value_or("");
        std::string dsn;
        // Cleared first, so a string that reads now forgets an earlier failure for this section.
        m_unreadable.erase(service.section);
        // A failed unprotect keeps the stored text for Save and gives the component an empty
        // string instead of undecodable text.
        if (!platform::Unprotect(stored, dsn)) {
            m_unreadable[service.section] = stored;
            dsn.clear();
        }
        service.setDsn(dsn);
        if (service.hasPairs)
            LoadPairs(m_fileName, service.section);
    }
    return TRUE;
}

std::string ServiceSettings::Describe(ReadPositions positions) const
{
    std::string text;
    for (const DatabaseService& service : kServices) {
        text.append(service.section).append("\n").append(std::to_string(service.isEnabled())).append("\n");
        text.append(service.getDsn()).append("\n");
    }
    const LONG count = EVConsolidation.GetElementCount();
    for (LONG i = 0; i < count; ++i) {
        std::string computer, type;
        DWORD lastTime = 0, lastId = 0;
        if (!EVConsolidation.GetElement(i, computer, type, lastTime, lastId))
            break;
        text.append(computer).append("\n").append(type).append("\n");
        // With LeftOut, only the computer and log of each pair are compared, not its LastTime and
        // LastID.
        if (positions == ReadPositions::Included)
            text.append(std::to_string(lastTime)).append(" ").append(std::to_string(lastId)).append("\n");
    }
    return text;
}

BOOL ServiceSettings::Save()
{
    for (const DatabaseService& service : kServices) {
        const std::string dsn = service.getDsn();
        std::string stored;
        const auto unreadable = m_unreadable.find(service.section);
        // An empty component string alongside an unreadable stored value means nothing new was
        // set, so the old stored text is kept exactly.
        if (dsn.empty() && unreadable != m_unreadable.end()) {
            stored = unreadable->second;
        } else if (!platform::Protect(dsn, stored)) {
            // Without the machine key nothing readable may be written: keep what the file holds.
            stored = Read(m_fileName, service.section, "DSN").value_or("");
        }

        // The section is dropped before rewriting so that keys of pairs beyond the current count
        // do not survive; the fallback read of DSN above must happen before this.
        platform::DeleteProfileSection(m_fileName, service.section);
        platform::WriteProfileValue(m_fileName, service.section, "Enabled",
                                    std::to_string(service.isEnabled()));
        platform::WriteProfileValue(m_fileName, service.section, "DSN", stored);
        if (service.hasPairs)
            SavePairs(m_fileName, service.section);
    }
    // Flushed once, after all three sections are written, rather than after each write.
    platform::FlushProfile(m_fileName);
    return TRUE;
}

} // namespace service
