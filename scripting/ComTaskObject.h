#pragma once

// ComTaskObject: one task of a monitor's task group, an object from a task plug-in, as a detached
// copy of its bag. A new task gets its properties when the page names its plug-in file.

#include "automation/Dispatch.h"
#include "scripting/PluginItem.h"

#include <string>

namespace scripting {

class ComTaskObject : public automation::DispatchImpl<ComTaskObject>
{
public:
    static const automation::MemberTable kMembers;

    ComTaskObject() : m_item(PluginFolder::Tasks) {}

    // Key: group, computer, monitor, tree name, then empty (a new task), "NR\r\n" + index or
    // "ST\r\n" + name (digits alone: an index, else a name).
    automation::HRESULT FinalConstruct();

    automation::HRESULT get_FileName(automation::BSTR* name);
    automation::HRESULT put_FileName(const std::string& name);
    automation::HRESULT Commit();
    automation::HRESULT DefineProperties(automation::BSTR* list);
    automation::HRESULT GetDefaultProperty(const std::string& name, automation::Variant* value);
    automation::HRESULT GetProperty(const std::string& name, automation::Variant* value);
    automation::HRESULT GetPropertyDescription(const std::string& name, automation::BSTR* text);
    automation::HRESULT GetPropertyType(const std::string& name, automation::BSTR* type);
    automation::HRESULT SetPropertyBool(const std::string& name, int32_t value);
    automation::HRESULT SetPropertyLong(const std::string& name, int32_t value);
    automation::HRESULT SetPropertyDouble(const std::string& name, double value);
    automation::HRESULT SetPropertyString(const std::string& name, const std::string& value);
    automation::HRESULT GetName(automation::BSTR* name);
    automation::HRESULT Remove();

private:
    PluginItem m_item;
    // Set by FinalConstruct only.
    bool m_new = false;
    std::string m_group;
    std::string m_computer;
    std::string m_monitor;
    std::string m_treeName;
    std::string m_taskAtLoad;
};

} // namespace scripting
