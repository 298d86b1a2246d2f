#pragma once

// ComEventLogConsolidation ("EventLogConsolidation"): the event-log consolidation component's
// connection and switch, its list of (computer, event log) pairs, and the latest consolidated
// records. One object serves every page.

#include "automation/Dispatch.h"
#include "scripting/DatabaseViewer.h"

#include <atomic>
#include <string>

namespace scripting {

class ComEventLogConsolidation : public automation::DispatchImpl<ComEventLogConsolidation>
{
public:
    static const automation::MemberTable kMembers;

    automation::HRESULT FinalConstruct();

    automation::HRESULT get_Enabled(int32_t* value);
    automation::HRESULT put_Enabled(int32_t value);
    automation::HRESULT get_Login(automation::BSTR* value);
    automation::HRESULT put_Login(const std::string& value);
    automation::HRESULT get_ODBC(automation::BSTR* value);
    automation::HRESULT put_ODBC(const std::string& value);
    automation::HRESULT get_Path(automation::BSTR* value);
    automation::HRESULT put_Path(const std::string& value);
    automation::HRESULT get_Password(automation::BSTR* value);
    automation::HRESULT put_Password(const std::string& value);
    automation::HRESULT Commit();
    // "" when a database with these settings answers, else why not; nothing is changed.
    automation::HRESULT TestConnection(const std::string& odbc, const std::string& server,
                                       const std::string& path, const std::string& login,
                                       const std::string& password, automation::BSTR* result);
    automation::HRESULT ClearObjects();
    automation::HRESULT AddEventLog(const std::string& computer, const std::string& type);
    automation::HRESULT GetEvents(automation::Variant* events);
    automation::HRESULT DelEventLog(const std::string& computer, const std::string& type);
    automation::HRESULT GetElementCount(int32_t* count);
    automation::HRESULT GetElement(int32_t index, automation::Variant* computer, automation::Variant* type);
    automation::HRESULT GetFilteredEvents(const std::string& filter, automation::Variant* events);
    // The latest rows that one site's service wrote; filter as GetFilteredEvents, or "" for every type.
    automation::HRESULT GetSiteEvents(const std::string& site, const std::string& filter,
                                      automation::Variant* events);
    automation::HRESULT get_Server(automation::BSTR* value);
    automation::HRESULT put_Server(const std::string& value);

private:
    automation::HRESULT Query(const std::string& query, automation::Variant* events);
    automation::HRESULT Get(ConnectionProperty property, automation::BSTR* value);

    ConnectionSettings m_connection{"VxEventLog.mdb"};
    std::atomic<int32_t> m_enabled{0};
};

// The event-log viewer's query for the latest rows (event type -1: every type).
std::string EventLogQuery(bool usesLimit, int eventType, SiteMark site = SiteMark::No);
// The event type a filter word selects (letter case ignored), or -1.
int EventLogType(std::string_view word);

} // namespace scripting
