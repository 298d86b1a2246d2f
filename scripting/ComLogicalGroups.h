#pragma once

// ComLogicalGroups ("LogicalGroups"): the list of logical groups, the page's way into the tree.
// No state: any number of pages call it at once.

#include "automation/Dispatch.h"

namespace scripting {

class ComLogicalGroups : public automation::DispatchImpl<ComLogicalGroups>
{
public:
    static const automation::MemberTable kMembers;

    automation::HRESULT FinalConstruct() { return automation::S_OK; }

    automation::HRESULT get_count(int32_t* count);
    // A ComLogicalGroup for the one-based index or the name; no argument: a new group.
    automation::HRESULT GetItem(const automation::Variant& param, automation::IDispatch** result);
    automation::HRESULT NewGroup(automation::IDispatch** result);
};

} // namespace scripting
