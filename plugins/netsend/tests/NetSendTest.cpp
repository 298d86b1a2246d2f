// The net-send task as the service runs it. Delivery is checked in a child process with a mount
// namespace of its own, where the login records name a pseudo-terminal the test reads; the
// machine's own records are never touched.
#include "TerminalFixture.h"
#include "support/PluginTestSupport.h"

#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;
using plugintest::InstalledPlugin;
using plugintest::TakeEvents;

namespace {

// The plug-in is loaded once for the whole suite, and each test gets a fresh task. RunWithRecords
// runs the task in a child process, so that login records and user ids are changed only there.
class NetSend : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_plugin = new InstalledPlugin(PLUGIN_PATH, "Tasks", "PellionNetSend.dll");
    }
    static void TearDownTestSuite() { delete s_plugin; }
    void SetUp() override
    {
        // Calling TakeEvents right after the task is created discards earlier history events, so
        // each test sees only the events of its own runs.
        m_task = s_plugin->Make();
        ASSERT_TRUE(m_task);
        TakeEvents();
    }
    void Configure(const std::string& destination, LONG type, const std::string& message)
    {
        m_task->GetProperties()->SetStringProperty("Destination", destination);
        m_task->GetProperties()->SetLongProperty("DestinationType", type);
        m_task->GetProperties()->SetStringProperty("Message", message);
    }
    // The task leaves its result text in the StatusMsg property, and that text is what these tests
    // compare.
    std::string Status() { return m_task->GetProperties()->GetStringValue("StatusMsg"); }

    // Runs the task in a child whose login records are these; its result and status text, or a
    // reason to skip.
    struct ChildRun
    {
        // Set when the child could not prepare its setting; status and text then carry no result.
        std::string skipped;
        int status = -1;
        std::string text;
    };
    enum class RunAs
    {
        ThisUser,
        Nobody, // a service that does not run as root
    };
    // The child answers "status:text". An answer without a colon is the child's reason to skip,
    // and no answer at all leaves the reason that InChildWithOwnMounts wrote into run.skipped.
    ChildRun RunWithRecords(std::initializer_list<utmp> records, RunAs as = RunAs::ThisUser)
    {
        ChildRun run;
        std::optional<std::string> answer = plugintest::InChildWithOwnMounts(
            [&]() -> std::string {
                // An empty tmpfs is mounted over the folder of the records file in the child's own
                // mount namespace, and the test's records are written there, so the task reads
                // only those records.
                const fs::path folder = fs::canonical(fs::path(netsend::kLoginRecords).parent_path());
                if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=755") != 0 ||
                    !netsendtest::WriteRecords(netsend::kLoginRecords, records))
                    return "cannot put login records in place";
                // Supplementary groups are dropped first and the user id last, because once the
                // user id is no longer root the process can no longer change its groups.
                if (as == RunAs::Nobody &&
                    (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                     setresuid(65534, 65534, 65534) != 0))
                    return "cannot become the user nobody";
                // The task runs inside the child, so its status and status text must travel back
                // in the answer string.
                const ENUM_JOB_STATUS status = m_task->PerformJob();
                return std::to_string(status) + ":" + Status();
            },
            run.skipped);
        if (!answer)
            return run;
        const auto colon = answer->find(':');
        if (colon == std::string::npos) {
            run.skipped = *answer;
            return run;
        }
        // stoi parses the part before the first colon; any colons inside the status text stay in
        // run.text.
        run.status = std::stoi(answer->substr(0, colon));
        run.text = answer->substr(colon + 1);
        return run;
    }

    static InstalledPlugin* s_plugin;
    plugintest::PluginObjectPtr m_task{nullptr, {}};
};

InstalledPlugin* NetSend::s_plugin = nullptr;

// The loader drops a task whose stored keys miss one of the plug-in's properties.
TEST_F(NetSend, PresetTaskReloadsFromTheKeysThePresetsStore)
{
    // Besides the four properties, the item holds the generic keys of a stored task.
    // DestinationType is stored as text and read back as the number 0.
    auto group = s_plugin->LoadStoredItem({
        {"Name", "Net Send Alert"},
        {"PlpName", "notif_netsend.plp"},
        {"ComputerName", "ADMINPC"},
        {"Destination", "ADMINPC"},
        {"DllName", "PellionNetSend.dll"},
        {"ShortName", "NetSend"},
        {"StatusMsg", "# # #"},
        {"DestinationType", "0"},
        {"Retry", "1"},
        {"Type", "2"},
        {"UID", "3"},
        {"State", "0"},
        {"Message", "Pellion Pro Alert Service MSExchangeSA on server SRV1 Is Stopped!"},
        {"Description", "Alert by net-send."},
        {"Enabled", "1"},
    });
    // A count of one means the loader kept the task, which it does only when the stored keys cover
    // every property of the bag.
    ASSERT_EQ(group->GetItemCount(), 1);
    CProperties* bag = plugintest::FirstItem(*group)->GetProperties();
    EXPECT_EQ(bag->GetStringValue("Destination"), "ADMINPC");
    EXPECT_EQ(bag->GetLongValue("DestinationType"), 0);
}

TEST_F(NetSend, WhatCannotBeDeliveredIsAnErrorWithItsReason)
{
    // Each row fails a different step of Run, in the order Run makes its checks. subject is the
    // expected middle history keyword, the trimmed destination, so the blank " " row expects an
    // empty subject.
    struct Row
    {
        const char* destination;
        LONG type;
        const char* message;
        const char* text;
        const char* subject;
    } rows[] = {
        {" ", 1, "alert", "Destination is empty: give the user or the computer that receives the alert.", ""},
        {"alice", 2, "alert", "DestinationType 2 is not known: use 0 (a computer) or 1 (a user).", "alice"},
        {"ADMINPC", 0, "alert",
         "The alert cannot be delivered to computer 'ADMINPC': only the users of this computer can receive "
         "it on "
         "their terminals.",
         "ADMINPC"},
        {"alice", 1, " \n", "Message is empty: give the text of the alert.", "alice"},
        {"CORP\\pellion-nobody-here", 1, "alert",
         "User 'pellion-nobody-here' is not logged on to this computer.", "CORP\\pellion-nobody-here"},
    };
    // These runs read the machine's own login records, so the last row relies on a user name that
    // no one is logged on with.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Configure(row.destination, row.type, row.message);
        EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_ERROR);
        EXPECT_EQ(Status(), row.text);
        std::vector<RecordedHistoryEvent> events = TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        // Each failed run writes exactly one history event, whose description is the status text
        // and whose keywords join the task name, the subject and "Net Send Task".
        EXPECT_EQ(events[0].type, 0);
        EXPECT_EQ(events[0].description, row.text);
        EXPECT_EQ(events[0].keywords, std::string("Net Send Alert,") + row.subject + ",Net Send Task");
    }
}

TEST_F(NetSend, DeliversToTheTerminalsOfTheUserOrOfEveryone)
{
    netsendtest::PseudoTerminal alice;
    ASSERT_TRUE(alice.Ready());
    using netsendtest::Record;
    // Only alice's first record names a live terminal: the DEAD_PROCESS record is skipped when the
    // records are read, and bob's line names no device under /dev, so opening it fails.
    const auto records = {
        Record(USER_PROCESS, "alice", alice.Line()),
        Record(DEAD_PROCESS, "alice", "pts/250"),
        Record(USER_PROCESS, "bob", "pellion-gone-tty"),
    };

    // The backslash prefix is dropped to find alice, and the escape byte must arrive as "^[" so
    // that the clear-screen sequence is shown as text instead of being obeyed.
    Configure("WORKGROUP\\alice", 1, "Service MSSQLSERVER on server SRV1 Is Stopped!\n\x1b[2Jdone");
    ChildRun run = RunWithRecords(records);
    if (!run.skipped.empty())
        GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.status, JOB_STATUS_TRUE) << run.text;
    EXPECT_EQ(run.text, "Alert delivered to 1 terminal of user 'alice'.");
    const std::string shown = alice.Read();
    EXPECT_TRUE(shown.starts_with("\r\n\aMessage from Net Send Alert on ")) << shown;
    EXPECT_TRUE(shown.ends_with(":\r\n\r\nService MSSQLSERVER on server SRV1 Is Stopped!\r\n^[[2Jdone\r\n"))
        << shown;

    // localhost as a computer destination reaches every session; bob's terminal is not written, so
    // the count stays at 1.
    Configure("localhost", 0, "to everyone");
    run = RunWithRecords(records);
    EXPECT_EQ(run.status, JOB_STATUS_TRUE) << run.text;
    EXPECT_EQ(run.text, "Alert delivered to 1 terminal of this computer.");
    EXPECT_TRUE(alice.Read().ends_with("to everyone\r\n"));

    // bob's only terminal does not exist, which is not a refusal, so the error ends with a plain
    // period.
    Configure("bob", 1, "alert");
    run = RunWithRecords(records);
    EXPECT_EQ(run.status, JOB_STATUS_ERROR);
    EXPECT_EQ(run.text, "The alert could not be written to the terminal of user 'bob'.");
}

// The pseudo-terminal belongs to the test's user, so the nobody account, with no supplementary
// groups, gets a permission error, and the status gives the long reason.
TEST_F(NetSend, ServiceNotRunningAsRootSaysWhyTheTerminalsRefuse)
{
    netsendtest::PseudoTerminal alice;
    ASSERT_TRUE(alice.Ready());
    Configure("alice", 1, "alert");
    ChildRun run = RunWithRecords({netsendtest::Record(USER_PROCESS, "alice", alice.Line())}, RunAs::Nobody);
    if (!run.skipped.empty())
        GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.status, JOB_STATUS_ERROR);
    EXPECT_EQ(run.text,
              "The alert could not be written to the terminal of user 'alice' (the terminals do not "
              "accept messages, or the service's account may not write to other users' terminals: "
              "the service does not run as root, so it needs to be in the group tty, for example "
              "SupplementaryGroups=tty in its systemd unit).");
}

} // namespace
