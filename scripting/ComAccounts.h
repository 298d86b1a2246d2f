#pragma once

// ComAccounts ("Accounts"): the console's user accounts for pages: counts them, hands out user
// objects and checks form input. No state: any number of pages call it at once.

#include "automation/Dispatch.h"
#include "platform/Types.h"

#include <string>
#include <string_view>

namespace scripting {

class ComAccounts : public automation::DispatchImpl<ComAccounts>
{
public:
    static const automation::MemberTable kMembers;

    automation::HRESULT FinalConstruct() { return automation::S_OK; }

    automation::HRESULT GetItem(const automation::Variant& param, automation::IDispatch** result);
    automation::HRESULT GetCount(int32_t* count);
    automation::HRESULT NewUser(automation::IDispatch** result);
    automation::HRESULT UserExists(const std::string& name, int32_t* exists);
    automation::HRESULT StringValid(const std::string& value, int32_t alphaNumeric, int32_t maxLength,
                                    automation::BSTR* error);
};

// The text shown next to a form field: empty when the value passes.
std::string CheckFormString(std::string_view value, bool alphaNumeric, LONG maxLength);

} // namespace scripting
