/*
 * Applies the console forms' per-property checks to a plug-in object's property bag.
 * CheckPluginFields walks the fixed kRules table, skips properties the bag lacks, renders each
 * present value as the form's text, and lets Check judge it by its rule. Some rules also read
 * DllName, Unit or the property's stored type from the same bag. Each fault is stored as a field
 * error under the prefix and the walk goes on, so one call reports every bad field. A valid MAC
 * address held as a string is rewritten in place to its twelve-digit form.
 */
#include "service/api/FieldRules.h"

#include <algorithm>
#include <cctype>

namespace apiv1 {

namespace {

enum class Rule
{
    None,
    Mac,
    Port,
    Required,
    Url,
    TimeOut,
    Threshold,
    HttpStatus,
    Folder,
    Choice,
};

struct Named
{
    const char* name;
    Rule rule;
};

// As the forms' rule table; "Path" and "TimeOut" depend on the plug-in (below).
constexpr Named kRules[] = {
    {"MACAddress", Rule::Mac},
    {"Port", Rule::Port},
    {"HostName", Rule::Required},
    {"ProcessName", Rule::Required},
    {"ServiceName", Rule::Required},
    {"MailServer", Rule::Required},
    {"DestinationAddress", Rule::Required},
    {"Destination", Rule::Required},
    {"URL", Rule::Url},
    {"TimeOut", Rule::TimeOut},
    {"Unit", Rule::Choice},
    {"Threshold", Rule::Threshold},
    {"ExpectedStatus", Rule::HttpStatus},
    {"Path", Rule::Folder},
    {"ServiceStatus", Rule::Choice},
    {"DestinationType", Rule::Choice},
};

struct Choices
{
    const char* name;
    std::vector<std::string> values;
};

// The allowed text for each Choice-rule property; a Choice property with no entry here is never
// refused.
const Choices kChoices[] = {
    {"Unit", {"%", "MB", "GB"}},
    {"ServiceStatus", {"4", "1", "2", "3"}},
    {"DestinationType", {"0", "1"}},
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The property's value as the form would have posted it.
std::string TextOf(const CProperties& bag, const std::string& name)
{
    // Bools and longs come out as decimal digits, and doubles use %.17g so that the text reads
    // back as the same value.
    switch (bag.GetPropertyType(name)) {
    case kPropertyBool:
        return std::to_string(bag.GetBoolValue(name));
    case kPropertyLong:
        return std::to_string(bag.GetLongValue(name));
    case kPropertyDouble: {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", bag.GetDoubleValue(name));
        return text;
    }
    default:
        return bag.GetStringValue(name);
    }
}

// Accepts an optional leading "-" followed by digits only, and the 12-character cap keeps stoll
// from overflowing. For example, "0080" passes a 1 to 65535 check as 80, while "-" or "1.5" fails.
bool WholeNumberIn(const std::string& text, long long low, long long high)
{
    if (text.empty() || text.size() > 12)
        return false;
    size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size() || text.find_first_not_of("0123456789", start) != std::string::npos)
        return false;
    const long long value = std::stoll(text);
    return value >= low && value <= high;
}

std::string Check(Rule rule, const CProperties& bag, const std::string& name, const std::string& value)
{
    // DllName is lower-cased, so the plug-in-dependent rules ignore its case.
    const std::string plugin = Lower(bag.GetStringValue("DllName"));
    switch (rule) {
    case Rule::None:
        return {};
    case Rule::Mac:
        return NormalizedMac(value).empty()
                   ? "must be a MAC address: six pairs of hex digits, as 02:00:00:00:00:21, "
                     "02-00-00-00-00-21 or 020000000021"
                   : "";
    case Rule::Port:
        return WholeNumberIn(value, 1, 65535) ? "" : "must be a port number from 1 to 65535";
    case Rule::Required:
        return value.empty() ? "is required" : "";
    case Rule::Url: {
        const std::string lower = Lower(value);
        return (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) && value.size() >= 10
                   ? ""
                   : "must be the page's address, beginning with http:// or https://";
    }
    case Rule::TimeOut: {
        // The upper bound depends on the plug-in: 120000 ms for the DLL named here, and 60000 ms
        // for every other.
        const long long most = plugin == "pellionhttp.dll" ? 120000 : 60000;
        return WholeNumberIn(value, 1, most) ? "" : "must be milliseconds from 1 to " + std::to_string(most);
    }
    case Rule::Threshold: {
        // A threshold kept as text is read with atof, so non-numeric text reads as 0; otherwise
        // the stored double is used.
        const double number = bag.GetPropertyType(name) == kPropertyString ? std::atof(value.c_str())
                                                                           : bag.GetDoubleValue(name);
        if (number < 0)
            return "must be 0 or more";
        // The cap of 100 applies only when the same bag's Unit is "%".
        if (bag.GetStringValue("Unit") == "%" && number > 100)
            return "a percentage is at most 100";
        return {};
    }
    case Rule::HttpStatus:
        return WholeNumberIn(value, 100, 599) ? "" : "must be an HTTP status from 100 to 599";
    case Rule::Folder:
        // The folder rule applies to one plug-in only; for all others, any Path passes.
        if (plugin != "pelliondiskspace.dll")
            return {};
        return !value.empty() && value[0] == '/' ? "" : "must be a folder path beginning with /";
    case Rule::Choice:
        // Compares the text form, so a numeric ServiceStatus of 4 is checked as "4".
        for (const Choices& choices : kChoices)
            if (name == choices.name &&
                std::find(choices.values.begin(), choices.values.end(), value) == choices.values.end())
                return "must be one of the offered values";
        return {};
    }
    return {};
}

} // namespace

std::string NormalizedMac(const std::string& text)
{
    std::string trimmed = text;
    trimmed.erase(0, trimmed.find_first_not_of(" \t"));
    trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
    const bool colons = trimmed.find(':') != std::string::npos;
    const bool dashes = trimmed.find('-') != std::string::npos;
    // Only 12 bare characters, or 17 characters with separators, are considered; mixing ":" and
    // "-" is refused.
    if ((colons && dashes) || (trimmed.size() != 12 && trimmed.size() != 17))
        return {};
    // In the 17-character form, positions 2, 5, 8, 11 and 14 must be separators, as in
    // "02:00:00:00:00:21".
    if (trimmed.size() == 17)
        for (size_t i = 2; i < 17; i += 3)
            if (trimmed[i] != ':' && trimmed[i] != '-')
                return {};
    std::string digits;
    for (char c : trimmed)
        if (c != ':' && c != '-')
            digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Exactly twelve hex digits must remain once the separators are removed, so a 12-character
    // text that holds separators, or a "G", is refused.
    if (digits.size() != 12 || digits.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return {};
    return digits;
}

void CheckPluginFields(CProperties& bag, const std::string& prefix, Json& fieldErrors)
{
    for (const Named& named : kRules) {
        if (bag.GetPropertyType(named.name) == kPropertyNone)
            continue;
        const std::string value = TextOf(bag, named.name);
        const std::string fault = Check(named.rule, bag, named.name, value);
        if (!fault.empty()) {
            fieldErrors[prefix + named.name] = fault;
            continue;
        }
        // The rewrite happens only after the check passed and only for a string property; for
        // example, "02-00-00-00-00-21" is stored as "020000000021".
        if (named.rule == Rule::Mac && bag.GetPropertyType(named.name) == kPropertyString)
            bag.SetStringProperty(named.name, NormalizedMac(value));
    }
}

} // namespace apiv1
