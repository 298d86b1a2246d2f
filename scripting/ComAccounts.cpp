/*
 * Implements the Accounts scripting object. It reads counts and existence from g_pMainThread and
 * gives neutral answers when that is null. Its item methods create User objects through
 * CreateObjectWithParameter, and it validates form strings. kMembers maps each script-visible name
 * and dispatch id to a method.
 */
#include "scripting/ComAccounts.h"

#include "scripting/ClassIds.h"
#include "scripting/ObjectCreation.h"
#include "scripting/ScriptErrors.h"
#include "service/MainThread.h"

namespace scripting {

using namespace automation;

// Length is checked before characters, so an over-long value reports size even if it also has bad
// characters. Size is cast to long long so it compares with the signed maxLength; with maxLength 0
// every value fails. Example: "a b" with maxLength 10 fails when alphaNumeric is true and passes
// (returns empty) when it is false.
std::string CheckFormString(std::string_view value, bool alphaNumeric, LONG maxLength)
{
    if (value.size() < 1 || static_cast<long long>(value.size()) > maxLength)
        return "Size must be between 1 and " + std::to_string(maxLength);
    for (char c : value) {
        const bool letterOrDigit =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (letterOrDigit || (!alphaNumeric && c == ' '))
            continue;
        // The loop returns on the first rejected character, so only one message is ever produced.
        return alphaNumeric ? "String can only contain characters: 'A' to 'Z', 'a' to 'z', '0' to '9', '_' "
                              "(underscore)"
                            : "String can only contain characters: 'A' to 'Z', 'a' to 'z', '0' to '9', '_' "
                              "(underscore), ' ' (space)";
    }
    return {};
}

HRESULT ComAccounts::GetItem(const Variant& param, IDispatch** result)
{
    // A missing script argument becomes a null parameter, so the User object is constructed the
    // same way NewUser constructs one.
    const Variant* parameter = param.IsMissing() ? nullptr : &param;
    if (!CreateObjectWithParameter(CLSID_ComUser, IID_IComUser, reinterpret_cast<void**>(result), parameter))
        return Report(IID_IComAccounts, "Couldn't create User object");
    return S_OK;
}

HRESULT ComAccounts::GetCount(int32_t* count)
{
    *count = g_pMainThread ? g_pMainThread->GetUserCount() : 0;
    return S_OK;
}

HRESULT ComAccounts::NewUser(IDispatch** result)
{
    // The permission check runs before any object is created, and its failing HRESULT goes back
    // unchanged.
    if (HRESULT hr = CheckChangeAllowed(IID_IComAccounts); FAILED(hr))
        return hr;
    // Failure here returns an error without a text message, unlike GetItem, which reports one.
    if (!CreateObjectWithParameter(CLSID_ComUser, IID_IComUser, reinterpret_cast<void**>(result), nullptr))
        return FailSilently();
    return S_OK;
}

HRESULT ComAccounts::UserExists(const std::string& name, int32_t* exists)
{
    *exists = g_pMainThread && g_pMainThread->UserExists(name) ? 1 : 0;
    return S_OK;
}

// The script gets an empty BSTR when the value passes. Any nonzero alphaNumeric selects the
// stricter rule without spaces.
HRESULT ComAccounts::StringValid(const std::string& value, int32_t alphaNumeric, int32_t maxLength,
                                 BSTR* error)
{
    *error = SysAllocString(CheckFormString(value, alphaNumeric != 0, maxLength));
    return S_OK;
}

namespace {

// The numbers are the dispatch ids. Renumbering changes what a caller bound by id reaches.
const Member kRows[] = {
    Method<&ComAccounts::GetItem>("GetItem", 1),         Method<&ComAccounts::GetCount>("GetCount", 2),
    Method<&ComAccounts::NewUser>("NewUser", 3),         Method<&ComAccounts::UserExists>("UserExists", 4),
    Method<&ComAccounts::StringValid>("StringValid", 5),
};

} // namespace

const MemberTable ComAccounts::kMembers = MakeMemberTable(kRows, &IID_IComAccounts);

} // namespace scripting
