#pragma once

// ComSysLog ("SysLog"): the syslog receiver's switch, the syslog consolidation component's
// connection and switch, and the latest received messages. One object serves every page.

#include "automation/Dispatch.h"
#include "scripting/DatabaseViewer.h"

#include <atomic>
#include <string>

namespace scripting {

class ComSysLog : public automation::DispatchImpl<ComSysLog>
{
public:
    static const automation::MemberTable kMembers;

    automation::HRESULT FinalConstruct();

    automation::HRESULT get_Enabled(int32_t* value);
    // Starts the receiver (non-zero) or stops it (0), at once.
    automation::HRESULT put_Enabled(int32_t value);
    automation::HRESULT get_ConsolidationEnabled(int32_t* value);
    automation::HRESULT put_ConsolidationEnabled(int32_t value);
    automation::HRESULT get_ODBC(automation::BSTR* value);
    automation::HRESULT put_ODBC(const std::string& value);
    automation::HRESULT get_Path(automation::BSTR* value);
    automation::HRESULT put_Path(const std::string& value);
    automation::HRESULT get_Login(automation::BSTR* value);
    automation::HRESULT put_Login(const std::string& value);
    automation::HRESULT get_Password(automation::BSTR* value);
    automation::HRESULT put_Password(const std::string& value);
    automation::HRESULT Commit();
    // "" when a database with these settings answers, else why not; nothing is changed.
    automation::HRESULT TestConnection(const std::string& odbc, const std::string& server,
                                       const std::string& path, const std::string& login,
                                       const std::string& password, automation::BSTR* result);
    automation::HRESULT GetSysLogEvents(automation::Variant* events);
    automation::HRESULT GetFilteredEvents(const std::string& filter, automation::Variant* events);
    // The latest messages of one site (empty: every site) and severity (empty: every severity).
    automation::HRESULT GetSiteEvents(const std::string& site, const std::string& filter,
                                      automation::Variant* events);
    automation::HRESULT get_Server(automation::BSTR* value);
    automation::HRESULT put_Server(const std::string& value);

private:
    automation::HRESULT Query(const std::string& query, automation::Variant* events);
    automation::HRESULT Get(ConnectionProperty property, automation::BSTR* value);

    ConnectionSettings m_connection{"VxSysLog.mdb"};
    std::atomic<int32_t> m_consolidation{0};
};

// The syslog viewer's query for the latest rows (severity -1: every severity).
std::string SysLogQuery(bool usesLimit, int severity, SiteMark site = SiteMark::No);
// The severity a filter word selects (letter case ignored), or -1.
int SysLogSeverity(std::string_view word);

} // namespace scripting
