/*
 * Declares the shared class and interface identifiers defined in ClassIds.cpp, so each translation
 * unit refers to the same single object rather than its own copy.
 */
#pragma once

// Class and interface identifiers of the service's scripting classes (type library PELLIONPROLib).

#include "automation/Guid.h"

namespace scripting {

// Each extern here needs a definition in ClassIds.cpp with the same name and type, or linking
// fails. Identifiers come in pairs: the class first, then its interface.
extern const automation::CLSID CLSID_ComLogicalGroups;
extern const automation::IID IID_IComLogicalGroups;
extern const automation::CLSID CLSID_ComLogicalGroup;
extern const automation::IID IID_IComLogicalGroup;
extern const automation::CLSID CLSID_ComComputer;
extern const automation::IID IID_IComComputer;
extern const automation::CLSID CLSID_ComPellionGroup;
extern const automation::IID IID_IComPellionGroup;
extern const automation::CLSID CLSID_ComPellionObject;
extern const automation::IID IID_IComPellionObject;
extern const automation::CLSID CLSID_ComTaskGroup;
extern const automation::IID IID_IComTaskGroup;
extern const automation::CLSID CLSID_ComTaskObject;
extern const automation::IID IID_IComTaskObject;
extern const automation::CLSID CLSID_ComAccounts;
extern const automation::IID IID_IComAccounts;
extern const automation::CLSID CLSID_ComUser;
extern const automation::IID IID_IComUser;
extern const automation::CLSID CLSID_ComHistory;
extern const automation::IID IID_IComHistory;
extern const automation::CLSID CLSID_ComSysLog;
extern const automation::IID IID_IComSysLog;
extern const automation::CLSID CLSID_ComEventLogConsolidation;
extern const automation::IID IID_IComEventLogConsolidation;
extern const automation::CLSID CLSID_ComUtilities;
extern const automation::IID IID_IComUtilities;
extern const automation::CLSID CLSID_ComProductProperties;
extern const automation::IID IID_IComProductProperties;

} // namespace scripting
