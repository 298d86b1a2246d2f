#pragma once

// ComComputer: one computer of a logical group as a detached copy of its bag; Commit and Remove
// find it under the group and name it had when loaded.

#include "automation/Dispatch.h"
#include "foundation/Properties.h"

#include <string>

namespace scripting {

class ComComputer : public automation::DispatchImpl<ComComputer>
{
public:
    static const automation::MemberTable kMembers;

    // Key: group "\r\n" selector (empty: a new computer; digits: zero-based index; else a name).
    automation::HRESULT FinalConstruct();

    automation::HRESULT get_Name(automation::BSTR* name);
    automation::HRESULT put_Name(const std::string& name);
    automation::HRESULT get_count(int32_t* count);
    // The maintenance windows of the live object, changed at once (see core/MaintenanceWindow.h).
    automation::HRESULT get_Maintenance(automation::BSTR* value);
    automation::HRESULT put_Maintenance(const std::string& value);
    automation::HRESULT Remove();
    automation::HRESULT Commit();
    automation::HRESULT GetItem(const automation::Variant& param, automation::IDispatch** result);
    automation::HRESULT NewGroup(automation::IDispatch** result);

private:
    // group "\r\n" computer "\r\n", the front of every monitor key.
    std::string MonitorKeyPrefix() const;

    CProperties m_bag;
    // Set by FinalConstruct only.
    bool m_new = false;
    std::string m_group;
    std::string m_nameAtLoad;
};

} // namespace scripting
