/*
 * Tests the preset builders, BuildPresets for one product on one server and BuildLinuxPresets for
 * one scanned computer. They check which notification task a monitor gets, the order of its
 * properties, the shared UID counter, net send to a user and which Linux monitors a computer's
 * services yield. Each builder call gets a fresh PresetNumbering, so UIDs in a test always start
 * from the same counter.
 */
#include "tools/setupassistant/NetworkScan.h"
#include "tools/setupassistant/Presets.h"

#include <gtest/gtest.h>

using namespace setupassistant;

namespace {

// Every mail and net-send field is filled, so only the two check boxes vary between callers;
// destinationKind keeps its default unless a test sets it.
NotificationSettings Notify(bool mail, bool netSend)
{
    NotificationSettings settings;
    settings.useMail = mail;
    settings.mailServer = "mail.example";
    settings.accountName = "alerts";
    settings.password = "pw";
    settings.sendTo = "admin@example";
    settings.useNetSend = netSend;
    settings.netSendComputer = "ADMINPC";
    return settings;
}

// Keeps only the property names, in their stored order, so a test can compare the order the writer
// will see without caring about values.
std::vector<std::string> Names(const std::vector<std::pair<std::string, BOOL>>& values)
{
    std::vector<std::string> names;
    for (const auto& value : values)
        names.push_back(value.first);
    return names;
}

} // namespace

TEST(Presets_, TaskChoiceFollowsTheNotificationMethodsAndTheProduct)
{
    // Reading the rows: with mail alone, Exchange gets no task while IIS gets the mail task. With
    // both methods, Exchange takes Net Send Alert and ISA takes Mail Notification Task. Net send
    // alone gives Net Send Alert to Exchange and SQL Server.
    const struct
    {
        bool mail;
        bool netSend;
        Product product;
        const char* task; // "" for none
    } rows[] = {
        {false, true, Product::Exchange, "Net Send Alert"},
        {false, true, Product::SqlServer, "Net Send Alert"},
        {true, false, Product::Exchange, ""},
        {true, false, Product::Iis, "Mail Notification Task"},
        {true, true, Product::Exchange, "Net Send Alert"},
        {true, true, Product::Isa, "Mail Notification Task"},
    };
    for (const auto& row : rows) {
        // A fresh counter per row, so one row's UIDs cannot shift another's.
        PresetNumbering numbering;
        for (const auto& monitor :
             BuildPresets(row.product, "SRV1", Notify(row.mail, row.netSend), numbering)) {
            SCOPED_TRACE(monitor.String("Name"));
            EXPECT_TRUE(monitor.falseTasks.empty() && monitor.errorTasks.empty());
            // An empty task text means the monitor must have no OnTRUE task at all.
            if (*row.task == '\0') {
                EXPECT_TRUE(monitor.trueTasks.empty());
                continue;
            }
            ASSERT_EQ(monitor.trueTasks.size(), 1u);
            EXPECT_EQ(monitor.trueTasks[0].String("Name"), row.task);
        }
    }
}

TEST(Presets_, MonitorsCarryTheirValuesInTheOrderTheWriterReadsThem)
{
    PresetNumbering numbering;
    const auto monitors = BuildPresets(Product::Exchange, "SRV1", Notify(false, true), numbering);
    // Exchange yields exactly three monitors.
    ASSERT_EQ(monitors.size(), 3u);
    for (const auto& monitor : monitors) {
        EXPECT_EQ(Names(monitor.bools),
                  (std::vector<std::string>{"IsScheduled", "Pending", "ErrorFlag", "Enabled", "ExitOnTrue"}));
        EXPECT_EQ(monitor.longs[0], (std::pair<std::string, LONG>{"TimerValue", 120}));
        EXPECT_EQ(monitor.String("Operator"), "OR");
        EXPECT_EQ(monitor.bools[4].second, 1) << "ExitOnTrue";
    }
    // One counter: a monitor takes +4, each filter item and task +1.
    EXPECT_EQ(monitors[0].Long("UID"), 4);
    EXPECT_EQ(monitors[0].filters[0].Long("UID"), 5);
    EXPECT_EQ(monitors[0].trueTasks[0].Long("UID"), 6);
    // Traced through the counter: monitor 0 takes 4, its filter 5 and its task 6, so monitor 1
    // starts at 10. Its filters are 11 and 12 and its task is 13, so monitor 2 starts at 17. Any
    // change to the number of filters or tasks per monitor shifts every later UID.
    EXPECT_EQ(monitors[1].Long("UID"), 10);
    EXPECT_EQ(monitors[1].filters[1].Long("UID"), 12);
    EXPECT_EQ(monitors[2].Long("UID"), 17);
    EXPECT_EQ(monitors[2].trueTasks[0].String("Message"),
              "Pellion Pro Alert Service MSExchangeIS on server SRV1 Is Stopped!");
    EXPECT_EQ(monitors[1].filters[1].String("ServiceName"), "POP3Svc");
    EXPECT_EQ(monitors[1].filters[1].String("ComputerName"), "SRV1");
}

TEST(Presets_, NetSendToAUserNamesTheUser)
{
    NotificationSettings settings = Notify(false, true);
    settings.destinationKind = NetSendDestination::User;
    settings.netSendUser = "jdoe";
    PresetNumbering numbering;
    const auto monitors = BuildPresets(Product::Isa, "FW1", settings, numbering);
    ASSERT_EQ(monitors.size(), 2u);
    const PresetObject& task = monitors[0].trueTasks.at(0);
    // With the User destination the type is 1, and the user name goes into both Destination and
    // ComputerName. The ISA message carries a newline after "Alert", unlike the Exchange text
    // above.
    EXPECT_EQ(task.Long("DestinationType"), 1);
    EXPECT_EQ(task.String("Destination"), "jdoe");
    EXPECT_EQ(task.String("ComputerName"), "jdoe");
    EXPECT_EQ(task.String("Message"),
              "Pellion Pro Alert \nISA Server control service on server FW1 Is Stopped!");
    // ISA yields two monitors; the second has three filter items.
    EXPECT_EQ(monitors[1].filters.size(), 3u);
}

TEST(LinuxPresets_, ComeFromWhatTheInventoryListsAndAlertWhenACheckFails)
{
    NotificationSettings settings;
    settings.useNetSend = true;
    settings.netSendComputer = "ADMINPC";
    const struct
    {
        const char* name;
        ScannedComputer computer;
        std::vector<std::string> monitors;
    } rows[] = {
        {"bare host", {"WEB", false, false, false, false, "192.0.2.7", {}, {}}, {"Ping monitor"}},
        {"known services, one port given",
         {"WEB", false, false, false, false, "192.0.2.7", {"sshd", "nginx", "unknownd"}, {{"nginx", 8080}}},
         {"Ping monitor", "TCP port monitor 22 (sshd)", "Web page monitor 8080 (nginx)"}},
        {"unknown service with a port",
         {"APP", false, false, false, false, "", {"appd"}, {{"appd", 9000}}},
         {"Ping monitor", "TCP port monitor 9000 (appd)"}},
        {"this computer gets process monitors",
         {"LOCAL", false, false, false, false, "127.0.0.2", {"sshd"}, {}},
         {"Ping monitor", "TCP port monitor 22 (sshd)", "Process monitor (sshd)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PresetNumbering numbering;
        const auto monitors = BuildLinuxPresets(row.computer, settings, numbering);
        std::vector<std::string> names;
        for (const auto& monitor : monitors) {
            names.push_back(monitor.String("Name"));
            ASSERT_EQ(monitor.filters.size(), 1u);
            EXPECT_TRUE(monitor.trueTasks.empty());
            // Linux monitors alert from falseTasks, unlike the Windows presets, which use
            // trueTasks only.
            ASSERT_EQ(monitor.falseTasks.size(), 1u) << "the alert goes when the check fails";
        }
        EXPECT_EQ(names, row.monitors);
    }
    PresetNumbering numbering;
    const auto monitors = BuildLinuxPresets(
        {"WEB", false, false, false, false, "192.0.2.7", {"nginx"}, {{"nginx", 8080}}}, settings, numbering);
    EXPECT_EQ(monitors[0].filters[0].String("DllName"), "PellionPing.dll");
    EXPECT_EQ(monitors[0].filters[0].String("HostName"), "192.0.2.7");
    EXPECT_EQ(monitors[1].filters[0].String("DllName"), "PellionHttp.dll");
    EXPECT_EQ(monitors[1].filters[0].String("URL"), "http://192.0.2.7:8080/");
}
