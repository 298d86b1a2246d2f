// Clients that send slowly or nothing at all, from other addresses, while a signed-in browser
// uses the console.
#include "HttpConfigMaster.h"
#include "platform/Thread.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Accounts : public IAuthorizationObj
{
public:
    int AuthorizeUser(const std::string& userName, const std::string& password, int32_t& rights) override
    {
        rights = 2;
        return userName == "admin" && password == "pw";
    }
};

// A connection to the console from a chosen loopback address; -1 when it could not be made.
int ConnectFrom(const char* source, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<unsigned short>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends a request and reads the whole answer.
std::string Exchange(int port, const std::string& request)
{
    int fd = ConnectFrom("127.0.0.1", port);
    if (fd < 0)
        return {};
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

// True when the console ends the connection within timeoutMs (whatever it answers first).
bool ClosedByPeer(int fd, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        if (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
            return true;
    }
}

class SlowClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/console-slow-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_top = pattern;
        fs::create_directories(m_top / "errorpages");
        std::ofstream(m_top / "errorpages/err-request.htm") << "BAD REQUEST PAGE";
        std::ofstream(m_top / "errorpages/err-404.htm") << "MISSING";
        std::ofstream(m_top / "page.plp") << "<%= Session.UserName %> is here";
        m_master.SetConfigRoot(m_top.string());
        m_master.SetConfigPort(0);
        m_master.GetProperties().SetStringProperty("ConfigAddress", "127.0.0.1");
        m_master.SetAuthorizationObj(&m_accounts);
    }
    void TearDown() override
    {
        m_master.SetAuthorizationObj(nullptr);
        while (!m_master.Stop()) {
        }
        fs::remove_all(m_top);
    }
    int Start()
    {
        if (!m_master.Start())
            return 0;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (m_master.GetLocalPort() == 0 && Clock::now() < deadline)
            platform::Sleep(5);
        return m_master.GetLocalPort();
    }

    fs::path m_top;
    Accounts m_accounts;
    CHttpConfigMaster m_master;
};

TEST_F(SlowClientTest, IdleAndTricklingClientsDoNotStarveASignedInBrowser)
{
    // Enough room per address for every attacker here: what is shown is that they hold no worker.
    m_master.GetProperties().SetLongProperty("MaxConnectionsPerAddress", 300);
    const int port = Start();
    ASSERT_NE(port, 0);

    std::string login = Exchange(port, "GET /page.plp HTTP/1.0\r\nAuthorization: Basic YWRtaW46cHc=\r\n\r\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(login, match, std::regex("Set-Cookie: SessionID=([0-9a-f]{32})"))) << login;
    const std::string page = "GET /page.plp HTTP/1.0\r\nCookie: SessionID=" + match[1].str() + "\r\n\r\n";

    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        int fd = ConnectFrom("127.0.0.2", port);
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    std::vector<int> trickling;
    for (int i = 0; i < 64; ++i) {
        int fd = ConnectFrom("127.0.0.3", port);
        ASSERT_GE(fd, 0) << i;
        trickling.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string request = "GET /page.plp HTTP/1.0\r\n";
        for (size_t sent = 0; !done && sent < request.size(); ++sent) {
            for (int fd : trickling)
                send(fd, &request[sent], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int step = 0; step < 40 && !done; ++step)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // Twelve seconds: past the header deadline of the trickling clients too.
    const auto end = Clock::now() + std::chrono::seconds(12);
    int served = 0;
    while (Clock::now() < end) {
        const auto start = Clock::now();
        std::string answer = Exchange(port, page);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_NE(answer.find("admin is here"), std::string::npos) << "request " << served;
        EXPECT_LT(took.count(), 1000) << "request " << served;
        ++served;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    done = true;
    trickle.join();

    // The header deadline has closed every connection that never finished its head.
    int closed = 0;
    for (int fd : trickling)
        closed += ClosedByPeer(fd, 2000) ? 1 : 0;
    EXPECT_EQ(closed, 64);
    for (int fd : idle)
        close(fd);
    for (int fd : trickling)
        close(fd);
}

TEST_F(SlowClientTest, FormBodiesTrickledByEveryWorkersWorthOfClientsHoldNoWorker)
{
    m_master.GetProperties().SetLongProperty("MaxConnectionsPerAddress", 300);
    m_master.GetProperties().SetLongProperty("HeaderTimeout", 4);
    const int port = Start();
    ASSERT_NE(port, 0);
    std::string login = Exchange(port, "GET /page.plp HTTP/1.0\r\nAuthorization: Basic YWRtaW46cHc=\r\n\r\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(login, match, std::regex("Set-Cookie: SessionID=([0-9a-f]{32})"))) << login;
    const std::string page = "GET /page.plp HTTP/1.0\r\nCookie: SessionID=" + match[1].str() + "\r\n\r\n";

    // As many as there are workers: a whole head each, then the body a byte at a time.
    std::vector<int> trickling;
    for (int i = 0; i < 64; ++i) {
        int fd = ConnectFrom("127.0.0.4", port);
        ASSERT_GE(fd, 0) << i;
        const std::string head = "POST /page.plp HTTP/1.0\r\nContent-length: 400\r\n\r\na=";
        send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        trickling.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            for (int fd : trickling)
                send(fd, "b", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int step = 0; step < 5 && !done; ++step)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    const auto end = Clock::now() + std::chrono::seconds(6);
    int served = 0;
    while (Clock::now() < end) {
        const auto start = Clock::now();
        std::string answer = Exchange(port, page);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_NE(answer.find("admin is here"), std::string::npos) << "request " << served;
        EXPECT_LT(took.count(), 1000) << "request " << served;
        ++served;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    done = true;
    trickle.join();

    // Past the deadline, which covers the body as well as the head, each gets the time-out answer.
    int closed = 0;
    for (int fd : trickling)
        closed += ClosedByPeer(fd, 3000) ? 1 : 0;
    EXPECT_EQ(closed, 64);
    for (int fd : trickling)
        close(fd);
}

TEST_F(SlowClientTest, OneAddressHoldsAtMostItsShareOfConnections)
{
    m_master.GetProperties().SetLongProperty("MaxConnectionsPerAddress", 4);
    const int port = Start();
    ASSERT_NE(port, 0);
    std::vector<int> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(ConnectFrom("127.0.0.2", port));
    platform::Sleep(200);
    int extra = ConnectFrom("127.0.0.2", port);
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(ClosedByPeer(extra, 2000)) << "a fifth connection from the address is closed at once";
    for (int fd : held)
        EXPECT_FALSE(ClosedByPeer(fd, 50));
    EXPECT_NE(Exchange(port, "GET /missing.gif HTTP/1.0\r\n\r\n").find("MISSING"), std::string::npos)
        << "other addresses are served";
    close(extra);
    for (int fd : held)
        close(fd);
}

} // namespace
