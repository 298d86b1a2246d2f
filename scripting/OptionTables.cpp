/*
 * Holds the constant choice lists behind console option elements, finds a list by its section
 * name, and writes one option element. Each section name maps to a span over one static table. The
 * span that FindOptionSection returns therefore stays valid for the life of the program.
 * AppendOption escapes both the value and the label before appending them.
 */
#include "scripting/OptionTables.h"

#include <array>

namespace scripting {

namespace {

// Rows are kept in the order written, which need not follow their values, and callers receive them
// in that order.
constexpr OptionRow kServiceState[] = {
    {4, "Service is running"},        {1, "Service is stopped"},      {7, "Service is paused"},
    {2, "Service is pending start"},  {3, "Service is pending stop"}, {6, "Service is pending pause"},
    {5, "Service is pending resume"},
};
constexpr OptionRow kServiceControl[] = {
    {65535, "Start service"},          {1, "Stop service"}, {2, "Pause service"}, {3, "Resume service"},
    {0x1100000B, "Uninstall service"},
};
constexpr OptionRow kServiceStartup[] = {
    {0x1100000A, "No changes"},
    {2, "Automatic start"},
    {3, "Manual start"},
    {4, "Disable service"},
};
// Severity values run 0 to 7, one row each, and the alert severity section reuses this same table.
constexpr OptionRow kSyslogSeverity[] = {
    {0, "Emergency"}, {1, "Alert"},  {2, "Critical"},    {3, "Error"},
    {4, "Warning"},   {5, "Notice"}, {6, "Information"}, {7, "Debug"},
};
constexpr OptionRow kSyslogFacility[] = {
    {0, "Kernel messages"},
    {1, "User-level messages"},
    {2, "Mail system"},
    {3, "System daemons"},
    {4, "Security/authorization messages (1)"},
    {5, "Internal syslogd messages"},
    {6, "Line printer subsystem"},
    {7, "Network news subsystem"},
    {8, "UUCP subsystem"},
    {9, "Clock daemon (1)"},
    {10, "Security/authorization messages (2)"},
    {11, "FTP daemon"},
    {12, "NTP subsystem"},
    {13, "Log audit"},
    {14, "Log alert"},
    {15, "Clock daemon (2)"},
    {16, "Local use (0)"},
    {17, "Local use (1)"},
    {18, "Local use (2)"},
    {19, "Local use (3)"},
    {20, "Local use (4)"},
    {21, "Local use (5)"},
    {22, "Local use (6)"},
    {23, "Local use (7)"},
};
// The alert facility list numbers the local-use facilities from 0, whereas in kSyslogFacility they
// run from 16 to 23.
constexpr OptionRow kSyslogAlertFacility[] = {
    {0, "Local use (0)"}, {1, "Local use (1)"}, {2, "Local use (2)"}, {3, "Local use (3)"},
    {4, "Local use (4)"}, {5, "Local use (5)"}, {6, "Local use (6)"}, {7, "Local use (7)"},
};
constexpr OptionRow kNetsendDestination[] = {{0, "Computer"}, {1, "Username"}};
constexpr OptionRow kEvlogControl[] = {{1, "Backup"}, {0, "Purge"}};
constexpr OptionRow kEvlogType[] = {{0, "Application"}, {1, "System"}, {2, "Security"}};
// Each value is a single bit (1, 2, 4, 8, 16), and the rows are listed out of numeric order.
constexpr OptionRow kEventType[] = {
    {4, "Information"}, {2, "Warning"}, {1, "Error"}, {8, "Success audit"}, {16, "Failure audit"},
};
// The value is a position in the list, not the rate itself: 0 selects 19200 bits/sec.
constexpr OptionRow kBaudRate[] = {
    {0, "19200 bits/sec"},   {1, "110 bits/sec"},     {2, "300 bits/sec"},     {3, "600 bits/sec"},
    {4, "1200 bits/sec"},    {5, "2400 bits/sec"},    {6, "4800 bits/sec"},    {7, "9600 bits/sec"},
    {8, "14400 bits/sec"},   {9, "38400 bits/sec"},   {10, "56000 bits/sec"},  {11, "57600 bits/sec"},
    {12, "115200 bits/sec"}, {13, "128000 bits/sec"}, {14, "256000 bits/sec"},
};
// As with baud rates, the values are list positions: 0 stands for 8 data bits and sits last.
constexpr OptionRow kDataBits[] = {
    {1, "5 data bits"}, {2, "6 data bits"}, {3, "7 data bits"}, {0, "8 data bits"}};
constexpr OptionRow kParityScheme[] = {
    {0, "NOPARITY"}, {1, "ODDPARITY"}, {2, "EVENPARITY"}, {3, "MARKPARITY"}, {4, "SPACEPARITY"},
};
constexpr OptionRow kStopBits[] = {{0, "1 stopbit"}, {1, "1.5 stopbit"}, {2, "2 stopbits"}};
constexpr OptionRow kHandshaking[] = {
    {0, "No handshaking"},
    {1, "Hardware handshaking (RTS/CTS)"},
    {2, "Software handshaking (XON/XOFF)"},
};
constexpr OptionRow kTimeOutSettings[] = {
    {0, "Always return immediately"},
    {1, "Block until everything is retrieved"},
};
// Value n names port COM(n+1), so 0 is COM1 and 15 is COM16.
constexpr OptionRow kComPort[] = {
    {0, "COM1"},   {1, "COM2"},   {2, "COM3"},   {3, "COM4"},   {4, "COM5"},   {5, "COM6"},
    {6, "COM7"},   {7, "COM8"},   {8, "COM9"},   {9, "COM10"},  {10, "COM11"}, {11, "COM12"},
    {12, "COM13"}, {13, "COM14"}, {14, "COM15"}, {15, "COM16"},
};
constexpr OptionRow kMonitorControl[] = {{0, "Enable Monitor"}, {1, "Disable Monitor"}};
constexpr OptionRow kFilterControl[] = {{0, "Enable Filter"}, {1, "Disable Filter"}};
constexpr OptionRow kTaskControl[] = {{0, "Enable Task"}, {1, "Disable Task"}};

// Pairs a section name with a view over its table; using spans lets tables of different sizes
// share one array.
struct OptionSection
{
    std::string_view name;
    std::span<const OptionRow> rows;
};

// Lookup is a linear scan with exact, case-sensitive comparison. "syslogAlertSeverity" therefore
// only matches with its lowercase s, and it shares one table with "SyslogSeverity".
constexpr OptionSection kSections[] = {
    {"ServiceState", kServiceState},
    {"ServiceControl", kServiceControl},
    {"ServiceStartup", kServiceStartup},
    {"SyslogSeverity", kSyslogSeverity},
    {"syslogAlertSeverity", kSyslogSeverity},
    {"SyslogFacility", kSyslogFacility},
    {"syslogAlertFacility", kSyslogAlertFacility},
    {"NetsendDestination", kNetsendDestination},
    {"EvlogControl", kEvlogControl},
    {"EvlogType", kEvlogType},
    {"EventType", kEventType},
    {"BaudRate", kBaudRate},
    {"DataBits", kDataBits},
    {"ParityScheme", kParityScheme},
    {"StopBits", kStopBits},
    {"Handshaking", kHandshaking},
    {"TimeOutSettings", kTimeOutSettings},
    {"COMPort", kComPort},
    {"MonitorControl", kMonitorControl},
    {"FilterControl", kFilterControl},
    {"TaskControl", kTaskControl},
};

} // namespace

std::span<const OptionRow> FindOptionSection(std::string_view section)
{
    for (const OptionSection& entry : kSections)
        if (entry.name == section)
            return entry.rows;
    // An empty span tells the caller the section is unknown; no listed section has zero rows.
    return {};
}

void AppendOption(std::string& out, std::string_view value, std::string_view label, bool selected,
                  std::string_view lineEnd)
{
    out += "<option value=\"";
    out += HtmlEscape(value);
    // For example, value "1", label "A" and selected give an option element with value 1, the
    // selected attribute and the text A, followed by lineEnd.
    out += selected ? "\" selected>" : "\">";
    out += HtmlEscape(label);
    out += "</option>";
    out += lineEnd;
}

} // namespace scripting
