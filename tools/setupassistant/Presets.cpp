#include "tools/setupassistant/Presets.h"

namespace setupassistant {

namespace {

struct FilterPreset
{
    const char* name;
    const char* serviceName;
    const char* pageFile;
};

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
constexpr const char* kIsaAlertPrefix = "Pellion Pro Alert \n";

const std::vector<MonitorPreset>& MonitorPresets()
{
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
          {"Microsoft SQL Distribuited Transaction Coortinator Service filter", "MSDTC", "sql_dtcservice.plp"}},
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

PresetObject FilterItem(const FilterPreset& preset, const std::string& computerName, PresetNumbering& numbering)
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

PresetObject NetSendTask(const NotificationSettings& settings, const std::string& alert, PresetNumbering& numbering)
{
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

} // namespace

const std::string& PresetObject::String(const std::string& name) const
{
    static const std::string kEmpty;
    for (const auto& [key, value] : strings) {
        if (key == name)
            return value;
    }
    return kEmpty;
}

LONG PresetObject::Long(const std::string& name) const
{
    for (const auto& [key, value] : longs) {
        if (key == name)
            return value;
    }
    return 0;
}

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

        const std::string alert = std::string(preset.alertPrefix) + preset.alertMiddle + computerName + " Is Stopped!";
        // Mail reaches the administrator of every product but Exchange, whose own failure may be
        // what keeps mail from arriving.
        if (product != Product::Exchange && settings.useMail)
            monitor.trueTasks.push_back(MailTask(settings, computerName, alert, numbering));
        else if (settings.useNetSend)
            monitor.trueTasks.push_back(NetSendTask(settings, alert, numbering));
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

} // namespace setupassistant
