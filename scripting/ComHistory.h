#pragma once

// ComHistory ("History"): the console's window on the history database: the latest history rows
// as an HTML table fragment, and the history component's connection and switch, handed back to the
// component on Commit. One object serves every page.

#include "automation/Dispatch.h"
#include "scripting/DatabaseViewer.h"

#include <atomic>
#include <string>

namespace scripting {

class ComHistory : public automation::DispatchImpl<ComHistory>
{
public:
    static const automation::MemberTable kMembers;

    // Takes the history component's switch and connection string.
    automation::HRESULT FinalConstruct();

    automation::HRESULT Clear() { return automation::S_OK; }
    automation::HRESULT get_NrOfLinesPerPage(int32_t*) { return automation::S_OK; }
    automation::HRESULT put_NrOfLinesPerPage(int32_t) { return automation::S_OK; }
    automation::HRESULT get_PageNumber(int32_t*) { return automation::S_OK; }
    automation::HRESULT put_PageNumber(int32_t) { return automation::S_OK; }
    automation::HRESULT GetEvents(automation::Variant* events);
    automation::HRESULT GetHistoryEvents(automation::Variant* events);
    automation::HRESULT GetHistoryErrors(automation::Variant* events);
    automation::HRESULT GetHistoryWarnings(automation::Variant* events);
    automation::HRESULT GetHistoryInformation(automation::Variant* events);
    automation::HRESULT get_Enabled(int32_t* value);
    automation::HRESULT put_Enabled(int32_t value);
    automation::HRESULT get_Login(automation::BSTR* value);
    automation::HRESULT put_Login(const std::string& value);
    automation::HRESULT get_Password(automation::BSTR* value);
    automation::HRESULT put_Password(const std::string& value);
    automation::HRESULT get_Path(automation::BSTR* value);
    automation::HRESULT put_Path(const std::string& value);
    automation::HRESULT Commit();
    // "" when a database with these settings answers, else why not; nothing is changed.
    automation::HRESULT TestConnection(const std::string& odbc, const std::string& server,
                                       const std::string& path, const std::string& login,
                                       const std::string& password, automation::BSTR* result);
    automation::HRESULT get_ODBC(automation::BSTR* value);
    automation::HRESULT put_ODBC(const std::string& value);
    automation::HRESULT GetLastEvents(automation::Variant* events);
    automation::HRESULT get_Server(automation::BSTR* value);
    automation::HRESULT put_Server(const std::string& value);
    // The search of the history table: rows of one page (newest first) of the events that match,
    // as a table fragment or an error text; and how many events match (-1 when the database cannot
    // answer). eventType -1 takes every type; an empty text leaves a criterion out.
    automation::HRESULT GetHistoryPage(const std::string& computer, const std::string& monitor,
                                       int32_t eventType, const std::string& text, const std::string& from,
                                       const std::string& to, int32_t page, int32_t rows,
                                       automation::Variant* events);
    automation::HRESULT CountHistoryEvents(const std::string& computer, const std::string& monitor,
                                           int32_t eventType, const std::string& text,
                                           const std::string& from, const std::string& to, int32_t* count);
    // The same for the events of one site (the service that wrote them); an empty site takes all.
    automation::HRESULT GetSiteHistoryPage(const std::string& site, const std::string& computer,
                                           const std::string& monitor, int32_t eventType,
                                           const std::string& text, const std::string& from,
                                           const std::string& to, int32_t page, int32_t rows,
                                           automation::Variant* events);
    automation::HRESULT CountSiteHistoryEvents(const std::string& site, const std::string& computer,
                                               const std::string& monitor, int32_t eventType,
                                               const std::string& text, const std::string& from,
                                               const std::string& to, int32_t* count);

private:
    // Latest 50 rows; eventType -1 for every type.
    automation::HRESULT Query(int eventType, automation::Variant* events);
    automation::HRESULT Get(ConnectionProperty property, automation::BSTR* value);

    ConnectionSettings m_connection{"VxHistory.mdb"};
    std::atomic<int32_t> m_enabled{0};
};

// The query the history viewer sends for the latest rows of one event type (-1: every type).
std::string HistoryQuery(bool usesLimit, int eventType);

} // namespace scripting
