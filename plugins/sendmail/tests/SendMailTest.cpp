// The mail task as the service runs it, against SMTP servers on loopback that the test runs: plain,
// with STARTTLS, with and without authentication, with refusals.
#include "SmtpTestServer.h"
#include "core/AlertValues.h"
#include "core/KeyScheme.h"
#include "foundation/SettingsFile.h"
#include "platform/DataProtection.h"
#include "platform/Profile.h"
#include "support/LoopbackListener.h"
#include "support/PluginTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using plugintest::InstalledPlugin;
using plugintest::TakeEvents;
using smtptest::ServerOptions;
using smtptest::SmtpTestServer;

namespace {

// The password the test server accepts; every error text and saved value is checked not to contain
// it.
constexpr const char* kPassword = "s3cret-Pa55";

class SendMail : public ::testing::Test
{
protected:
    // Runs once for the suite: points the registry at the test installation, loads the plug-in,
    // and writes the test server's certificate into the installation folder.
    static void SetUpTestSuite()
    {
        const std::string folder = TestInstallation::Get().Folder();
        // The machine key of the protected password lives beside the registry file.
        fs::create_directories(folder + "/etc");
        setenv("PELLION_REGISTRY", (folder + "/etc/registry.ini").c_str(), 1);
        s_plugin = new InstalledPlugin(PLUGIN_PATH, "Tasks", "PellionSendMail.dll");
        s_certificate = new plugintest::TestCertificate(folder + "/test-server.pem");
    }
    static void TearDownTestSuite()
    {
        delete s_certificate;
        delete s_plugin;
    }
    // Every test starts with a trusted test certificate, a fresh task with a valid sender,
    // recipient and message, and the events recorded so far discarded.
    void SetUp() override
    {
        ASSERT_TRUE(s_certificate->Ready());
        // Restores MailServerCA.pem, which the unknown-certificate row removes.
        TrustTestServer(true);
        m_task = s_plugin->Make();
        ASSERT_TRUE(m_task);
        Set("ReplyAddress", "alerts@example.test");
        Set("DestinationAddress", "ops@example.test");
        Set("Message", "Pellion Pro Alert Service MSSQLSERVER on server SRV1 Is Stopped!");
        Set("ComputerName", "SRV1");
        TakeEvents();
    }

    static void TrustTestServer(bool trust)
    {
        const std::string folder = TestInstallation::Get().Folder();
        // Removed first because copy_file with default options fails when the target already
        // exists; removing an absent file is not an error.
        fs::remove(folder + "/MailServerCA.pem");
        if (trust)
            fs::copy_file(folder + "/test-server.pem", folder + "/MailServerCA.pem");
    }
    // The server accepts logon only as "alert" with kPassword; the flags choose whether it offers
    // STARTTLS and AUTH.
    static ServerOptions Options(bool startTls, bool auth)
    {
        ServerOptions options;
        options.offerStartTls = startTls;
        options.offerAuth = auth;
        options.user = "alert";
        options.password = kPassword;
        options.certificate = s_certificate;
        return options;
    }
    void Set(const char* name, const std::string& value)
    {
        m_task->GetProperties()->SetStringProperty(name, value);
    }
    void UseServer(const SmtpTestServer& server)
    {
        // Every test server listens on loopback; only its port changes.
        Set("MailServer", "127.0.0.1:" + std::to_string(server.Port()));
    }
    std::string Status() { return m_task->GetProperties()->GetStringValue("StatusMsg"); }

    // One run that fails: its one error event, whose description is the status text.
    std::string ExpectError()
    {
        // A failed run must record exactly one event, of type 0, whose description equals
        // StatusMsg and does not contain the password.
        EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_ERROR);
        std::vector<RecordedHistoryEvent> events = TakeEvents();
        EXPECT_EQ(events.size(), 1u);
        // Returns an empty text when there is no event, so the caller's comparison fails instead
        // of indexing an empty vector.
        if (events.empty())
            return std::string();
        EXPECT_EQ(events[0].type, 0);
        EXPECT_EQ(events[0].description, Status());
        EXPECT_EQ(events[0].description.find(kPassword), std::string::npos);
        return events[0].description;
    }

    static InstalledPlugin* s_plugin;
    static plugintest::TestCertificate* s_certificate;
    plugintest::PluginObjectPtr m_task{nullptr, {}};
};

InstalledPlugin* SendMail::s_plugin = nullptr;
plugintest::TestCertificate* SendMail::s_certificate = nullptr;

// Scans header lines up to the blank line (a line of just "\r" once getline strips the "\n") and
// drops the trailing "\r". "Subject: Alert\r" has 15 bytes, giving substr(9, 15-7-3) = "Alert".
std::string Header(const std::string& data, const std::string& name)
{
    std::istringstream lines(data);
    std::string line;
    while (std::getline(lines, line) && line != "\r") {
        if (line.starts_with(name + ": "))
            return line.substr(name.size() + 2, line.size() - name.size() - 3);
    }
    return std::string();
}

std::string Body(const std::string& data)
{
    // The body is whatever follows the first empty line; the text is empty when there is none.
    const auto start = data.find("\r\n\r\n");
    return start == std::string::npos ? std::string() : data.substr(start + 4);
}

// The loader drops a task whose stored keys miss one of the plug-in's properties, so the preset
// keys must cover the bag. Once in its group the password is protected, in memory and on disk,
// and the mail goes out over STARTTLS with it.
TEST_F(SendMail, PresetTaskSendsOverStartTlsAndKeepsItsPasswordProtected)
{
    // A server offering both STARTTLS and AUTH, so the stored user name can log on over TLS.
    SmtpTestServer server(Options(true, true));
    // The keys a preset stores, covering every property of the bag, with the password still in
    // clear text.
    auto group = s_plugin->LoadStoredItem({
        {"Name", "Mail Notification Task"},
        {"PlpName", "notif_email.plp"},
        {"Password", kPassword},
        {"ReplyAddress", "alerts@example.test"},
        {"DllName", "PellionSendMail.dll"},
        {"UserName", "alert"},
        {"ShortName", "SendMail"},
        {"StatusMsg", "# # #"},
        {"DestinationAddress", "ops@example.test"},
        {"Message", "Pellion Pro Alert SQL Server service on server SRV1 Is Stopped!"},
        {"Type", "2"},
        {"Retry", "1"},
        {"UID", "7"},
        {"ComputerName", "SRV1"},
        {"MailServer", "127.0.0.1:" + std::to_string(server.Port())},
        {"Description", "Pellion Pro - Send Mail Alert"},
        {"State", "0"},
        {"Enabled", "1"},
    });
    // One item means the loader kept the task, which it would drop if a property were missing.
    ASSERT_EQ(group->GetItemCount(), 1);
    CPellionObjectInterface* task = plugintest::FirstItem(*group);
    ASSERT_NE(task, nullptr);
    const std::string stored = task->GetProperties()->GetStringValue("Password");
    // Protected right after loading, before any run, because Init ran when the task was placed in
    // its group.
    EXPECT_TRUE(platform::IsProtected(stored)) << stored;

    // Drops events from loading so that only the run's event is counted.
    TakeEvents();
    EXPECT_EQ(task->PerformJob(), JOB_STATUS_TRUE) << task->GetProperties()->GetStringValue("StatusMsg");
    auto session = server.NextSession();
    ASSERT_TRUE(session);
    // The logon happened inside TLS, and the server received the clear password that ReadPassword
    // recovered.
    EXPECT_TRUE(session->tls);
    EXPECT_TRUE(session->authenticated);
    EXPECT_EQ(session->authPassword, kPassword);
    EXPECT_EQ(session->mailFrom, "alerts@example.test");
    EXPECT_EQ(Header(session->data, "Subject"),
              "Pellion Pro Alert SQL Server service on server SRV1 Is Stopped!");

    std::vector<RecordedHistoryEvent> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    // Type 2 marks success, in contrast to the 0 that ExpectError expects for failures.
    EXPECT_EQ(events[0].type, 2);
    EXPECT_EQ(events[0].computer, "SRV1");
    EXPECT_EQ(events[0].source, "Mail Notification Task");
    EXPECT_EQ(events[0].keywords, "Mail Notification Task,ops@example.test,Send Mail Task");
    EXPECT_EQ(events[0].description,
              "Mail sent to ops@example.test through 127.0.0.1:" + std::to_string(server.Port()) + ".");

    // Saves the group, flushes the profile to disk, then checks that SavedItem0Password is
    // protected and that no Saved key holds the clear password.
    ASSERT_TRUE(group->SaveSettings("Saved"));
    const std::string fileName = GetCoreSettingsFile().GetFileName();
    ASSERT_TRUE(platform::FlushProfile(fileName));
    auto savedPassword = platform::ReadProfileValue(fileName, "Monitors", "SavedItem0Password");
    ASSERT_TRUE(savedPassword);
    EXPECT_TRUE(platform::IsProtected(*savedPassword)) << *savedPassword;
    for (const auto& [key, value] : platform::GetProfileSection(fileName, "Monitors")) {
        if (key.starts_with("Saved")) {
            EXPECT_EQ(value.find(kPassword), std::string::npos) << key;
        }
    }
}

TEST_F(SendMail, AnonymousMailArrivesIntactAndUsesStartTlsWhenOffered)
{
    // Without a user name the same task works against a plain server and against one offering
    // STARTTLS, and takes TLS only from the latter.
    for (bool startTls : {false, true}) {
        SCOPED_TRACE(startTls ? "with STARTTLS" : "plain");
        SmtpTestServer server(Options(startTls, false));
        UseServer(server);
        Set("DestinationAddress", "ops@example.test; boss@example.test");
        // A non-ASCII first line for an encoded subject, and lines made of or starting with dots,
        // which must arrive exactly as typed.
        Set("Message", "Dienst l\xC3\xA4uft nicht\n.\n..two dots\nend");
        EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_TRUE) << Status();
        auto session = server.NextSession();
        ASSERT_TRUE(session);
        EXPECT_EQ(session->tls, startTls);
        // No user name, so no AUTH command appears in the transcript.
        EXPECT_EQ(session->transcript.find("AUTH"), std::string::npos);
        EXPECT_EQ(session->recipients, (std::vector<std::string>{"ops@example.test", "boss@example.test"}));
        EXPECT_EQ(Header(session->data, "To"), "ops@example.test, boss@example.test");
        EXPECT_EQ(Header(session->data, "From"), "alerts@example.test");
        EXPECT_EQ(Header(session->data, "Subject"), "=?UTF-8?B?RGllbnN0IGzDpHVmdCBuaWNodA==?=");
        EXPECT_EQ(Body(session->data), "Dienst l\xC3\xA4uft nicht\r\n.\r\n..two dots\r\nend\r\n");
        EXPECT_EQ(Status(), "Mail sent to ops@example.test, boss@example.test through 127.0.0.1:" +
                                std::to_string(server.Port()) + ".");
    }
}

// The alert's values go into the text where it names them; a percent sign of its own stays.
TEST_F(SendMail, MessageCarriesTheAlertValues)
{
    SmtpTestServer server(Options(false, false));
    UseServer(server);
    Set("Message",
        "%Monitor% on %Computer% back to %NewResult% (was %OldResult% since %Since%)\n%Message% 100%");
    // By the expected body, the values fill Monitor, Computer, OldResult, NewResult, Since and
    // Message in that order.
    core::AlertValues values{"Disk C", "SRV1", "FALSE", "TRUE", "2026-12-14 10:00:00", "20% free", "true"};
    {
        // The values are visible to the task only while the scope lives, so the run sits inside
        // this block.
        core::AlertScope scope(values);
        EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_TRUE) << Status();
    }
    auto session = server.NextSession();
    ASSERT_TRUE(session);
    // Percent signs from a value ("20% free") and from the text itself ("100%") both remain.
    EXPECT_EQ(Body(session->data),
              "Disk C on SRV1 back to TRUE (was FALSE since 2026-12-14 10:00:00)\r\n20% free 100%\r\n");
}

TEST_F(SendMail, PasswordIsNeverSentWithoutEncryption)
{
    // AUTH offered without STARTTLS: the task must refuse rather than send the password in the
    // clear.
    SmtpTestServer server(Options(false, true));
    UseServer(server);
    Set("UserName", "alert");
    Set("Password", kPassword);
    EXPECT_EQ(ExpectError(), "The mail server 127.0.0.1:" + std::to_string(server.Port()) +
                                 " does not offer STARTTLS: the user name and password are not sent over an "
                                 "unencrypted connection.");
    auto session = server.NextSession();
    ASSERT_TRUE(session);
    // The session ends before AUTH and before MAIL, so neither credentials nor mail reach the
    // server.
    EXPECT_EQ(session->transcript.find("AUTH"), std::string::npos);
    EXPECT_EQ(session->transcript.find("MAIL"), std::string::npos);
}

TEST_F(SendMail, RefusalsAndUnverifiedServersAreErrors)
{
    struct Row
    {
        const char* what;
        const char* password;
        int rcptReply;
        bool trusted;
        const char* expected;
    } rows[] = {
        {"wrong password", "wrong-one", 250, true, "refused the user name or password of account 'alert'"},
        {"recipient refused", kPassword, 550, true, "did not take the message"},
        {"unknown certificate", kPassword, 250, false, "could not be verified"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ServerOptions options = Options(true, true);
        options.rcptReply = row.rcptReply;
        SmtpTestServer server(options);
        // Without MailServerCA.pem the test certificate is unknown to the system, so verification
        // fails.
        TrustTestServer(row.trusted);
        UseServer(server);
        Set("UserName", "alert");
        Set("Password", row.password);
        const std::string text = ExpectError();
        EXPECT_NE(text.find(row.expected), std::string::npos) << text;
        // The password given for the row must not appear in the task's message either.
        EXPECT_EQ(m_task->GetMessage().find(row.password), std::string::npos);
        // A session was opened each time, so the failure came from the server exchange and not
        // from validation.
        EXPECT_TRUE(server.NextSession());
    }
}

TEST_F(SendMail, UnreachableServerIsAnError)
{
    // Bound and then closed, which leaves a loopback port with nothing listening, so the
    // connection is refused.
    plugintest::LoopbackListener closed;
    const std::uint16_t port = closed.Port();
    closed.Close();
    Set("MailServer", "127.0.0.1:" + std::to_string(port));
    const std::string text = ExpectError();
    EXPECT_TRUE(text.starts_with("The mail server 127.0.0.1:" + std::to_string(port) +
                                 " cannot be reached or refused the connection"))
        << text;
}

TEST_F(SendMail, BadSettingsAreRefusedBeforeAnythingIsSent)
{
    // A running server whose session count, checked at the end, proves validation happens before
    // any connection.
    SmtpTestServer server(Options(false, false));
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    struct Row
    {
        const char* property;
        const char* value;
        const char* expected;
    } rows[] = {
        {"MailServer", "", "MailServer is empty: give the name or address of the SMTP server."},
        {"MailServer", "ftp://mail",
         "MailServer 'ftp://mail' is not a mail server: give a name or address, with :port when not 25."},
        {"ReplyAddress", " ", "ReplyAddress is empty: give the address the alert is sent from."},
        {"ReplyAddress", "alerts", "ReplyAddress 'alerts' is not a mail address."},
        {"DestinationAddress", "", "DestinationAddress is empty: give who receives the alert."},
        {"DestinationAddress", "ops@example.test\r\nBcc: spy@example.test",
         "DestinationAddress 'ops@example.test\r\nBcc: spy@example.test' is not a mail address."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        // A fresh task for each row, with valid values set first so that only the row's property
        // is wrong.
        m_task = s_plugin->Make();
        Set("MailServer", address);
        Set("ReplyAddress", "alerts@example.test");
        Set("DestinationAddress", "ops@example.test");
        Set(row.property, row.value);
        EXPECT_EQ(ExpectError(), row.expected);
    }
    EXPECT_EQ(server.SessionCount(), 0u);
}

} // namespace
