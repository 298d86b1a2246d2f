#include "DiskSpace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/statvfs.h>

namespace {

constexpr plugin::Identity kIdentity{
    "Disk Space",
    OBJECT_TYPE_MONITOR,
    "Disk space monitor",
    "DiskSpace",
    "True when the free space of a disk falls below a threshold",
    "PellionDiskSpace.dll",
    "diskspace.plp",
    "Disk Space Monitor",
};

constexpr plugin::PropertySpec kProperties[] = {
    plugin::TextProperty("Path", "A folder on the disk to watch, for example / or /var", "/"),
    plugin::DoubleProperty("Threshold", "This item is true when the free space is below this value", 10),
    plugin::TextProperty("Unit", "The unit of Threshold: % (of the disk's size), MB or GB", "%"),
};

constexpr double kMegabyte = 1024.0 * 1024.0;

struct UnitRow
{
    const char* name;
    double bytes; // 0: percent of the size
};
constexpr UnitRow kUnits[] = {{"%", 0}, {"MB", kMegabyte}, {"GB", 1024 * kMegabyte}};

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Amount(double bytes)
{
    return bytes >= 1024 * kMegabyte ? Number(bytes / (1024 * kMegabyte)) + " GB"
                                     : Number(bytes / kMegabyte) + " MB";
}

} // namespace

CDiskSpace::CDiskSpace() : PluginObject(kIdentity, kProperties) {}

std::string CDiskSpace::HistorySubject()
{
    return plugin::Trimmed(Bag().GetStringValue("Path"));
}

plugin::Outcome CDiskSpace::Run()
{
    const std::string path = plugin::Trimmed(Bag().GetStringValue("Path"));
    const double threshold = Bag().GetDoubleValue("Threshold");
    const std::string unitText = plugin::Trimmed(Bag().GetStringValue("Unit"));
    if (path.empty())
        return plugin::Error("Path is empty: give a folder on the disk to watch.");
    // The service's current folder is its installation folder: a relative path would quietly watch
    // that disk.
    if (path.front() != '/')
        return plugin::Error("Path '" + path +
                             "' is not a full path: give a folder from /, for example /var.");
    const UnitRow* unit = nullptr;
    for (const UnitRow& row : kUnits) {
        if (strcasecmp(row.name, unitText.c_str()) == 0)
            unit = &row;
    }
    if (!unit)
        return plugin::Error("Unit '" + unitText + "' is not known: use %, MB or GB.");
    if (!(threshold >= 0) || (unit->bytes == 0 && threshold > 100))
        return plugin::Error("Threshold " + Number(threshold) + " is out of range: give a value from 0" +
                             (unit->bytes == 0 ? " to 100 %." : std::string(" ") + unit->name + " up."));

    struct statvfs disk = {};
    if (statvfs(path.c_str(), &disk) != 0)
        return plugin::Error("The free space of '" + path + "' cannot be read: " + std::strerror(errno) +
                             ".");
    // What an ordinary user may still write: the blocks kept for root do not count as free.
    const double free = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
    const double size = static_cast<double>(disk.f_blocks) * static_cast<double>(disk.f_frsize);
    // /proc and the like report no size: they hold no data, and "0 % free" would be a false alarm.
    if (size <= 0)
        return plugin::Error("'" + path +
                             "' is on a file system without a size (such as /proc): give a folder on "
                             "a disk.");
    const double percent = free * 100.0 / size;
    const double value = unit->bytes == 0 ? percent : free / unit->bytes;
    const bool below = value < threshold;
    const std::string text = "Free space of '" + path + "': " + Amount(free) + " (" + Number(percent) +
                             " %), " + (below ? "below" : "not below") + " the threshold of " +
                             Number(threshold) + " " + unit->name + ".";
    return below ? plugin::True(text) : plugin::False(text);
}

PELLION_PLUGIN_ENTRY(CDiskSpace)
