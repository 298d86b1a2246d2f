#pragma once

// ComProductProperties ("Product"): the product's name and version and the number of monitoring
// objects at work, for the console's pages. No state.

#include "automation/Dispatch.h"

namespace scripting {

class ComProductProperties : public automation::DispatchImpl<ComProductProperties>
{
public:
    static const automation::MemberTable kMembers;

    automation::HRESULT FinalConstruct() { return automation::S_OK; }

    automation::HRESULT get_ProductName(automation::BSTR* value);
    automation::HRESULT get_ProductVersion(automation::BSTR* value);
    // Enabled monitors, plus the consolidated event logs while that consolidation runs, plus one
    // while syslog consolidation runs.
    automation::HRESULT get_ActiveMonitoringObjects(int32_t* value);
    // Why the configuration could not be written; empty once a save succeeded.
    automation::HRESULT get_ConfigurationSaveError(automation::BSTR* value);
};

} // namespace scripting
