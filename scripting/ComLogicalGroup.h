#pragma once

// ComLogicalGroup: one logical group as a detached copy of its bag. Nothing reaches the tree until
// Commit or Remove; the name the group had when loaded is the key Commit finds it under.

#include "automation/Dispatch.h"
#include "foundation/Properties.h"

#include <string>

namespace scripting {

class ComLogicalGroup : public automation::DispatchImpl<ComLogicalGroup>
{
public:
    static const automation::MemberTable kMembers;

    // Reads the construction parameter: none (a new group), a one-based index or a name.
    automation::HRESULT FinalConstruct();

    automation::HRESULT get_Name(automation::BSTR* name);
    automation::HRESULT put_Name(const std::string& name);
    automation::HRESULT get_count(int32_t* count);
    // The maintenance windows of the live object, changed at once (see core/MaintenanceWindow.h).
    automation::HRESULT get_Maintenance(automation::BSTR* value);
    automation::HRESULT put_Maintenance(const std::string& value);
    automation::HRESULT GetItem(const automation::Variant& param, automation::IDispatch** result);
    automation::HRESULT New(automation::IDispatch** result);
    automation::HRESULT Remove();
    automation::HRESULT Commit();
    automation::HRESULT IsConflict(int32_t* conflict);

private:
    CProperties m_bag;
    // Set by FinalConstruct only.
    bool m_new = false;
    std::string m_nameAtLoad;
};

} // namespace scripting
