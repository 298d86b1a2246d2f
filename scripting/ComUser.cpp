/*
 * Represents one user account for scripts as a copy of its account record, with every access to
 * the copy under m_lock. FinalConstruct loads the record by index or name, or starts a new one
 * when no key is given. Edits stay on the copy until Commit turns a newly entered clear-text
 * password into a digest and writes the record through SetUser. Remove deletes the account named
 * in the copy. Passwords are never returned: the getter gives a fixed mask, which put_Password
 * ignores when sent back.
 */
#include "scripting/ComUser.h"

#include "scripting/ClassIds.h"
#include "scripting/ObjectCreation.h"
#include "scripting/ObjectKey.h"
#include "scripting/ScriptErrors.h"
#include "service/AccountPassword.h"
#include "service/MainThread.h"

#include <climits>

namespace scripting {

using namespace automation;

namespace {

// Shown instead of any stored value, so a page that posts it back unchanged leaves the password
// alone.
constexpr std::string_view kPasswordMask = "**********";

} // namespace

HRESULT ComUser::FinalConstruct()
{
    const Variant* parameter = GetConstructionParameter();
    // No parameter means a new account, whose password counts as clear text from the start.
    if (!parameter) {
        m_new = true;
        m_clearText = true;
        return S_OK;
    }
    const ItemSelector selector = SelectItem(*parameter);
    CMainThread* tree = g_pMainThread;
    BOOL found = FALSE;
    switch (selector.kind) {
    case ItemSelector::Kind::Index:
        // The range is checked before narrowing to LONG, so an out-of-range index fails rather
        // than wrapping.
        found = tree && selector.index >= INT_MIN && selector.index <= INT_MAX &&
                tree->GetUser(static_cast<LONG>(selector.index), m_record);
        break;
    case ItemSelector::Kind::Name:
        found = tree && tree->GetUser(selector.name, m_record);
        break;
    // A selector for a new item or an unreadable one fails here; only a missing parameter creates
    // a new account.
    case ItemSelector::Kind::New:
    case ItemSelector::Kind::Invalid:
        break;
    }
    return found ? S_OK : FailSilently();
}

HRESULT ComUser::GetText(const char* name, BSTR* value)
{
    std::lock_guard lock(m_lock);
    *value = SysAllocString(m_record.GetProperties().GetStringValue(name));
    return S_OK;
}

HRESULT ComUser::SetText(const char* name, const std::string& value)
{
    std::lock_guard lock(m_lock);
    m_record.GetProperties().SetStringProperty(name, value);
    return S_OK;
}

HRESULT ComUser::get_Description(BSTR* value)
{
    return GetText("Description", value);
}

HRESULT ComUser::put_Description(const std::string& value)
{
    return SetText("Description", value);
}

HRESULT ComUser::get_RealName(BSTR* value)
{
    return GetText("RealName", value);
}

HRESULT ComUser::put_RealName(const std::string& value)
{
    return SetText("RealName", value);
}

HRESULT ComUser::get_Enabled(int32_t* value)
{
    std::lock_guard lock(m_lock);
    *value = m_record.GetProperties().GetBoolValue("Enabled");
    return S_OK;
}

HRESULT ComUser::put_Enabled(int32_t value)
{
    std::lock_guard lock(m_lock);
    m_record.GetProperties().SetBoolProperty("Enabled", value);
    return S_OK;
}

HRESULT ComUser::get_Name(BSTR* value)
{
    return GetText("Name", value);
}

HRESULT ComUser::put_Name(const std::string& value)
{
    return SetText("Name", value);
}

HRESULT ComUser::get_Password(BSTR* value)
{
    std::lock_guard lock(m_lock);
    *value = SysAllocString(m_new ? std::string_view() : kPasswordMask);
    return S_OK;
}

HRESULT ComUser::put_Password(const std::string& value)
{
    // Compared before locking, since nothing in the object is read.
    if (value == kPasswordMask)
        return S_OK;
    std::lock_guard lock(m_lock);
    m_record.GetProperties().SetStringProperty("Password", value);
    // Marks the bag's Password as clear text for Commit to hash.
    m_clearText = true;
    return S_OK;
}

HRESULT ComUser::get_Rights(BSTR* value)
{
    return GetText("Rights", value);
}

HRESULT ComUser::put_Rights(const std::string& value)
{
    return SetText("Rights", value);
}

HRESULT ComUser::Commit()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComUser); FAILED(hr))
        return hr;
    if (!g_pMainThread)
        return FailSilently();
    CAccountRecord record;
    std::string clearText;
    {
        std::lock_guard lock(m_lock);
        // Copied under the lock so the slow hashing and store calls run on a snapshot.
        record = m_record;
        if (m_clearText)
            clearText = m_record.GetProperties().GetStringValue("Password");
    }
    // There are three cases. New clear text is hashed, and an empty stored password stays empty.
    // Otherwise the store's digest is kept. Example: a new account whose password was never set
    // has empty clear text and an empty stored value, so "" is written.
    if (!clearText.empty() || record.GetProperties().GetStringValue("Password").empty()) {
        // Hashed outside the lock: it takes a fraction of a second.
        std::string digest = clearText.empty() ? std::string() : service::MakePasswordDigest(clearText);
        // An empty digest from a non-empty password means hashing failed, and nothing is stored.
        if (!clearText.empty() && digest.empty())
            return Report(IID_IComUser, "The password could not be stored.");
        record.GetProperties().SetStringProperty("Password", digest);
    } else {
        // Unchanged here: the store's current digest stays (a login may have brought it up to date
        // since this copy was read), so the account's sessions go on.
        CAccountRecord current;
        if (g_pMainThread->GetUser(record.GetName(), current))
            record.GetProperties().SetStringProperty("Password",
                                                     current.GetProperties().GetStringValue("Password"));
    }
    {
        std::lock_guard lock(m_lock);
        // Only Password is written back, so edits other calls made meanwhile survive; the copy now
        // holds the digest, not clear text.
        m_record.GetProperties().SetStringProperty("Password",
                                                   record.GetProperties().GetStringValue("Password"));
        m_clearText = false;
    }
    g_pMainThread->SetUser(record);
    return S_OK;
}

HRESULT ComUser::Remove()
{
    if (HRESULT hr = CheckChangeAllowed(IID_IComUser); FAILED(hr))
        return hr;
    std::string login;
    {
        std::lock_guard lock(m_lock);
        // Deletes by the name in the copy, so a put_Name before Remove changes which account is
        // removed.
        login = m_record.GetName();
    }
    if (!g_pMainThread || !g_pMainThread->DelUser(login))
        return FailSilently();
    return S_OK;
}

namespace {

// Dispatch ids 1 to 8, with each property's getter and setter sharing one id.
const Member kRows[] = {
    PropGet<&ComUser::get_Description>("Description", 1),
    PropPut<&ComUser::put_Description>("Description", 1),
    PropGet<&ComUser::get_RealName>("RealName", 2),
    PropPut<&ComUser::put_RealName>("RealName", 2),
    PropGet<&ComUser::get_Enabled>("Enabled", 3),
    PropPut<&ComUser::put_Enabled>("Enabled", 3),
    PropGet<&ComUser::get_Name>("Name", 4),
    PropPut<&ComUser::put_Name>("Name", 4),
    PropGet<&ComUser::get_Password>("Password", 5),
    PropPut<&ComUser::put_Password>("Password", 5),
    PropGet<&ComUser::get_Rights>("Rights", 6),
    PropPut<&ComUser::put_Rights>("Rights", 6),
    Method<&ComUser::Commit>("Commit", 7),
    Method<&ComUser::Remove>("Remove", 8),
};

} // namespace

const MemberTable ComUser::kMembers = MakeMemberTable(kRows, &IID_IComUser);

} // namespace scripting
