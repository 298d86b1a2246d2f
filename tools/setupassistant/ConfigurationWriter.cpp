/*
 * Turns the scanned server lists into the service's configuration text, flattening each preset
 * monitor into key=value lines whose keys are built by joining prefixes. WriteConfiguration writes
 * the fixed sections, then one Group<i> block for each entry of LogicalGroups. Within a group,
 * each computer's monitors are written by Monitor, and their filters and task lists are written as
 * Item<n> objects. A key such as Group0Computer1Monitor2FiltersItem0Name comes out of that chain.
 * Monitor slices a monitor's bags by position, so it depends on the order in which the presets add
 * their values.
 */
#include "tools/setupassistant/ConfigurationWriter.h"

#include <cmath>
#include <cstdio>

namespace setupassistant {

namespace {

constexpr const char* kEndOfLine = "\r\n";

void Line(std::string& out, const std::string& key, const std::string& value)
{
    out += key;
    out += '=';
    out += value;
    out += kEndOfLine;
}

// The service reads an empty value as a missing key, which would end the object's list: an
// empty text is stored as the service's own empty marker. Values are single lines.
std::string StoredText(const std::string& text)
{
    if (text.empty())
        return "# # #";
    // Each CR and each LF becomes a space of its own, so "a\r\nb" is stored as "a  b".
    std::string out = text;
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// The service stores DOUBLE values in thousandths.
std::string StoredDouble(double value)
{
    char text[64];
    // Rounds to the nearest whole thousandth: 1.2345 becomes 1234.5, which rounds to 1235 and is
    // printed as "1235".
    std::snprintf(text, sizeof text, "%.0f", std::round(value * 1000.0));
    return text;
}

// Writes the entries in [from, to), clamped to the bag's size, so an end past the size is harmless
// and an end at or below from writes nothing. Longs and Strings follow the same rule.
void Bools(std::string& out, const std::string& prefix,
           const std::vector<std::pair<std::string, BOOL>>& values, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < values.size(); ++i)
        Line(out, prefix + values[i].first, values[i].second ? "1" : "0");
}

void Longs(std::string& out, const std::string& prefix,
           const std::vector<std::pair<std::string, LONG>>& values, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < values.size(); ++i)
        Line(out, prefix + values[i].first, std::to_string(values[i].second));
}

void Doubles(std::string& out, const std::string& prefix,
             const std::vector<std::pair<std::string, double>>& values)
{
    for (const auto& [name, value] : values)
        Line(out, prefix + name, StoredDouble(value));
}

void Strings(std::string& out, const std::string& prefix,
             const std::vector<std::pair<std::string, std::string>>& values, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < values.size(); ++i)
        Line(out, prefix + values[i].first, StoredText(values[i].second));
}

void Item(std::string& out, const std::string& prefix, const PresetObject& item)
{
    Bools(out, prefix, item.bools, 0, item.bools.size());
    Longs(out, prefix, item.longs, 0, item.longs.size());
    Doubles(out, prefix, item.doubles);
    Strings(out, prefix, item.strings, 0, item.strings.size());
}

// Objects are numbered from 0 in list order by appending Item<n> to the group's prefix.
void Items(std::string& out, const std::string& groupPrefix, const std::vector<PresetObject>& items)
{
    for (size_t n = 0; n < items.size(); ++n)
        Item(out, groupPrefix + "Item" + std::to_string(n), items[n]);
}

// Gives an end index that leaves out the last two entries. For 4 entries it is 2, so a range
// starting at 1 covers only index 1; with fewer than 2 entries it is 0.
size_t UpToThirdLast(size_t size)
{
    return size >= 2 ? size - 2 : 0;
}

void Monitor(std::string& out, const std::string& prefix, const PresetMonitor& monitor)
{
    // The monitor's own bag: IsScheduled, Pending, TimerValue.
    Bools(out, prefix, monitor.bools, 0, 2);
    Longs(out, prefix, monitor.longs, 0, 1);

    // The filter block gets the monitor's remaining values (bools from index 2, longs from index
    // 1, every double and every string), then the filter items.
    const std::string filters = prefix + "Filters";
    Bools(out, filters, monitor.bools, 2, monitor.bools.size());
    Longs(out, filters, monitor.longs, 1, monitor.longs.size());
    Doubles(out, filters, monitor.doubles);
    Strings(out, filters, monitor.strings, 0, monitor.strings.size());
    Items(out, filters, monitor.filters);

    const struct
    {
        const char* name;
        const std::vector<PresetObject>* tasks;
    } taskGroups[] = {
        {"True", &monitor.trueTasks}, {"False", &monitor.falseTasks}, {"Error", &monitor.errorTasks}};
    // Take a preset monitor with longs TimerValue, RetryCount, Type, UID and strings Name,
    // StatusMsg, Operator, Description. Each task group below copies only RetryCount and StatusMsg
    // from those bags and writes Type, UID, Name, Operator and Description itself. With UID 7, the
    // True, False and Error groups get UIDs 8, 9 and 10; a missing UID reads as 0. Doubles are not
    // written for task groups.
    const LONG uid = monitor.Long("UID");
    for (size_t g = 0; g < std::size(taskGroups); ++g) {
        const std::string group = prefix + taskGroups[g].name;
        Bools(out, group, monitor.bools, 2, monitor.bools.size());
        Longs(out, group, monitor.longs, 1, UpToThirdLast(monitor.longs.size()));
        Line(out, group + "Type", "0");
        Line(out, group + "UID", std::to_string(uid + static_cast<LONG>(g) + 1));
        Strings(out, group, monitor.strings, 1, UpToThirdLast(monitor.strings.size()));
        Line(out, group + "Name", "Pellion Object Interface");
        Line(out, group + "Operator", "AND");
        Line(out, group + "Description", "Pellion Object Interface");
        Items(out, group, *taskGroups[g].tasks);
    }
}

} // namespace

const std::vector<LogicalGroup>& LogicalGroups()
{
    // This order sets the Group index in the file. Each entry names the ServerLists member that
    // holds its servers.
    static const std::vector<LogicalGroup> groups{
        {"Microsoft Exchange Servers", &ServerLists::exchange},
        {"Microsoft SQL Servers", &ServerLists::sqlServer},
        {"Microsoft IIS Servers", &ServerLists::iis},
        {"Microsoft ISA Servers", &ServerLists::isa},
        {"Linux Servers", &ServerLists::linuxHosts},
    };
    return groups;
}

std::string WriteLogicalGroup(int index, const std::string& name, const std::vector<Server>& servers)
{
    std::string out;
    const std::string group = "Group" + std::to_string(index);
    Line(out, group + "Name", StoredText(name));
    // Computers are numbered from 0 within each group, and their monitors from 0 within each
    // computer.
    for (size_t j = 0; j < servers.size(); ++j) {
        const std::string computer = group + "Computer" + std::to_string(j);
        Line(out, computer + "Name", StoredText(servers[j].name));
        for (size_t k = 0; k < servers[j].monitors.size(); ++k)
            Monitor(out, computer + "Monitor" + std::to_string(k), servers[j].monitors[k]);
    }
    return out;
}

std::string WriteConfiguration(const std::string& installFolder, const ServerLists& lists)
{
    std::string out;
    out += "[ConfigSite]";
    out += kEndOfLine;
    Line(out, "ConfigRoot", installFolder + "/PellionConfigSite");
    Line(out, "ConfigPort", "5005");
    out += "[PellionProService]";
    out += kEndOfLine;
    Line(out, "ApplicationPath", installFolder);
    out += "[Monitors]";
    out += kEndOfLine;
    // Every logical group is written, empty ones included, so the indexes run from 0 to 4 with no
    // gaps.
    int index = 0;
    for (const auto& group : LogicalGroups())
        out += WriteLogicalGroup(index++, group.name, lists.*group.servers);
    return out;
}

} // namespace setupassistant
