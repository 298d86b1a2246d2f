/*
 * Trims and checks ProcessName, then asks the process table for running processes of that name. It
 * reports true with the count and the first ids, false when none match, and an error when the
 * process list cannot be read.
 */
#include "Process.h"

#include "ProcessTable.h"

namespace {

constexpr plugin::Identity kIdentity{
    "Process",
    OBJECT_TYPE_MONITOR,
    "Process monitor",
    "Process",
    "True when a program runs on the computer of the service",
    "PellionProcess.dll",
    "process.plp",
    "Process Monitor",
};

constexpr plugin::PropertySpec kProperties[] = {
    plugin::TextProperty("ProcessName",
                         "The program's name as the process list shows it, without folder (for "
                         "example sshd); letter case counts"),
};

constexpr std::size_t kListedIds = 5;

} // namespace

CProcess::CProcess() : PluginObject(kIdentity, kProperties) {}

std::string CProcess::HistorySubject()
{
    return plugin::Trimmed(Bag().GetStringValue("ProcessName"));
}

plugin::Outcome CProcess::Run()
{
    const std::string name = plugin::Trimmed(Bag().GetStringValue("ProcessName"));
    if (name.empty())
        return plugin::Error("ProcessName is empty: give the name of the program to watch.");
    // Matching compares names without a folder, so a path could never match; it is rejected rather
    // than reported as false.
    if (name.find('/') != std::string::npos)
        return plugin::Error("ProcessName '" + name + "' holds a folder: give the program's name only.");

    const std::optional<std::vector<pid_t>> listed = process::FindProcesses(name);
    // nullopt and an empty list mean different things: an unreadable process list is an error, not
    // a sign that nothing runs.
    if (!listed)
        return plugin::Error("The process list of this computer cannot be read (/proc is not available).");
    const std::vector<pid_t>& found = *listed;
    if (found.empty())
        return plugin::False("No process named '" + name + "' runs.");
    std::string ids;
    // At most five ids are listed, in the ascending order FindProcesses gives; seven matches end
    // in "(7 processes: 10, 11, 12, 13, 14, ...)".
    for (std::size_t i = 0; i < found.size() && i < kListedIds; ++i)
        ids += (ids.empty() ? "" : ", ") + std::to_string(found[i]);
    if (found.size() > kListedIds)
        ids += ", ...";
    return plugin::True("Process '" + name + "' runs (" + std::to_string(found.size()) +
                        (found.size() == 1 ? " process: " : " processes: ") + ids + ").");
}

PELLION_PLUGIN_ENTRY(CProcess)
