// The web page monitor as the service runs it, against a small web server on loopback that the
// test runs.
//
// Threads: the server thread accepts and answers one connection at a time and counts the requests
// it read (atomic); the destructor shuts the listening socket down, which ends the accept, and
// joins it.
#include "support/LoopbackListener.h"
#include "support/PluginTestSupport.h"
#include "support/TestCertificate.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using plugintest::InstalledPlugin;
using plugintest::TakeEvents;

namespace {

// One accepted connection, plain or TLS.
struct Connection
{
    int fd = -1;
    SSL* ssl = nullptr;

    ssize_t Receive(char* buffer, std::size_t size)
    {
        return ssl ? SSL_read(ssl, buffer, static_cast<int>(size)) : recv(fd, buffer, size, 0);
    }
    void Send(const std::string& text)
    {
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t n = ssl ? SSL_write(ssl, text.data() + sent, static_cast<int>(text.size() - sent))
                                  : send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }
};

class WebServer
{
public:
    // With a certificate the server speaks https.
    explicit WebServer(const plugintest::TestCertificate* certificate = nullptr) : m_certificate(certificate)
    {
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
    ~WebServer()
    {
        shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        close(m_listener);
    }
    std::string Url(const std::string& path) const
    {
        return (m_certificate ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(m_port) +
               path;
    }
    int Requests() const { return m_requests; }

private:
    void Serve()
    {
        for (;;) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            timeval timeout{60, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            Connection connection{fd, nullptr};
            if (m_certificate) {
                connection.ssl = SSL_new(m_certificate->Context());
                if (connection.ssl && SSL_set_fd(connection.ssl, fd) == 1 && SSL_accept(connection.ssl) == 1)
                    Answer(connection);
                SSL_free(connection.ssl);
            } else {
                Answer(connection);
            }
            close(fd);
        }
    }
    void Answer(Connection& connection)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = connection.Receive(buffer, sizeof buffer);
            if (got <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        ++m_requests;
        const auto start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        auto reply = [&](const char* status, const std::string& body, const std::string& extra = "") {
            connection.Send(std::string("HTTP/1.1 ") + status +
                            "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n" + extra + "\r\n" + body);
        };
        if (path == "/ok") {
            reply("200 OK", "<html>all systems good</html>");
        } else if (path == "/moved") {
            reply("301 Moved Permanently", "", "Location: /ok\r\n");
        } else if (path == "/big") {
            reply("200 OK", "early" + std::string(2 * 1024 * 1024, '.') + "needle");
        } else if (path == "/slow") {
            // Nothing comes back; wait until the client gives up and closes.
            while (connection.Receive(buffer, sizeof buffer) > 0) {
            }
        } else {
            reply("404 Not Found", "not here");
        }
    }

    const plugintest::TestCertificate* m_certificate;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

class Http : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A proxy from the environment would carry the test's requests off this computer.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        s_plugin = new InstalledPlugin(PLUGIN_PATH, "Monitors", "PellionHttp.dll");
    }
    static void TearDownTestSuite() { delete s_plugin; }
    void SetUp() override
    {
        m_item = s_plugin->Make();
        ASSERT_TRUE(m_item);
        TakeEvents();
    }
    void Configure(const std::string& url, LONG status, const std::string& text, LONG timeout = 30000)
    {
        CProperties* bag = m_item->GetProperties();
        bag->SetStringProperty("URL", url);
        bag->SetLongProperty("ExpectedStatus", status);
        bag->SetStringProperty("ExpectedText", text);
        bag->SetLongProperty("TimeOut", timeout);
    }
    std::string Status() { return m_item->GetProperties()->GetStringValue("StatusMsg"); }

    static InstalledPlugin* s_plugin;
    plugintest::PluginObjectPtr m_item{nullptr, {}};
};

InstalledPlugin* Http::s_plugin = nullptr;

TEST_F(Http, PageIsJudgedByItsStatusAndText)
{
    WebServer server;
    struct Row
    {
        std::string path;
        LONG status;
        const char* text;
        ENUM_JOB_STATUS expected;
        std::string shown;
    } rows[] = {
        {"/ok", 200, "", JOB_STATUS_TRUE, " answered with status 200."},
        {"/ok", 200, "systems good", JOB_STATUS_TRUE,
         " answered with status 200 and contains 'systems good'."},
        {"/ok", 200, "Systems Good", JOB_STATUS_FALSE,
         " answered with status 200 but the page does not contain 'Systems Good'."},
        {"/missing", 200, "", JOB_STATUS_FALSE, " answered with status 404 instead of 200."},
        {"/missing", 404, "not here", JOB_STATUS_TRUE, " answered with status 404 and contains 'not here'."},
        {"/moved", 200, "", JOB_STATUS_FALSE, " answered with status 301 instead of 200."},
        {"/big", 200, "early", JOB_STATUS_TRUE, " answered with status 200 and contains 'early'."},
        {"/big", 200, "needle", JOB_STATUS_FALSE,
         " answered with status 200 but the page does not contain 'needle'."}, // past the first megabyte
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path + " " + row.text);
        Configure(server.Url(row.path), row.status, row.text);
        EXPECT_EQ(m_item->PerformJob(), row.expected);
        EXPECT_EQ(Status(), server.Url(row.path) + row.shown);
    }
}

// A page that answers records its time whatever it answered; one that does not answer, nothing.
TEST_F(Http, AnsweredPagesRecordTheirTime)
{
    plugintest::SampleRecorder samples;
    WebServer server;
    const struct
    {
        std::string url;
        LONG timeout;
        ENUM_JOB_STATUS expected;
        size_t recorded;
    } rows[] = {
        {server.Url("/ok"), 30000, JOB_STATUS_TRUE, 1},
        {server.Url("/missing"), 30000, JOB_STATUS_FALSE, 1},
        {server.Url("/slow"), 300, JOB_STATUS_FALSE, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        Configure(row.url, 200, "", row.timeout);
        EXPECT_EQ(m_item->PerformJob(), row.expected) << Status();
        const std::vector<core::ResponseSample> taken = samples.Take();
        ASSERT_EQ(taken.size(), row.recorded);
        for (const auto& sample : taken) {
            EXPECT_EQ(sample.item, "Web page monitor");
            EXPECT_GE(sample.milliseconds, 0.0);
            EXPECT_LT(sample.milliseconds, double(row.timeout));
        }
    }
}

TEST_F(Http, SilentOrClosedServerIsFalse)
{
    WebServer server;
    Configure(server.Url("/slow"), 200, "", 300);
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_FALSE);
    EXPECT_TRUE(Status().starts_with(server.Url("/slow") + " did not answer: ")) << Status();

    plugintest::LoopbackListener closed;
    const std::string url = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/";
    closed.Close();
    Configure(url, 200, "");
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_FALSE);
    EXPECT_TRUE(Status().starts_with(url + " did not answer: ")) << Status();
}

// The page is fetched only from a server whose certificate the system trusts: no request reaches
// a server with a certificate of its own making.
TEST_F(Http, UntrustedCertificateIsRefusedBeforeAnyRequest)
{
    plugintest::TestCertificate certificate(TestInstallation::Get().Folder() + "/web-server.pem");
    ASSERT_TRUE(certificate.Ready());
    WebServer server(&certificate);
    Configure(server.Url("/ok"), 200, "");
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_FALSE);
    EXPECT_TRUE(Status().starts_with(server.Url("/ok") + " did not answer: ")) << Status();
    EXPECT_NE(Status().find("certificate"), std::string::npos) << Status();
    EXPECT_EQ(server.Requests(), 0);
}

TEST_F(Http, BadSettingsAreErrors)
{
    struct Row
    {
        const char* url;
        LONG status;
        LONG timeout;
        const char* text;
    } rows[] = {
        {"", 200, 1000, "URL is empty: give the page to check (http://... or https://...)."},
        {"ftp://127.0.0.1/", 200, 1000,
         "URL 'ftp://127.0.0.1/' is not a web address: give http://... or https://...."},
        {"http://bad host/", 200, 1000,
         "URL 'http://bad host/' is not a web address: give http://... or https://...."},
        {"http://-bad-/", 200, 1000, "URL 'http://-bad-/': '-bad-' is not a valid computer name or address."},
        {"http://admin:s3cret@127.0.0.1/", 200, 1000,
         "URL 'http://admin:****@127.0.0.1/' holds a password, which would be stored and shown in the clear: give a "
         "page that needs no login."},
        {"http://127.0.0.1/", 99, 1000,
         "ExpectedStatus 99 is not an HTTP status: give a number from 100 to 599, 200 for OK."},
        {"http://127.0.0.1/", 200, 0, "TimeOut 0 is out of range: give milliseconds from 1 to 120000."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Configure(row.url, row.status, "", row.timeout);
        EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_ERROR);
        EXPECT_EQ(Status(), row.text);
        for (const RecordedHistoryEvent& event : TakeEvents())
            EXPECT_EQ((event.keywords + event.description).find("s3cret"), std::string::npos)
                << event.keywords;
    }
}

} // namespace
