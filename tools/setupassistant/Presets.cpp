/*
 * Builds the preset monitors that the setup assistant writes for each scanned computer.
 * BuildPresets takes every table row for one product and makes a service monitor with one filter
 * item per watched service. BuildLinuxPresets makes ping, TCP port, web page and process check
 * monitors for computers without those products. Each monitor, filter and task draws its UID from
 * the shared PresetNumbering in the order it is built, and one alert task is added when mail or
 * net send is enabled. The order of the Add calls on a monitor matters because the configuration
 * writer slices its bags by position.
 */
#include "tools/setupassistant/Presets.h"

#include "platform/ComputerName.h"
#include "platform/TextCase.h"
#include "tools/setupassistant/NetworkScan.h"

#include <optional>

namespace setupassistant {

namespace {

// One watched service: the filter's name, the service name stored in ServiceName, and the PlpName
// of its page file.
struct FilterPreset
{
    const char* name;
    const char* serviceName;
    const char* pageFile;
};

// One table row. alertPrefix and alertMiddle are joined with the computer name and " Is Stopped!"
// to form the alert text.
struct MonitorPreset
{
    Product product;
    const char* name;
    const char* description;
    std::vector<FilterPreset> filters;
    const char* alertPrefix;
    const char* alertMiddle;
};

constexpr const char* kAlertPrefix = "Pellion Pro Alert ";
// Rows for Product::Isa use this prefix, which ends in a newline where the other prefix ends in a
// space.
constexpr const char* kIsaAlertPrefix = "Pellion Pro Alert \n";

const std::vector<MonitorPreset>& MonitorPresets()
{
    // Table order is the order in which BuildPresets returns monitors. There are three rows for
    // Product::Exchange, two for Product::SqlServer, three for Product::Iis and two for
    // Product::Isa.
    static const std::vector<MonitorPreset> presets{
        {Product::Exchange,
         "Microsoft Exchange System Attendant service monitor",
         " Description.",
         {{"Microsoft Exchange System Attendant filter", "MSExchangeSA", "ex_sysaservice.plp"}},
         kAlertPrefix,
         "Service MSExchangeSA on server "},
        {Product::Exchange,
         "Microsoft Exchange IMAP4 and POP3 service monitor",
         "Description",
         {{"Microsoft Exchange IMAP4 filter", "IMAP4Svc", "ex_imapservice.plp"},
          {"Microsoft Exchange POP3 filter", "POP3Svc", "ex_popservice.plp"}},
         kAlertPrefix,
         "Service IMAP4 or POP3 on server "},
        // Named like its siblings: the service it watches, then the server.
        {Product::Exchange,
         "Microsoft Exchange Information Store service monitor",
         " Description.",
         {{"Microsoft Exchange Information Store filter", "MSExchangeIS", "ex_isservice.plp"}},
         kAlertPrefix,
         "Service MSExchangeIS on server "},
        {Product::SqlServer,
         "Microsoft SQL Server service monitor",
         " \t\t\t\tThis will raport the SQL Server status.",
         {{"Microsoft SQL Service filter", "MSSQLSERVER", "sql_service.plp"}},
         kAlertPrefix,
         "SQL Server service on server "},
        {Product::SqlServer,
         "Other Microsoft SQL Server services monitors",
         " \t\t\t\tDescription.",
         {{"Microsoft SQL Server Agent filter", "SQLSERVERAGENT", "sql_agentservice.plp"},
          {"Microsoft SQL Distribuited Transaction Coortinator Service filter", "MSDTC",
           "sql_dtcservice.plp"}},
         kAlertPrefix,
         "SQL Server Agent Service or SQL Distribuited Transaction Coortinator service on server:"},
        {Product::Iis,
         "Microsoft IIS Admin service monitor",
         " Description.",
         {{"Microsoft IIS Admin service filter", "IIS Admin", "iis_service.plp"}},
         kAlertPrefix,
         "IIS Admin Service on server "},
        {Product::Iis,
         "Microsoft IIS FTP Publishig service monitor",
         " Description.",
         {{"Microsoft IIS FTP Publishig service filter", "FTP Publishing", "iis_ftpservice.plp"}},
         kAlertPrefix,
         "FTP Publishing Service on server "},
        {Product::Iis,
         " Microsoft IIS World Wide Web Publishing Service monitor",
         " Description.",
         {{"Microsoft IIS World Wide Web Publishig service filter", "WWW Publishing", "iis_wwwservice.plp"}},
         kAlertPrefix,
         "WWW Publishing Service on server "},
        {Product::Isa,
         "Microsoft ISA Server control monitor",
         " Description.",
         {{"Microsoft ISA Server control filter", "isactrl", "isa_service.plp"}},
         kIsaAlertPrefix,
         "ISA Server control service on server "},
        {Product::Isa,
         "Other Microsoft ISA Server monitors",
         " Description.",
         {{"Microsoft Firewall Service filter", "Microsoft Firewall", "isa_frservice.plp"},
          {"Microsoft Web Proxy Service filter", "W3Proxy", "isa_w3service.plp"},
          {"Microsoft Scheduled Cache Content Download Service filter", "w3schdwn", "isa_w3schdwn.plp"}},
         kIsaAlertPrefix,
         "Microsoft ISA Firewall,Microsoft Web Proxy Service or  Microsoft Scheduled Cache Content Download "
         "Service. One of those services is not responding "},
    };
    return presets;
}

// Each call draws one item number for the filter's UID. The filter's values are stored as fixed
// constants apart from the preset's names and the computer name.
PresetObject FilterItem(const FilterPreset& preset, const std::string& computerName,
                        PresetNumbering& numbering)
{
    PresetObject item;
    item.AddString("Name", preset.name);
    item.AddBool("Enabled", 1);
    item.AddLong("Retry", 1);
    item.AddLong("Type", 1);
    item.AddLong("UID", numbering.NextItem());
    item.AddLong("State", 1);
    item.AddString("PlpName", preset.pageFile);
    item.AddString("DllName", "PellionServicesObject.dll");
    item.AddString("ShortName", "Performance");
    item.AddString("StatusMsg", "# # #");
    item.AddLong("ServiceStatus", 1); // the service state "stopped"
    item.AddString("ServiceName", preset.serviceName);
    item.AddString("ComputerName", computerName);
    item.AddString("Description", "Pellion Object Interface");
    return item;
}

// Mail task for one alert. The account, password, addresses and mail server come straight from the
// notification settings. Tasks carry Type 2, while filters and monitors carry Type 1.
PresetObject MailTask(const NotificationSettings& settings, const std::string& computerName,
                      const std::string& alert, PresetNumbering& numbering)
{
    PresetObject task;
    task.AddString("Name", "Mail Notification Task");
    task.AddString("PlpName", "notif_email.plp");
    task.AddString("Password", settings.password);
    task.AddString("ReplyAddress", settings.replyAddress);
    task.AddString("DllName", "PellionSendMail.dll");
    task.AddString("UserName", settings.accountName);
    task.AddString("ShortName", "SendMail");
    task.AddString("StatusMsg", "# # #");
    task.AddString("DestinationAddress", settings.sendTo);
    task.AddString("Message", alert);
    task.AddLong("Type", 2);
    task.AddLong("Retry", 1);
    task.AddLong("UID", numbering.NextItem());
    task.AddString("ComputerName", computerName);
    task.AddString("MailServer", settings.mailServer);
    task.AddString("Description", "Pellion Pro - Send Mail Alert");
    task.AddLong("State", 0);
    task.AddBool("Enabled", 1);
    return task;
}

PresetObject NetSendTask(const NotificationSettings& settings, const std::string& alert,
                         PresetNumbering& numbering)
{
    // Only NetSendDestination::User sends to the user name, with DestinationType 1. Any other kind
    // sends to the computer name, with 0. ComputerName holds the same destination as Destination.
    const bool toUser = settings.destinationKind == NetSendDestination::User;
    const std::string& destination = toUser ? settings.netSendUser : settings.netSendComputer;
    PresetObject task;
    task.AddString("Name", "Net Send Alert");
    task.AddString("PlpName", "notif_netsend.plp");
    task.AddString("ComputerName", destination);
    task.AddString("Destination", destination);
    task.AddString("DllName", "PellionNetSend.dll");
    task.AddString("ShortName", "NetSend");
    task.AddString("StatusMsg", "# # #");
    task.AddLong("DestinationType", toUser ? 1 : 0);
    task.AddLong("Retry", 1);
    task.AddLong("Type", 2);
    task.AddLong("UID", numbering.NextItem());
    task.AddLong("State", 0);
    task.AddString("Message", alert);
    task.AddString("Description", "Alert by net-send.");
    task.AddBool("Enabled", 1);
    return task;
}

enum class Check
{
    TcpPort,
    WebPage,
};

// A service recognised by its name, the check it gets and the port used when Services= gives none.
struct KnownService
{
    const char* name; // as Services= lists it, without letter case
    Check check;
    std::uint16_t port;
};

// The names here are all different, so at most one row matches a listed service.
constexpr KnownService kKnownServices[] = {
    {"sshd", Check::TcpPort, 22},       {"ssh", Check::TcpPort, 22},
    {"nginx", Check::WebPage, 80},      {"apache2", Check::WebPage, 80},
    {"httpd", Check::WebPage, 80},      {"lighttpd", Check::WebPage, 80},
    {"mysqld", Check::TcpPort, 3306},   {"mariadb", Check::TcpPort, 3306},
    {"mysql", Check::TcpPort, 3306},    {"postgresql", Check::TcpPort, 5432},
    {"postgres", Check::TcpPort, 5432}, {"postfix", Check::TcpPort, 25},
    {"exim4", Check::TcpPort, 25},      {"named", Check::TcpPort, 53},
    {"bind9", Check::TcpPort, 53},      {"vsftpd", Check::TcpPort, 21},
    {"slapd", Check::TcpPort, 389},     {"redis-server", Check::TcpPort, 6379},
};

struct PlugIn
{
    const char* dllName;
    const char* plpName;
    const char* shortName;
};

constexpr PlugIn kPing{"PellionPing.dll", "ping.plp", "Ping"};
constexpr PlugIn kTcpPort{"PellionTcpPort.dll", "tcpport.plp", "TcpPort"};
constexpr PlugIn kWebPage{"PellionHttp.dll", "http.plp", "Http"};
constexpr PlugIn kProcess{"PellionProcess.dll", "process.plp", "Process"};

// The fields every check item shares; callers add the plug-in's own settings afterwards.
PresetObject CheckItem(const std::string& name, const PlugIn& plugIn, PresetNumbering& numbering)
{
    PresetObject item;
    item.AddString("Name", name);
    item.AddBool("Enabled", 1);
    item.AddLong("Retry", 1);
    item.AddLong("Type", 1);
    item.AddLong("UID", numbering.NextItem());
    item.AddLong("State", 1);
    item.AddString("PlpName", plugIn.plpName);
    item.AddString("DllName", plugIn.dllName);
    item.AddString("ShortName", plugIn.shortName);
    item.AddString("StatusMsg", "# # #");
    return item;
}

// The Add order must stay as written: bools IsScheduled, Pending first; longs TimerValue,
// RetryCount, Type, UID; strings Name, StatusMsg, Operator, Description. The writer copies these
// values by position. Unlike the service presets, these monitors use TimerValue 30, keep
// ExitOnTrue off and combine with AND.
PresetMonitor CheckMonitor(const std::string& name, PresetObject item, const NotificationSettings& settings,
                           const std::string& computerName, const std::string& alert,
                           PresetNumbering& numbering)
{
    PresetMonitor monitor;
    monitor.AddString("Name", name);
    monitor.AddBool("IsScheduled", 0);
    monitor.AddBool("Pending", 0);
    monitor.AddLong("TimerValue", 30);
    monitor.AddBool("ErrorFlag", 0);
    monitor.AddBool("Enabled", 1);
    monitor.AddBool("ExitOnTrue", 0);
    monitor.AddLong("RetryCount", 0);
    monitor.AddLong("Type", 1);
    // The monitor's number is drawn after its item's, because the caller builds the item first. A
    // task built below draws after both.
    monitor.AddLong("UID", numbering.NextMonitor());
    monitor.AddString("StatusMsg", "# # #");
    monitor.AddString("Operator", "AND");
    monitor.AddString("Description", "Preset of the setup assistant");
    // The item is taken by value, so its Description is added here after the caller's
    // check-specific fields.
    item.AddString("Description", "Pellion Object Interface");
    monitor.filters.push_back(std::move(item));
    // These checks come out true when all is well: the alert belongs to the False list.
    if (settings.useMail)
        monitor.falseTasks.push_back(MailTask(settings, computerName, alert, numbering));
    else if (settings.useNetSend)
        monitor.falseTasks.push_back(NetSendTask(settings, alert, numbering));
    return monitor;
}

// Counts as this computer when the address or the name starts with "127.", or when the name equals
// "localhost" or this computer's name, ignoring letter case.
bool IsThisComputer(const ScannedComputer& computer)
{
    return computer.address.starts_with("127.") || computer.name.starts_with("127.") ||
           platform::EqualWithoutCase(computer.name, "localhost") ||
           platform::EqualWithoutCase(computer.name, platform::GetComputerName());
}

} // namespace

std::vector<PresetMonitor> BuildLinuxPresets(const ScannedComputer& computer,
                                             const NotificationSettings& settings, PresetNumbering& numbering)
{
    // Checks target the address when the inventory gave one, otherwise the name. Alerts and
    // ComputerName always use the name.
    const std::string host = computer.address.empty() ? computer.name : computer.address;
    const std::string alert = std::string(kAlertPrefix);
    std::vector<PresetMonitor> monitors;

    // A ping monitor always comes first, whatever the services are.
    PresetObject ping = CheckItem("Ping " + host, kPing, numbering);
    ping.AddString("HostName", host);
    ping.AddLong("TimeOut", 1000);
    monitors.push_back(CheckMonitor("Ping monitor", std::move(ping), settings, computer.name,
                                    alert + computer.name + " does not answer a ping!", numbering));

    for (const auto& service : computer.services) {
        const KnownService* known = nullptr;
        // A known entry supplies the default port. A matching servicePorts entry overrides it, and
        // the last matching entry wins.
        for (const auto& entry : kKnownServices) {
            if (platform::EqualWithoutCase(service, entry.name))
                known = &entry;
        }
        std::optional<std::uint16_t> port;
        if (known)
            port = known->port;
        for (const auto& [name, given] : computer.servicePorts) {
            if (platform::EqualWithoutCase(name, service))
                port = given;
        }
        // A service with neither a known name nor a listed port gets no network monitor.
        if (!port)
            continue;
        // For sshd on its default port this reads "22 (sshd)".
        const std::string where = std::to_string(*port) + " (" + service + ")";
        if (known && known->check == Check::WebPage) {
            const std::string url =
                "http://" + host + (*port == 80 ? std::string() : ":" + std::to_string(*port)) + "/";
            PresetObject page = CheckItem("Web page " + url, kWebPage, numbering);
            page.AddString("URL", url);
            page.AddLong("ExpectedStatus", 200);
            page.AddString("ExpectedText", "");
            page.AddLong("TimeOut", 10000);
            monitors.push_back(CheckMonitor("Web page monitor " + where, std::move(page), settings,
                                            computer.name,
                                            alert + "the web page " + url + " does not answer!", numbering));
            continue;
        }
        PresetObject tcp = CheckItem("TCP port " + where, kTcpPort, numbering);
        tcp.AddString("HostName", host);
        tcp.AddLong("Port", *port);
        tcp.AddLong("TimeOut", 3000);
        monitors.push_back(CheckMonitor(
            "TCP port monitor " + where, std::move(tcp), settings, computer.name,
            alert + "port " + where + " on server " + computer.name + " does not answer!", numbering));
    }

    // Process monitors are added only for the computer running this code: one per listed service,
    // whether or not it has a port.
    if (IsThisComputer(computer)) {
        for (const auto& service : computer.services) {
            PresetObject process = CheckItem("Process " + service, kProcess, numbering);
            process.AddString("ProcessName", service);
            monitors.push_back(CheckMonitor(
                "Process monitor (" + service + ")", std::move(process), settings, computer.name,
                alert + "the process " + service + " does not run on " + computer.name + "!", numbering));
        }
    }
    return monitors;
}

// Returns the first string with this name. When there is none, it returns a reference to a static
// empty string that stays valid for the whole program.
const std::string& PresetObject::String(const std::string& name) const
{
    static const std::string kEmpty;
    for (const auto& [key, value] : strings) {
        if (key == name)
            return value;
    }
    return kEmpty;
}

// The first match wins, and an absent name reads as 0; the writer reads UID this way for the task
// groups.
LONG PresetObject::Long(const std::string& name) const
{
    for (const auto& [key, value] : longs) {
        if (key == name)
            return value;
    }
    return 0;
}

// A product with no table rows gives an empty list.
std::vector<PresetMonitor> BuildPresets(Product product, const std::string& computerName,
                                        const NotificationSettings& settings, PresetNumbering& numbering)
{
    std::vector<PresetMonitor> monitors;
    for (const auto& preset : MonitorPresets()) {
        if (preset.product != product)
            continue;
        PresetMonitor monitor;
        monitor.AddString("Name", preset.name);
        monitor.AddBool("IsScheduled", 0);
        monitor.AddBool("Pending", 0);
        // Service presets use TimerValue 120, set ExitOnTrue and combine their filters with OR.
        // They keep the same Add order as CheckMonitor, since the writer depends on it.
        monitor.AddLong("TimerValue", 120);
        monitor.AddBool("ErrorFlag", 0);
        monitor.AddBool("Enabled", 1);
        monitor.AddBool("ExitOnTrue", 1);
        monitor.AddLong("RetryCount", 0);
        monitor.AddLong("Type", 1);
        monitor.AddLong("UID", numbering.NextMonitor());
        monitor.AddString("StatusMsg", "# # #");
        monitor.AddString("Operator", "OR");
        monitor.AddString("Description", preset.description);
        for (const auto& filter : preset.filters)
            monitor.filters.push_back(FilterItem(filter, computerName, numbering));

        // The alert is the row's prefix, then its middle text, then the computer name (for example
        // "SRV1"), then " Is Stopped!".
        const std::string alert =
            std::string(preset.alertPrefix) + preset.alertMiddle + computerName + " Is Stopped!";
        // Mail reaches the administrator of every product but Exchange, whose own failure may be
        // what keeps mail from arriving.
        if (product != Product::Exchange && settings.useMail)
            monitor.trueTasks.push_back(MailTask(settings, computerName, alert, numbering));
        else if (settings.useNetSend)
            monitor.trueTasks.push_back(NetSendTask(settings, alert, numbering));
        // The alert goes into the True list here, while check monitors put theirs in the False
        // list. For Product::Exchange only net send can be added, so with mail alone it gets no
        // task.
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

} // namespace setupassistant
