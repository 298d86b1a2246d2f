#pragma once

// ComTaskGroup: one of a monitor's three task groups ("TRUE", "FALSE", "ERROR" on the page;
// "OnTrue", "OnFalse", "OnError" in the tree) as a detached copy of its bag.

#include "automation/Dispatch.h"
#include "foundation/Properties.h"

#include <string>

namespace scripting {

class ComTaskGroup : public automation::DispatchImpl<ComTaskGroup>
{
public:
    static const automation::MemberTable kMembers;

    // Key: group, computer, monitor, page word, then empty (the default group) or anything (load).
    automation::HRESULT FinalConstruct();

    automation::HRESULT get_count(int32_t* count);
    automation::HRESULT get_Enabled(int32_t* value);
    automation::HRESULT put_Enabled(int32_t value);
    automation::HRESULT get_Description(automation::BSTR* value);
    automation::HRESULT put_Description(const std::string& value);
    automation::HRESULT GetItem(const automation::Variant& index, automation::IDispatch** result);
    automation::HRESULT New(automation::IDispatch** result);
    automation::HRESULT Commit();
    // Removes every task of the group; the group itself stays, as every monitor has its three.
    automation::HRESULT Remove();

private:
    // group, computer, monitor and tree name, each followed by "\r\n": the front of a task key.
    std::string TaskKeyPrefix() const;

    CProperties m_bag;
    // Set by FinalConstruct only.
    std::string m_group;
    std::string m_computer;
    std::string m_monitor;
    std::string m_treeName;
};

} // namespace scripting
