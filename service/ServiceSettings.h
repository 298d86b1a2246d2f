#pragma once

// The database service settings file: for each of the three database services (event-log
// consolidation, history, syslog consolidation) an enabled flag and a connection string, plus the
// event-log consolidation's (computer, event log) pairs with their read positions. Read into the
// components at start-up, written back from them at shut-down. The section "Databases" holds what
// the three share: the site name their rows carry ("Site", default the computer's name) and the size
// limit of each one's spool file in megabytes ("SpoolLimitMB", default 100); only read here.
//
// Connection strings carry database passwords, so the file holds them only in the machine's
// protected form; a value in the older nibble-exchanged form is read and written back protected.
// Both run on the service's main thread; the components serialise their own state.

#include "platform/Types.h"

#include <map>
#include <string>

namespace service {

class ServiceSettings
{
public:
    explicit ServiceSettings(std::string fileName) : m_fileName(std::move(fileName)) {}

    // A missing file or key leaves the component's own default. 1.
    BOOL Load();
    // Rewrites the three sections. 1.
    BOOL Save();

    const std::string& GetFileName() const { return m_fileName; }
    // The components' current settings as Save would write them, unprotected, for telling whether
    // they changed; never for display or storage.
    // Without the read positions, it tells whether a setting changed.
    enum class ReadPositions
    {
        Included,
        LeftOut
    };
    std::string Describe(ReadPositions positions = ReadPositions::Included) const;

private:
    // By section: the stored text of a connection string this machine cannot read (another
    // machine's key, a damaged value), written back as it was unless the service was given a new
    // string meanwhile.
    std::map<std::string, std::string> m_unreadable;
    std::string m_fileName;
};

} // namespace service
