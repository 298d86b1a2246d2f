#pragma once

// ComPellionObject: one filter item of a monitor, a monitoring object from a monitor plug-in, as a
// detached copy of its bag. A new item gets its properties when the page names its plug-in file.

#include "automation/Dispatch.h"
#include "scripting/PluginItem.h"

#include <string>

namespace scripting {

class ComPellionObject : public automation::DispatchImpl<ComPellionObject>
{
public:
    static const automation::MemberTable kMembers;

    ComPellionObject() : m_item(PluginFolder::Monitors) {}

    // Key: group, computer, monitor, then "FILTER" + name (empty: a new item) or "FILTER2" + index.
    automation::HRESULT FinalConstruct();

    automation::HRESULT DefineProperties(automation::BSTR* list);
    automation::HRESULT GetProperty(const std::string& name, automation::Variant* value);
    automation::HRESULT GetPropertyDescription(const std::string& name, automation::BSTR* text);
    automation::HRESULT GetPropertyType(const std::string& name, automation::BSTR* type);
    automation::HRESULT SetPropertyBool(const std::string& name, int32_t value);
    automation::HRESULT SetPropertyLong(const std::string& name, int32_t value);
    automation::HRESULT SetPropertyDouble(const std::string& name, double value);
    automation::HRESULT SetPropertyString(const std::string& name, const std::string& value);
    automation::HRESULT GetDefaultProperty(const std::string& name, automation::Variant* value);
    automation::HRESULT get_FileName(automation::BSTR* name);
    automation::HRESULT put_FileName(const std::string& name);
    automation::HRESULT Commit();
    automation::HRESULT Remove();
    // The item's status record from the last check of its running monitor.
    automation::HRESULT get_LastResult(automation::Variant* value);
    automation::HRESULT get_LastCheckTime(automation::Variant* value);
    automation::HRESULT get_LastMessage(automation::Variant* value);
    automation::HRESULT get_StateSince(automation::Variant* value);
    automation::HRESULT get_NextCheckTime(automation::Variant* value);
    automation::HRESULT get_ResultCount(automation::Variant* value);
    // The item's response times over "1h", "24h" or "7d", as chart lines (or "ERROR: " and why).
    automation::HRESULT GetResponseTimes(const std::string& range, automation::BSTR* lines);

private:
    automation::HRESULT Status(int field, automation::Variant* value);

    PluginItem m_item;
    // Set by FinalConstruct only.
    bool m_new = false;
    std::string m_group;
    std::string m_computer;
    std::string m_monitor;
    std::string m_itemAtLoad;
};

} // namespace scripting
