// The webhook task as the service runs it, against a small receiver on loopback that the test runs
// over plain HTTP and over TLS.
//
// Threads: the receiver thread accepts and answers one connection at a time and records each
// request under m_lock; the destructor shuts the listening socket down, which ends the accept, and
// joins it.
#include "core/AlertValues.h"
#include "platform/DataProtection.h"
#include "support/LoopbackListener.h"
#include "support/PluginTestSupport.h"
#include "support/TestCertificate.h"

#include <arpa/inet.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using plugintest::InstalledPlugin;
using plugintest::TakeEvents;

namespace {

// A distinctive value, so searching status and history texts for it catches any leak.
constexpr const char* kSecret = "tok-3f9a-Secret";

// head stops before the blank line; body is what follows it.
struct Received
{
    std::string head;
    std::string body;
};

class Receiver
{
public:
    // Answers with the statuses in turn, the last one for every further request.
    Receiver(std::vector<int> statuses, const plugintest::TestCertificate* certificate = nullptr)
        : m_statuses(std::move(statuses)), m_certificate(certificate)
    {
        // Port 0 (zero-initialised sin_port) lets the kernel pick the port. If bind, listen or
        // getsockname fails, no thread starts and the port stays 0.
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            listen(m_listener, 8) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return;
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // The thread is joined before the listening socket is closed, so Serve never calls accept4 on
    // a closed descriptor.
    ~Receiver()
    {
        shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        close(m_listener);
    }
    std::string Url() const
    {
        return (m_certificate ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(m_port) +
               "/hook";
    }
    // Returns a copy taken under the lock, so the test can read while the thread may still be
    // recording.
    std::vector<Received> Requests()
    {
        std::lock_guard lock(m_lock);
        return m_requests;
    }

private:
    // When the TLS handshake fails, Answer is not called, so no request is recorded; this is why
    // an untrusted client leaves Requests empty.
    void Serve()
    {
        for (;;) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            timeval timeout{30, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            SSL* ssl = nullptr;
            if (m_certificate) {
                ssl = SSL_new(m_certificate->Context());
                if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1)
                    Answer(fd, ssl);
                SSL_free(ssl);
            } else {
                Answer(fd, nullptr);
            }
            close(fd);
        }
    }
    void Answer(int fd, SSL* ssl)
    {
        // A result of 0 or less means the peer closed, an error occurred or the 30-second timeout
        // ran out; Answer then gives up without recording anything.
        auto receive = [&](char* buffer, std::size_t size) {
            return ssl ? SSL_read(ssl, buffer, static_cast<int>(size)) : recv(fd, buffer, size, 0);
        };
        std::string data;
        char buffer[4096];
        std::size_t headEnd;
        // Reads until the blank line that ends the head; part of the body may already be in data
        // by then.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const auto got = receive(buffer, sizeof buffer);
            if (got <= 0)
                return;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        Received request{data.substr(0, headEnd), data.substr(headEnd + 4)};
        std::size_t length = 0;
        // Found only in this exact spelling; without it the body is taken as empty. stoul stops at
        // the line break after the digits.
        if (auto at = request.head.find("Content-Length: "); at != std::string::npos)
            length = std::stoul(request.head.substr(at + 16));
        while (request.body.size() < length) {
            const auto got = receive(buffer, sizeof buffer);
            if (got <= 0)
                return;
            request.body.append(buffer, static_cast<std::size_t>(got));
        }
        int status;
        {
            std::lock_guard lock(m_lock);
            // The index is the number of earlier requests, capped at the last entry; with {500,
            // 502, 201} the first request gets 500, the second 502 and every later one 201.
            status = m_statuses[std::min(m_requests.size(), m_statuses.size() - 1)];
            m_requests.push_back(request);
        }
        // The answer echoes the secret header, as a careless receiver might.
        const std::string body = "echo " + std::string(kSecret);
        // Connection: close matches the socket being closed after each answer. The reason phrase
        // is arbitrary text.
        const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                                  " X\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
        if (ssl)
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        else
            send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    std::vector<int> m_statuses;
    const plugintest::TestCertificate* m_certificate;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::mutex m_lock;
    std::vector<Received> m_requests;
    std::thread m_thread;
};

class Webhook : public ::testing::Test
{
protected:
    // Everything here runs once, before any test: the registry path, the plug-in install and the
    // server certificate file in the test folder.
    static void SetUpTestSuite()
    {
        // A proxy from the environment would carry the test's requests off this computer.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        const std::string folder = TestInstallation::Get().Folder();
        // The machine key of the protected secret lives beside the registry file.
        fs::create_directories(folder + "/etc");
        setenv("PELLION_REGISTRY", (folder + "/etc/registry.ini").c_str(), 1);
        // Installed under "Tasks" as the webhook DLL; Make then creates task objects from it.
        s_plugin = new InstalledPlugin(PLUGIN_PATH, "Tasks", "PellionWebhook.dll");
        s_certificate = new plugintest::TestCertificate(folder + "/webhook-server.pem");
    }
    static void TearDownTestSuite()
    {
        delete s_certificate;
        delete s_plugin;
    }
    // Trust(false) removes any trusted authority file, so each test starts with the self-made
    // certificate untrusted. A fresh task means no settings carry over between tests.
    void SetUp() override
    {
        ASSERT_TRUE(s_certificate->Ready());
        Trust(false);
        m_task = s_plugin->Make();
        ASSERT_TRUE(m_task);
        TakeEvents();
    }
    void TearDown() override { Trust(false); }

    // Copies the receiver's own certificate to the file name Run looks for, so the next run trusts
    // it. fs::remove does not throw when the file is absent.
    static void Trust(bool trust)
    {
        const std::string folder = TestInstallation::Get().Folder();
        fs::remove(folder + "/WebhookCA.pem");
        if (trust)
            fs::copy_file(folder + "/webhook-server.pem", folder + "/WebhookCA.pem");
    }
    void Set(const char* name, const std::string& value)
    {
        m_task->GetProperties()->SetStringProperty(name, value);
    }
    void SetLong(const char* name, LONG value) { m_task->GetProperties()->SetLongProperty(name, value); }
    std::string Status() { return m_task->GetProperties()->GetStringValue("StatusMsg"); }

    static InstalledPlugin* s_plugin;
    static plugintest::TestCertificate* s_certificate;
    plugintest::PluginObjectPtr m_task{nullptr, {}};
};

InstalledPlugin* Webhook::s_plugin = nullptr;
plugintest::TestCertificate* Webhook::s_certificate = nullptr;

// The alert's values reach the receiver inside valid JSON strings, whatever characters they hold,
// and the secret goes only into the header: the bag holds it protected and no text shows it.
TEST_F(Webhook, PostsAlertValuesWithSecretHeader)
{
    // Init is called after the secret is set, as when a task is put into its group, so the bag
    // then holds the protected form.
    Receiver receiver({200});
    Set("Url", receiver.Url());
    Set("HeaderName", "X-Hook-Token");
    Set("HeaderSecret", kSecret);
    m_task->Init();
    const std::string stored = m_task->GetProperties()->GetStringValue("HeaderSecret");
    EXPECT_TRUE(platform::IsProtected(stored)) << stored;

    // The fields are, in order, monitor, computer, previous result, new result, since, message and
    // recovery; the message's quotes and line break must come out escaped, and recovery as a bare
    // true.
    core::AlertValues values{
        "Disk C", "SRV1", "FALSE", "TRUE", "2026-12-14 10:00:00", "free \"space\" back\nto 20%", "true"};
    {
        // PerformJob runs while the scope holds these values.
        core::AlertScope scope(values);
        EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_TRUE) << Status();
    }
    const std::vector<Received> requests = receiver.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].head.starts_with("POST /hook HTTP/1.1")) << requests[0].head;
    EXPECT_NE(requests[0].head.find("Content-Type: application/json"), std::string::npos);
    // Only the request header carries the clear secret; ReadSecret unprotected it for this one
    // request.
    EXPECT_NE(requests[0].head.find(std::string("X-Hook-Token: ") + kSecret), std::string::npos);
    EXPECT_EQ(requests[0].body,
              "{\"monitor\":\"Disk C\",\"computer\":\"SRV1\",\"result\":\"TRUE\",\"previous\":\"FALSE\","
              "\"since\":\"2026-12-14 10:00:00\",\"recovery\":true,"
              "\"message\":\"free \\\"space\\\" back\\nto 20%\"}");
    EXPECT_EQ(Status(), receiver.Url() + " took the alert with status 200.");
    const std::vector<RecordedHistoryEvent> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 2);
}

// Unreachable, silent or failing receivers are tried again a bounded number of times; a receiver
// that refuses the alert (4xx) is not. The echoed secret never reaches the status or history.
TEST_F(Webhook, RetriesAreCountedAndBounded)
{
    // Each row traces Post's loop: {503} with 2 retries answers 503 three times and fails; {500,
    // 502, 201} succeeds on the third attempt; {429, 204} with 1 retry succeeds on the second;
    // {404} is not retried; {503} with 0 retries gets one attempt. The echoed secret shows as
    // ****.
    struct Row
    {
        std::vector<int> statuses;
        LONG retries;
        ENUM_JOB_STATUS expected;
        std::size_t requests;
        const char* shown;
    } rows[] = {
        {{503}, 2, JOB_STATUS_ERROR, 3, " answered with status 503 after 3 attempts: echo ****"},
        {{500, 502, 201}, 2, JOB_STATUS_TRUE, 3, " took the alert with status 201."},
        {{429, 204}, 1, JOB_STATUS_TRUE, 2, " took the alert with status 204."},
        {{404}, 2, JOB_STATUS_ERROR, 1, " answered with status 404 after 1 attempt: echo ****"},
        {{503}, 0, JOB_STATUS_ERROR, 1, " answered with status 503 after 1 attempt: echo ****"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.statuses[0]) + " retries " + std::to_string(row.retries));
        Receiver receiver(row.statuses);
        Set("Url", receiver.Url());
        Set("HeaderName", "Authorization");
        Set("HeaderSecret", kSecret);
        SetLong("Retries", row.retries);
        EXPECT_EQ(m_task->PerformJob(), row.expected);
        EXPECT_EQ(receiver.Requests().size(), row.requests);
        EXPECT_EQ(Status(), receiver.Url() + row.shown);
        // No event may contain the secret, in its keywords or in its description.
        for (const RecordedHistoryEvent& event : TakeEvents())
            EXPECT_EQ((event.keywords + event.description).find(kSecret), std::string::npos);
    }

    // Takes a free port and then closes it, so connecting is refused; that failure is retried,
    // giving 2 attempts with Retries 1. The header settings from the last row stay in place, since
    // the task is the same object.
    plugintest::LoopbackListener closed;
    const std::string url = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/";
    closed.Close();
    Set("Url", url);
    SetLong("Retries", 1);
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_ERROR);
    EXPECT_TRUE(Status().starts_with(url + " did not take the alert after 2 attempts: ")) << Status();
}

// A receiver with a certificate of its own making gets nothing, and is not retried; once its
// authority is trusted in the installation folder it gets the alert.
TEST_F(Webhook, SelfSignedReceiverIsRefusedUntilTrusted)
{
    // The certificate was made by the test itself, so verification fails. That failure is not
    // retried, and the handshake fails before any request is recorded.
    Receiver receiver({200}, s_certificate);
    Set("Url", receiver.Url());
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_ERROR);
    EXPECT_TRUE(Status().starts_with(receiver.Url() + " did not take the alert after 1 attempt: "))
        << Status();
    EXPECT_TRUE(receiver.Requests().empty());

    // Run looks for the authority file on each run, so the same task succeeds once the file is in
    // place.
    Trust(true);
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_TRUE) << Status();
    EXPECT_EQ(receiver.Requests().size(), 1u);
}

TEST_F(Webhook, BadSettingsAreErrorsWithoutARequest)
{
    Receiver receiver({200});
    struct Row
    {
        std::string url;
        const char* headerName;
        LONG timeout;
        LONG retries;
        std::string text;
    } rows[] = {
        {"", "", 10, 0, "Url is empty: give where the alert is posted (http://... or https://...)."},
        {"ftp://127.0.0.1/", "", 10, 0,
         "Url 'ftp://127.0.0.1/' is not a web address: give http://... or https://...."},
        {"http://-bad-/", "", 10, 0,
         "Url 'http://-bad-/' names '-bad-', which is not a valid computer name or address."},
        {"http://u:pw@127.0.0.1/", "", 10, 0,
         "Url 'http://u:pw@127.0.0.1/' holds a password, which would be stored and shown in the clear: put it in the "
         "secret header."},
        {receiver.Url(), "X-Token: evil", 10, 0,
         "HeaderName 'X-Token: evil' is not a header name (letters, digits and - only)."},
        {receiver.Url(), "", 0, 0, "TimeOut 0 is out of range: give seconds from 1 to 120."},
        {receiver.Url(), "", 10, 6, "Retries 6 is out of range: give 0 to 5."},
    };
    // Every row sets all four settings, so no value from an earlier row is left in place; each
    // failure text comes from Run's checks.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Set("Url", row.url);
        Set("HeaderName", row.headerName);
        SetLong("TimeOut", row.timeout);
        SetLong("Retries", row.retries);
        EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_ERROR);
        EXPECT_EQ(Status(), row.text);
    }
    // None of the bad settings got as far as a request, even in rows that pointed at this
    // receiver.
    EXPECT_TRUE(receiver.Requests().empty());
}

} // namespace
