/*
 * Runs one plug-in job and records it. The constructor fills the property bag with the table's
 * defaults and the identity; PerformJob checks Enabled, calls the subclass's Run and passes the
 * outcome to Finish, which stores StatusMsg, feeds monitor response times and decides whether to
 * write a history event. m_lastStatus and m_lastText carry the previous outcome between runs, so a
 * monitor writes only changes. Exceptions from Run become error outcomes.
 */
#include "PluginObject.h"

#include "core/HistoryThread.h"
#include "core/ResponseTimes.h"
#include "platform/ComputerName.h"

#include <exception>

namespace plugin {

// m_propertyList is set before the body runs, so SetPropertyList gets the full editor list; the
// identity is held by reference and must outlive the object.
PluginObject::PluginObject(const Identity& identity, std::span<const PropertySpec> properties)
    : CPellionObjectInterface(identity.displayName, identity.type), m_identity(identity),
      m_propertyList(EditorPropertyList(properties))
{
    CProperties& bag = Bag();
    AddProperties(bag, properties);
    bag.SetLongProperty("Type", identity.type);
    bag.SetStringProperty("Name", identity.name);
    bag.SetStringProperty("ShortName", identity.shortName);
    bag.SetStringProperty("Description", identity.description);
    bag.SetStringProperty("DllName", identity.dllName);
    bag.SetStringProperty("PlpName", identity.plpName);
    bag.SetBoolProperty("Enabled", 1);
    bag.SetPropertyList(m_propertyList);
}

std::string PluginObject::DefineProperties()
{
    return m_propertyList;
}

std::string PluginObject::HistoryComputer()
{
    // An empty or blank ComputerName property means this computer's own name.
    std::string computer = Trimmed(Bag().GetStringValue("ComputerName"));
    return computer.empty() ? platform::GetComputerName() : computer;
}

void PluginObject::WriteHistory(short type, const std::string& description)
{
    const std::string name = Bag().GetStringValue("Name");
    // Keywords join the item name, the subject and the tag with commas: name "web", subject "srv"
    // and tag "Http" give "web,srv,Http".
    iHistory.AddHistoryEvent(type, HistoryComputer(), name,
                             name + "," + HistorySubject() + "," + m_identity.keywordTag, description);
}

ENUM_JOB_STATUS PluginObject::PerformJob()
{
    try {
        // A disabled object writes a warning on every call and skips Finish, so change tracking
        // and response times stay untouched.
        if (!IsEnabled()) {
            WriteHistory(kHistoryWarning, kDisabledText);
            Bag().SetStringProperty("StatusMsg", kDisabledText);
            BuildMessage();
            return JOB_STATUS_ERROR;
        }
        return Finish(Run());
    } catch (const std::exception& failure) {
        // Finish may itself throw while writing history; the inner catch keeps the promise that
        // nothing leaves PerformJob and falls back to a bare error status.
        try {
            return Finish(Error(std::string("Unexpected failure: ") + failure.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            return Finish(Error("Unexpected failure."));
        } catch (...) {
        }
    }
    return JOB_STATUS_ERROR;
}

ENUM_JOB_STATUS PluginObject::Finish(const Outcome& outcome)
{
    Bag().SetStringProperty("StatusMsg", outcome.text);
    // A negative time means no answer, so no sample is recorded.
    if (m_identity.type == OBJECT_TYPE_MONITOR && outcome.milliseconds >= 0)
        core::RecordResponseTime(Bag().GetStringValue("Name"), outcome.milliseconds);
    // An error with another reason than the last one is news as well.
    const bool changed = !m_lastStatus || *m_lastStatus != outcome.status ||
                         (outcome.status == JOB_STATUS_ERROR && outcome.text != m_lastText);
    // The outcome is stored before the history decision, so the next run compares with this one
    // even when no event is written.
    m_lastStatus = outcome.status;
    m_lastText = outcome.text;
    // A monitor item's finding is news when it changes; a task's run is news every time.
    if (m_identity.type == OBJECT_TYPE_MONITOR && !changed)
        return outcome.status;
    // A status outside these three writes nothing but is still returned.
    switch (outcome.status) {
    case JOB_STATUS_ERROR:
        WriteHistory(kHistoryError, outcome.text);
        break;
    case JOB_STATUS_FALSE:
        WriteHistory(kHistoryWarning, outcome.text);
        break;
    case JOB_STATUS_TRUE:
        WriteHistory(kHistoryInformation, outcome.text);
        break;
    }
    return outcome.status;
}

// All-blank text gives an empty string; only space, tab, CR and LF are trimmed.
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace plugin
