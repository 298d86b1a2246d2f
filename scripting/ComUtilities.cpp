/*
 * Builds the HTML that the console's form pages put inside select elements and returns it as a
 * BSTR. Fixed lists come from the choice tables here or from named option sections. Live lists
 * come from the service manager, the inventory file or the performance objects, and services and
 * performance objects are read only for this computer. When a source cannot be read, a method
 * returns whatever FailSilently gives, so the page gets no list. The member table at the end binds
 * each method to its dispatch id.
 */
#include "scripting/ComUtilities.h"

#include "core/DllManager.h"
#include "platform/ComputerName.h"
#include "platform/Inventory.h"
#include "platform/ServiceControl.h"
#include "scripting/ClassIds.h"
#include "scripting/OptionTables.h"
#include "scripting/PerfObjects.h"
#include "scripting/ScriptErrors.h"
#include "scripting/ServiceStop.h"

#include <span>
#include <strings.h>

namespace scripting {

using namespace automation;

namespace {

// The complete select elements of members 1 to 4.
struct SelectChoice
{
    LONG value;
    std::string_view text;
};

// Each value is a single bit, from 1 up to 16.
constexpr SelectChoice kEventTypeChoices[] = {
    {1, "Errors"}, {2, "Warnings"}, {4, "Information"}, {8, "Audit Success"}, {16, "Audit Failure"},
};
constexpr SelectChoice kFilterTypeChoices[] = {
    {1, "Event source name"},
    {2, "Event type"},
    {4, "Event category"},
    {8, "Event description"},
    {16, "Search for a string in description"},
    {32, "Active user of the event"},
};
// Value 1 stands for a user and 0 for a computer; the &nbsp; entity is part of each option's text.
constexpr SelectChoice kNetSendChoices[] = {{1, "Send to user&nbsp;"}, {0, "Send to a computer&nbsp;"}};

// Lists the choices in table order, each on its own CRLF-ended line after the indent. The choice
// whose value equals selected gets the selected attribute; if none does, no option is marked.
// Example: kEventTypeChoices with selected 4 gives the line "  <option value=4
// selected>Information".
std::string SelectElement(std::string_view name, std::string_view indent,
                          std::span<const SelectChoice> choices, LONG selected)
{
    std::string out = "<select name=\"" + std::string(name) + "\" size=1>\r\n";
    for (const SelectChoice& choice : choices) {
        out += indent;
        out += "<option value=" + std::to_string(choice.value);
        out += choice.value == selected ? " selected>" : ">";
        out += choice.text;
        out += "\r\n";
    }
    out += "</select>\r\n";
    return out;
}

HRESULT Text(const std::string& text, BSTR* out)
{
    *out = SysAllocString(text);
    return S_OK;
}

// Appended after each live option; GenerateOptions passes an empty line end instead.
constexpr std::string_view kLiveLineEnd = "\n";

// Linux lists only this computer's services and performance objects.
bool IsThisComputer(std::string computer)
{
    // The parameter is a copy, so dropping a leading pair of backslashes makes "\\\\HOST" and
    // "HOST" compare the same without changing the caller's string. An empty name also counts as
    // this computer.
    if (computer.rfind("\\\\", 0) == 0)
        computer.erase(0, 2);
    return computer.empty() || strcasecmp(computer.c_str(), platform::GetComputerName().c_str()) == 0 ||
           strcasecmp(computer.c_str(), "localhost") == 0;
}

bool LoadInventory(platform::Inventory& inventory)
{
    std::string error;
    // The error text is thrown away, so any result other than Loaded simply reads as false.
    return inventory.Load(GetAppPath(), error) == platform::InventoryLoad::Loaded;
}

std::string WithComment(const std::string& name, const std::string& comment)
{
    // Example: "PC1" with comment "Lab" gives "PC1 ( Lab )"; an empty comment leaves the bare
    // name.
    return comment.empty() ? name : name + " ( " + comment + " )";
}

} // namespace

HRESULT ComUtilities::ComboEventLogTypeValues(int32_t selected, BSTR* text)
{
    return Text(SelectElement("EventType", "  ", kEventTypeChoices, selected), text);
}

HRESULT ComUtilities::ComboEventLogFilterType(int32_t selected, BSTR* text)
{
    return Text(SelectElement("FilterType", "  ", kFilterTypeChoices, selected), text);
}

HRESULT ComUtilities::ComboServiceStatus(int32_t selected, BSTR* text)
{
    return ComboEventLogFilterType(selected, text);
}

HRESULT ComUtilities::ComboNetSend(int32_t selected, BSTR* text)
{
    return Text(SelectElement("DestinationType", "   ", kNetSendChoices, selected), text);
}

HRESULT ComUtilities::PellionStop()
{
    // The permission check runs before anything else and its failure code is passed on unchanged.
    // A stop request that is refused becomes an error reported against IID_IComUtilities.
    if (HRESULT hr = CheckChangeAllowed(IID_IComUtilities); FAILED(hr))
        return hr;
    if (!RequestServiceStop())
        return Report(IID_IComUtilities, "The service cannot be stopped from the console.");
    return S_OK;
}

HRESULT ComUtilities::ComboServices(const std::string& computer, const std::string& selected, BSTR* text)
{
    // Any computer other than this one yields no list. Each option pairs the service name with its
    // display name, and selected is compared with the name case-sensitively.
    if (!IsThisComputer(computer))
        return FailSilently();
    std::vector<platform::ServiceEntry> services;
    if (!platform::ServiceManager::Open()->EnumServices(services))
        return FailSilently();
    std::string out;
    for (const platform::ServiceEntry& service : services)
        AppendOption(out, service.name, service.displayName, service.name == selected, kLiveLineEnd);
    return Text(out, text);
}

HRESULT ComUtilities::ComboComputers(const std::string& selected, BSTR* text)
{
    platform::Inventory inventory;
    if (!LoadInventory(inventory))
        return FailSilently();
    std::string out;
    for (const platform::InventoryComputer& computer : inventory.EnumerateComputers()) {
        std::string name = computer.name;
        // The leading backslash pair is removed before use, names left empty are skipped, and
        // selected is matched without regard to case.
        if (name.rfind("\\\\", 0) == 0)
            name.erase(0, 2);
        if (name.empty())
            continue;
        AppendOption(out, name, WithComment(name, computer.comment),
                     strcasecmp(name.c_str(), selected.c_str()) == 0, kLiveLineEnd);
    }
    return Text(out, text);
}

HRESULT ComUtilities::ComboServiceState(int32_t, BSTR* text)
{
    return Text("", text);
}

HRESULT ComUtilities::GenerateOptions(const std::string& section, const Variant& selected, BSTR* text)
{
    // selected picks the mode. A 2- or 4-byte integer matches rows by value and writes the numbers
    // as option values. A string matches rows by text and uses the text as the value too. Any
    // other variant type, or an unknown section, yields no list. Example: a VT_I2 of 3 marks the
    // row whose value is 3.
    const bool byValue = selected.vt == VT_I2 || selected.vt == VT_I4;
    if (!byValue && selected.vt != VT_BSTR)
        return FailSilently();
    const std::span<const OptionRow> rows = FindOptionSection(section);
    if (rows.empty())
        return FailSilently();
    // This is read only in by-value mode; a VT_I2 keeps its number in iVal, not lVal.
    const LONG selectedValue = selected.vt == VT_I2 ? selected.iVal : selected.lVal;
    std::string out;
    for (const OptionRow& row : rows) {
        if (byValue)
            AppendOption(out, std::to_string(row.value), row.text, row.value == selectedValue, "");
        else
            AppendOption(out, row.text, row.text, row.text == selected.StringView(), "");
    }
    return Text(out, text);
}

HRESULT ComUtilities::ComboShares(const std::string& computer, const std::string& selected, BSTR* text)
{
    platform::Inventory inventory;
    if (!LoadInventory(inventory))
        return FailSilently();
    std::string name = computer;
    if (name.rfind("\\\\", 0) == 0)
        name.erase(0, 2);
    // The inventory is searched with the stripped name. A computer it does not know yields no
    // list, and empty share names are skipped.
    const platform::InventoryComputer* found = inventory.Find(name);
    if (!found)
        return FailSilently();
    std::string out;
    for (const std::string& share : found->shares) {
        if (share.empty())
            continue;
        AppendOption(out, share, share, strcasecmp(share.c_str(), selected.c_str()) == 0, kLiveLineEnd);
    }
    return Text(out, text);
}

HRESULT ComUtilities::ComboPerfObjects(const std::string& computer, const std::string& selected, BSTR* text)
{
    if (!IsThisComputer(computer))
        return FailSilently();
    // An empty selection falls back to the default object, so that object shows as chosen.
    const std::string_view chosen = selected.empty() ? kDefaultPerfObject : std::string_view(selected);
    std::string out;
    for (const std::string& object : PerfObjectNames())
        AppendOption(out, object, object, object == chosen, kLiveLineEnd);
    return Text(out, text);
}

HRESULT ComUtilities::ComboPerfObjectItems(const std::string& computer, const std::string& object,
                                           const std::string& kind, const std::string& selected, BSTR* text)
{
    if (!IsThisComputer(computer))
        return FailSilently();
    const std::string_view name = object.empty() ? kDefaultPerfObject : std::string_view(object);
    std::vector<std::string> items;
    // Only the exact kind "Instances" lists instances; every other kind lists the object's
    // counters. An unknown object gives no list. An object without instances gives a single
    // explanatory option. A listed object that currently has none gives a different explanatory
    // option.
    if (kind == "Instances") {
        switch (PerfObjectInstances(name, items)) {
        case PerfInstances::Unknown:
            return FailSilently();
        case PerfInstances::NotSupported:
            return Text(
                "<option>This Object does not support variable instances - this field must be empty</option>",
                text);
        case PerfInstances::Listed:
            break;
        }
        if (items.empty())
            return Text("<option>This Object does not currently have any instances - this field must be "
                        "empty</option>",
                        text);
    } else {
        auto counters = PerfObjectCounters(name);
        if (!counters)
            return FailSilently();
        items = std::move(*counters);
    }
    std::string out;
    for (const std::string& item : items)
        AppendOption(out, item, item, item == selected, kLiveLineEnd);
    return Text(out, text);
}

namespace {

// Dispatch ids run from 1 to 12; MakeMemberTable ties these rows to IID_IComUtilities.
const Member kRows[] = {
    Method<&ComUtilities::ComboEventLogTypeValues>("ComboEventLogTypeValues", 1),
    Method<&ComUtilities::ComboEventLogFilterType>("ComboEventLogFilterType", 2),
    Method<&ComUtilities::ComboServiceStatus>("ComboServiceStatus", 3),
    Method<&ComUtilities::ComboNetSend>("ComboNetSend", 4),
    Method<&ComUtilities::PellionStop>("PellionStop", 5),
    Method<&ComUtilities::ComboServices>("ComboServices", 6),
    Method<&ComUtilities::ComboComputers>("ComboComputers", 7),
    Method<&ComUtilities::ComboServiceState>("ComboServiceState", 8),
    Method<&ComUtilities::GenerateOptions>("GenerateOptions", 9),
    Method<&ComUtilities::ComboShares>("ComboShares", 10),
    Method<&ComUtilities::ComboPerfObjects>("ComboPerfObjects", 11),
    Method<&ComUtilities::ComboPerfObjectItems>("ComboPerfObjectItems", 12),
};

} // namespace

const MemberTable ComUtilities::kMembers = MakeMemberTable(kRows, &IID_IComUtilities);

} // namespace scripting
