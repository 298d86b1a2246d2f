/*
 * Builds settings-key prefixes by appending a fixed word and a decimal index to a parent prefix.
 * For example, ComputerPrefix("Group0", 1) gives "Group0Computer1". A negative index keeps its
 * minus sign.
 */
#include "core/KeyScheme.h"

#include "foundation/SettingsFile.h"

namespace core {

std::string GroupPrefix(int group)
{
    return "Group" + std::to_string(group);
}

std::string ComputerPrefix(const std::string& group, int computer)
{
    return group + "Computer" + std::to_string(computer);
}

std::string MonitorPrefix(const std::string& computer, int monitor)
{
    return computer + "Monitor" + std::to_string(monitor);
}

std::string ItemPrefix(const std::string& group, int item)
{
    return group + "Item" + std::to_string(item);
}

} // namespace core

CSettingsFile& GetCoreSettingsFile()
{
    return GetSettingsFile();
}
