// The console over HTTPS: its own self-signed certificate, TLS 1.2 and later only, the Secure
// session cookie, and a handshake held to the header deadline.
#include "HttpConfigMaster.h"
#include "TlsContext.h"
#include "platform/Thread.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Accepts only the user "admin" with password "pw"; rights is set to 2 before the check, so a
// refused user gets the same value.
class Accounts : public IAuthorizationObj
{
public:
    int AuthorizeUser(const std::string& userName, const std::string& password, int32_t& rights) override
    {
        rights = 2;
        return userName == "admin" && password == "pw";
    }
};

// Opens a plain TCP connection to the loopback address; the caller owns the descriptor, and -1
// means connect failed and the socket was already closed.
int Connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // htons puts the port in network byte order: 8443 (0x20FB) goes out as the bytes 0x20, 0xFB.
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Fields other than handshake keep their defaults unless the handshake succeeded.
struct TlsAnswer
{
    bool handshake = false;
    std::string version;
    std::string text;
    bool resumed = false;
    int group = 0;                        // the key exchange's group (NID)
    std::shared_ptr<SSL_SESSION> session; // to resume with
};

// Zero and null fields keep the library's defaults; tests set only what they need with designated
// initializers.
struct TlsClient
{
    // When set, the minimum is also lowered to 0, the lowest the library supports, so an old cap
    // such as TLS1_1_VERSION is really offered.
    int maxVersion = 0; // limits what the client offers
    // A colon-separated list for SSL_CTX_set1_groups_list, such as "P-256".
    const char* groups = nullptr;
    // Borrowed: the TlsAnswer it came from must still hold its session.
    SSL_SESSION* resume = nullptr;
};

// One request over TLS.
TlsAnswer AskTls(int port, const std::string& request, const TlsClient& client = {})
{
    TlsAnswer answer;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    // Security level 0 keeps the client from refusing old versions or weak parameters itself, so a
    // failed handshake reflects the server's refusal.
    SSL_CTX_set_security_level(context, 0);
    if (client.maxVersion) {
        SSL_CTX_set_min_proto_version(context, 0);
        SSL_CTX_set_max_proto_version(context, client.maxVersion);
    }
    if (client.groups)
        SSL_CTX_set1_groups_list(context, client.groups);
    // On a failed connect the SSL objects are still made and freed, but the handshake at the check
    // below is skipped.
    int fd = Connect(port);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    // SNI asks for "localhost", a name the certificate carries. No verify mode is set, so the
    // self-signed certificate is not checked.
    SSL_set_tlsext_host_name(ssl, "localhost");
    if (client.resume)
        SSL_set_session(ssl, client.resume);
    if (fd >= 0 && SSL_connect(ssl) == 1) {
        answer.handshake = true;
        answer.version = SSL_get_version(ssl);
        answer.resumed = SSL_session_reused(ssl) == 1;
        // A NID, compared by the tests with NID_X25519 or NID_X9_62_prime256v1.
        answer.group = SSL_get_negotiated_group(ssl);
        SSL_write(ssl, request.data(), static_cast<int>(request.size()));
        char buffer[4096];
        int n;
        // Reads until SSL_read returns 0 or less, which happens once the server closes the
        // HTTP/1.0 connection after its answer.
        while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
            answer.text.append(buffer, static_cast<size_t>(n));
        // Read after the answer: a TLS 1.3 ticket arrives after the handshake.
        answer.session.reset(SSL_get1_session(ssl), SSL_SESSION_free);
        SSL_shutdown(ssl); // a session of a connection never shut down cannot be resumed
    }
    // The session was taken with its own reference, so answer.session outlives the connection and
    // the context freed here.
    SSL_free(ssl);
    SSL_CTX_free(context);
    if (fd >= 0)
        close(fd);
    return answer;
}

class TlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/console-tls-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_top = pattern;
        fs::create_directories(m_top / "site/errorpages");
        std::ofstream(m_top / "site/errorpages/err-request.htm") << "BAD REQUEST PAGE";
        std::ofstream(m_top / "site/hello.txt") << "hello over TLS";
        std::ofstream(m_top / "site/page.plp") << "<%= Session.UserName %>";
        m_certificate = (m_top / "cert.pem").string();
        m_key = (m_top / "key.pem").string();
        std::string error;
        ASSERT_TRUE(tls::MakeSelfSignedCertificate(m_certificate, m_key, {"consolehost", "localhost"}, error))
            << error;

        m_master.SetConfigRoot((m_top / "site").string());
        m_master.SetConfigPort(0);
        CProperties& settings = m_master.GetProperties();
        settings.SetStringProperty("ConfigAddress", "127.0.0.1");
        // TLS and its certificate files are set before Start, which is where they take effect.
        settings.SetLongProperty("ConfigTLS", 1);
        settings.SetStringProperty("ConfigCertificate", m_certificate);
        settings.SetStringProperty("ConfigPrivateKey", m_key);
        // The stalled-handshake test relies on this to see the connection closed in under 5
        // seconds.
        settings.SetLongProperty("HeaderTimeout", 2);
        m_master.SetAuthorizationObj(&m_accounts);
        ASSERT_TRUE(m_master.Start());
        // Port 0 asks the system for a free port; Start may report it only later, so the fixture
        // polls for up to 10 seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_master.GetLocalPort() == 0 && std::chrono::steady_clock::now() < deadline)
            platform::Sleep(5);
        m_port = m_master.GetLocalPort();
        ASSERT_NE(m_port, 0);
    }
    void TearDown() override
    {
        // Unset before stopping, so a request still in progress does not reach the accounts while
        // the console shuts down.
        m_master.SetAuthorizationObj(nullptr);
        while (!m_master.Stop()) {
        }
        fs::remove_all(m_top);
    }

    fs::path m_top;
    std::string m_certificate;
    std::string m_key;
    // Declared before m_master, so it is destroyed after the console that points at it.
    Accounts m_accounts;
    CHttpConfigMaster m_master;
    int m_port = 0;
};

TEST_F(TlsTest, TheCertificateNamesTheComputerAndLocalhostAndItsKeyIsPrivate)
{
    struct stat info
    {
    };
    ASSERT_EQ(stat(m_key.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits; 0600 means only the owner can read or
    // write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    FILE* stream = fopen(m_certificate.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    X509* certificate = PEM_read_X509(stream, nullptr, nullptr, nullptr);
    fclose(stream);
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(X509_check_host(certificate, "consolehost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_host(certificate, "localhost", 0, 0, nullptr), 1);
    // X509_check_host returns 1 on a match, so any other value here means the name is not covered.
    EXPECT_NE(X509_check_host(certificate, "elsewhere", 0, 0, nullptr), 1);
    X509_free(certificate);

    const std::string fingerprint = tls::CertificateFingerprint(m_certificate);
    // 32 uppercase hex bytes joined by 31 colons, 95 characters in all.
    EXPECT_TRUE(std::regex_match(fingerprint, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}"))) << fingerprint;
}

TEST_F(TlsTest, PagesAndFilesOverTls12OrLaterOnly)
{
    TlsAnswer file = AskTls(m_port, "GET /hello.txt HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(file.handshake);
    // The server picks the highest version both sides offer, so either version passes.
    EXPECT_TRUE(file.version == "TLSv1.2" || file.version == "TLSv1.3") << file.version;
    EXPECT_NE(file.text.find("\r\n\r\nhello over TLS"), std::string::npos) << file.text;

    TlsAnswer login = AskTls(m_port, "GET /page.plp HTTP/1.0\r\nAuthorization: Basic YWRtaW46cHc=\r\n\r\n");
    // The cookie must carry Secure over TLS and a session ID of 32 lowercase hex digits.
    EXPECT_TRUE(
        std::regex_search(login.text, std::regex("Set-Cookie: SessionID=[0-9a-f]{32}; Path=/; HttpOnly; "
                                                 "SameSite=Strict; Secure\r\n")))
        << login.text;
    // The page prints the session's user name, so the body is exactly "admin".
    EXPECT_TRUE(login.text.ends_with("\r\n\r\nadmin")) << login.text;

    // A client offering at most TLS 1.1 must not complete a handshake.
    EXPECT_FALSE(AskTls(m_port, "GET /hello.txt HTTP/1.0\r\n\r\n", {.maxVersion = TLS1_1_VERSION}).handshake)
        << "TLS 1.1 is refused";
}

// Every request is a connection of its own, so a returning client must get away without a full
// handshake; and the key exchange is an elliptic curve one.
TEST_F(TlsTest, ReturningClientsResumeTheirSessionAndKeysAreExchangedOnCurves)
{
    const std::string request = "GET /hello.txt HTTP/1.0\r\n\r\n";
    // Each version is capped in its own pass, because TLS 1.2 and 1.3 resume sessions in different
    // ways.
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version == TLS1_2_VERSION ? "TLS 1.2" : "TLS 1.3");
        TlsAnswer first = AskTls(m_port, request, {.maxVersion = version});
        ASSERT_TRUE(first.handshake);
        EXPECT_FALSE(first.resumed);
        EXPECT_EQ(first.group, NID_X25519);
        ASSERT_NE(first.session, nullptr);
        // first.session keeps the borrowed session alive throughout this call.
        TlsAnswer again = AskTls(m_port, request, {.maxVersion = version, .resume = first.session.get()});
        EXPECT_TRUE(again.resumed);
        EXPECT_NE(again.text.find("hello over TLS"), std::string::npos);
    }
    // A client that offers only P-256 gets P-256; one offering only a finite-field group gets no
    // handshake.
    EXPECT_EQ(AskTls(m_port, request, {.groups = "P-256"}).group, NID_X9_62_prime256v1);
    EXPECT_FALSE(AskTls(m_port, request, {.groups = "ffdhe2048"}).handshake)
        << "no finite-field key exchange";
}

TEST_F(TlsTest, PlainRequestsAndStalledHandshakesGetNothing)
{
    int plain = Connect(m_port);
    ASSERT_GE(plain, 0);
    const std::string request = "GET /hello.txt HTTP/1.0\r\n\r\n";
    send(plain, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    pollfd p{plain, POLLIN, 0};
    // Collects whatever arrives until 5 seconds pass with nothing or the peer closes.
    while (poll(&p, 1, 5000) > 0) {
        ssize_t n = recv(plain, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(plain);
    // Only the file's text must be absent; other bytes the server sends, such as a TLS alert, are
    // allowed.
    EXPECT_EQ(answer.find("hello over TLS"), std::string::npos);

    // A client that opens a connection and never starts its handshake is closed at the deadline.
    int stalled = Connect(m_port);
    ASSERT_GE(stalled, 0);
    const auto start = std::chrono::steady_clock::now();
    pollfd q{stalled, POLLIN, 0};
    // A close makes the socket readable, so poll returning within 6 seconds and the elapsed check
    // below show the deadline was enforced.
    ASSERT_GT(poll(&q, 1, 6000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    close(stalled);
}

} // namespace
