#pragma once

// ComUser: one console account as a detached copy of its record. The password reads back only as
// a mask; a password the page writes is kept in clear text until Commit stores its digest.

#include "automation/Dispatch.h"
#include "service/AccountRecord.h"

#include <mutex>
#include <string>

namespace scripting {

class ComUser : public automation::DispatchImpl<ComUser>
{
public:
    static const automation::MemberTable kMembers;

    // No parameter: a new account; a one-based index or a login: a stored one.
    automation::HRESULT FinalConstruct();

    automation::HRESULT get_Description(automation::BSTR* value);
    automation::HRESULT put_Description(const std::string& value);
    automation::HRESULT get_RealName(automation::BSTR* value);
    automation::HRESULT put_RealName(const std::string& value);
    automation::HRESULT get_Enabled(int32_t* value);
    automation::HRESULT put_Enabled(int32_t value);
    automation::HRESULT get_Name(automation::BSTR* value);
    automation::HRESULT put_Name(const std::string& value);
    automation::HRESULT get_Password(automation::BSTR* value);
    automation::HRESULT put_Password(const std::string& value);
    automation::HRESULT get_Rights(automation::BSTR* value);
    automation::HRESULT put_Rights(const std::string& value);
    automation::HRESULT Commit();
    automation::HRESULT Remove();

private:
    automation::HRESULT GetText(const char* name, automation::BSTR* value);
    automation::HRESULT SetText(const char* name, const std::string& value);

    std::mutex m_lock; // the record and the flags, against a page's concurrent Commit
    CAccountRecord m_record;
    bool m_new = false;
    bool m_clearText = false;
};

} // namespace scripting
