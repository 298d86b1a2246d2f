/*
 * Declares the scriptable object whose combo methods each write a ready-made HTML option or select
 * text to a BSTR out parameter, plus one method that asks the service to stop. It has no fields,
 * so every call depends only on its arguments and on the sources it reads.
 */
#pragma once

// ComUtilities ("Utilities"): the option lists of the console's forms, fixed and live, and the
// page's way to stop the service. No state: any number of pages call it at once.

#include "automation/Dispatch.h"

#include <string>

namespace scripting {

class ComUtilities : public automation::DispatchImpl<ComUtilities>
{
public:
    // Built in the source file from the twelve method rows with their dispatch ids.
    static const automation::MemberTable kMembers;

    // Nothing needs preparing, so construction always succeeds.
    automation::HRESULT FinalConstruct() { return automation::S_OK; }

    automation::HRESULT ComboEventLogTypeValues(int32_t selected, automation::BSTR* text);
    automation::HRESULT ComboEventLogFilterType(int32_t selected, automation::BSTR* text);
    automation::HRESULT ComboServiceStatus(int32_t selected, automation::BSTR* text);
    automation::HRESULT ComboNetSend(int32_t selected, automation::BSTR* text);
    automation::HRESULT PellionStop();
    automation::HRESULT ComboServices(const std::string& computer, const std::string& selected,
                                      automation::BSTR* text);
    automation::HRESULT ComboComputers(const std::string& selected, automation::BSTR* text);
    automation::HRESULT ComboServiceState(int32_t selected, automation::BSTR* text);
    // selected may be a 2- or 4-byte integer or a string; any other type yields no list.
    automation::HRESULT GenerateOptions(const std::string& section, const automation::Variant& selected,
                                        automation::BSTR* text);
    automation::HRESULT ComboShares(const std::string& computer, const std::string& selected,
                                    automation::BSTR* text);
    automation::HRESULT ComboPerfObjects(const std::string& computer, const std::string& selected,
                                         automation::BSTR* text);
    automation::HRESULT ComboPerfObjectItems(const std::string& computer, const std::string& object,
                                             const std::string& kind, const std::string& selected,
                                             automation::BSTR* text);
};

} // namespace scripting
