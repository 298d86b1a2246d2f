/*
 * Holds the site name and the spool limit in process-wide atomics so row writers read them without
 * a lock; the site name is filled in from the computer name on first read.
 */
#include "platform/DatabaseRows.h"

#include "platform/ComputerName.h"

#include <atomic>
#include <memory>

namespace platform {

namespace {

// Read for every row written: no lock on the way.
std::atomic<std::shared_ptr<const std::string>> g_site;
std::atomic<uint64_t> g_spoolLimit{kDefaultRowSpoolLimit};

} // namespace

std::string GetSiteName()
{
    std::shared_ptr<const std::string> site = g_site.load();
    // Two first readers may both build a name. compare_exchange keeps the first one stored, and
    // the loser returns that one, so every caller sees the same string.
    if (!site) {
        site = std::make_shared<const std::string>(GetComputerName());
        std::shared_ptr<const std::string> unset;
        if (!g_site.compare_exchange_strong(unset, site))
            site = unset;
    }
    return *site;
}

void SetSiteName(const std::string& name)
{
    g_site.store(std::make_shared<const std::string>(name.empty() ? GetComputerName() : name));
}

uint64_t GetRowSpoolLimit()
{
    return g_spoolLimit.load();
}

void SetRowSpoolLimit(uint64_t bytes)
{
    g_spoolLimit = bytes == 0 ? kDefaultRowSpoolLimit : bytes;
}

} // namespace platform
