#include "LoopbackClient.h"
#include "SocketMainThread.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <memory>
#include <new>
#include <openssl/ssl.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

namespace {

// Collects bytes until a line "END" and answers "DONE <what came before>".
class EchoWorker : public CSocketWorkerThread
{
public:
    explicit EchoWorker(std::atomic<int>& largest) : CSocketWorkerThread("Test Wrkr"), m_largest(largest) {}

    void OnRecClient(char* data, int& length) override
    {
        int seen = m_largest.load();
        while (length > seen && !m_largest.compare_exchange_weak(seen, length)) {
        }
        std::string text(data, static_cast<size_t>(length));
        if (text.find("THROW") != std::string::npos)
            throw std::bad_alloc(); // as a handler does when memory runs out
        size_t end = text.find("END\n");
        if (end == std::string::npos)
            return; // keep everything pending
        m_socket.Write("DONE " + text.substr(0, end));
        Reset();
    }
    void OnRecAbort(RecAbort reason) override
    {
        m_socket.Write(reason == RecAbort::Timeout ? "TIMEOUT" : "OVERFLOW");
        Reset();
    }
    void OnRecException() override { m_socket.Write("FAILED"); }

private:
    std::atomic<int>& m_largest;
};

class EchoServer : public CSocketMainThread
{
public:
    EchoServer() : CSocketMainThread("Test Mstr") { SetListenAddress("127.0.0.1"); }
    ~EchoServer() override
    {
        while (!Stop()) {
        }
    }

    CSocketWorkerThread* WorkerCreate() override
    {
        ++created;
        return new EchoWorker(largest);
    }
    // This protocol has no head: a worker takes over at the first byte, unless told otherwise.
    bool IsRequestReady(const std::string& bytes) const override
    {
        return httpHeads ? CSocketMainThread::IsRequestReady(bytes) : !bytes.empty();
    }
    bool httpHeads = false;
    void Run() override
    {
        if (!StartListen(0))
            return;
        CSocketMainThread::Run();
        CTcpipServerSocket::Cleanup();
        StopWorkers();
    }

    // Starts the thread and waits until it listens.
    int StartAndWaitForPort()
    {
        if (!Start())
            return 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (GetLocalPort() == 0 && std::chrono::steady_clock::now() < deadline)
            platform::Sleep(5);
        return GetLocalPort();
    }

    std::atomic<int> created{0};
    std::atomic<int> largest{0};
};

TEST(SocketMainThread, AnswersConnectionsAndReusesItsWorker)
{
    EchoServer server;
    server.SetMaxWorkers(1);
    int port = server.StartAndWaitForPort();
    ASSERT_NE(port, 0);
    for (int i = 0; i < 5; ++i) {
        LoopbackClient client(port);
        ASSERT_TRUE(client.Connected());
        // In two pieces: the worker keeps what it has not taken.
        client.Send("request " + std::to_string(i) + "\n");
        client.Send("END\n");
        EXPECT_EQ(client.ReadAll(), "DONE request " + std::to_string(i) + "\n");
    }
    EXPECT_EQ(server.created, 1) << "the one worker serves every connection";
}

TEST(SocketMainThread, BusyPoolLeavesNewConnectionsWaiting)
{
    EchoServer server;
    server.SetMaxWorkers(2);
    int port = server.StartAndWaitForPort();
    ASSERT_NE(port, 0);

    LoopbackClient first(port), second(port), third(port);
    first.Send("one\n");
    second.Send("two\n");
    // Both workers now hold a connection; the third waits in the backlog however long it takes.
    third.Send("three\nEND\n");
    EXPECT_FALSE(third.Readable(300));

    first.Send("END\n");
    EXPECT_EQ(first.ReadAll(), "DONE one\n");
    EXPECT_EQ(third.ReadAll(), "DONE three\n");
    second.Send("END\n");
    EXPECT_EQ(second.ReadAll(), "DONE two\n");
    EXPECT_EQ(server.created, 2);
}

TEST(SocketMainThread, NeverHandsMoreThan4096PendingBytes)
{
    EchoServer server;
    int port = server.StartAndWaitForPort();
    ASSERT_NE(port, 0);
    LoopbackClient client(port);
    client.Send(std::string(6000, 'x'));
    EXPECT_EQ(client.ReadAll(), "OVERFLOW");
    EXPECT_EQ(server.largest, CSocketWorkerThread::kMaxPending);
}

TEST(SocketMainThread, IncompleteRequestTimesOut)
{
    EchoServer server;
    server.SetReceiveTimeout(1000);
    int port = server.StartAndWaitForPort();
    ASSERT_NE(port, 0);
    LoopbackClient client(port);
    client.Send("never finished\n");
    EXPECT_EQ(client.ReadAll(), "TIMEOUT");

    // The worker is free again afterwards.
    LoopbackClient next(port);
    next.Send("END\n");
    EXPECT_EQ(next.ReadAll(), "DONE ");
}

TEST(SocketMainThread, AHandlerThatThrowsLeavesTheWorkerServing)
{
    EchoServer server;
    server.SetMaxWorkers(1);
    int port = server.StartAndWaitForPort();
    ASSERT_NE(port, 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        LoopbackClient failing(port);
        failing.Send("THROW\nEND\n");
        EXPECT_EQ(failing.ReadAll(3000), "FAILED") << "the client hears of the failure";
        LoopbackClient next(port);
        next.Send("after\nEND\n");
        EXPECT_EQ(next.ReadAll(3000), "DONE after\n") << "the one worker still serves";
    }
    EXPECT_EQ(server.created, 1);
}

TEST(SocketMainThread, OnlyCompleteHeadsReachAWorker)
{
    EchoServer server;
    server.httpHeads = true;
    server.SetMaxWorkers(1);
    server.SetHeaderTimeout(1500);
    server.SetMaxConnectionsPerAddress(64); // every client here comes from 127.0.0.1
    int port = server.StartAndWaitForPort();
    ASSERT_NE(port, 0);

    // Silent and half-finished clients hold no worker: the one worker answers a complete head.
    std::vector<std::unique_ptr<LoopbackClient>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<LoopbackClient>(port));
        if (i % 2)
            slow.back()->Send("GET / HTTP/1.0\r\n");
    }
    // Form bodies too, up to the size the loop reads: a head alone, or half a body, holds no worker.
    for (const char* partial : {"POST / HTTP/1.0\r\ncontent-length: 9\r\n\r\n",
                                "POST / HTTP/1.0\r\nContent-Length: 9\r\n\r\na=1"}) {
        slow.push_back(std::make_unique<LoopbackClient>(port));
        slow.back()->Send(partial);
    }
    LoopbackClient complete(port);
    complete.Send("GET / HTTP/1.0\r\nHost: x\n\nEND\n");
    EXPECT_EQ(complete.ReadAll(1000), "DONE GET / HTTP/1.0\r\nHost: x\n\n");
    LoopbackClient form(port);
    form.Send("POST / HTTP/1.0\r\nContent-Length: 9\r\n\r\na=12");
    platform::Sleep(100);
    form.Send("3END\n");
    EXPECT_EQ(form.ReadAll(1000), "DONE POST / HTTP/1.0\r\nContent-Length: 9\r\n\r\na=123");
    EXPECT_EQ(server.created, 1);

    // Past the header deadline their connections end, with the worker's time-out answer.
    for (auto& client : slow)
        EXPECT_EQ(client->ReadAll(4000), "TIMEOUT");
}

TEST(SocketMainThread, StopEndsOpenConnections)
{
    auto server = std::make_unique<EchoServer>();
    int port = server->StartAndWaitForPort();
    ASSERT_NE(port, 0);
    LoopbackClient idle(port);
    idle.Send("waiting\n");
    ASSERT_FALSE(idle.Readable(100));
    server->Stop();
    server.reset();
    EXPECT_EQ(idle.ReadAll(), "") << "the connection is closed without an answer";
    LoopbackClient refused(port);
    EXPECT_FALSE(refused.Connected());
}

// A certificate of its own for each test, in a folder removed afterwards.
class TlsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/socket-tls-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        const std::string certificate = (m_folder / "cert.pem").string(),
                          key = (m_folder / "key.pem").string();
        std::string error;
        ASSERT_TRUE(tls::MakeSelfSignedCertificate(certificate, key, {"localhost"}, error)) << error;
        ASSERT_TRUE(m_context.Load(certificate, key, error)) << error;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder;
    CTlsContext m_context;
};

// A blocking TLS client: sends text after the handshake and reads until the server closes.
std::string AskTls(int fd, const std::string& text)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    std::string answer;
    if (SSL_connect(ssl) == 1) {
        SSL_write(ssl, text.data(), static_cast<int>(text.size()));
        char buffer[4096];
        int n;
        while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
            answer.append(buffer, static_cast<size_t>(n));
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    return answer;
}

// Answers are corked until complete; the server's handshake flights must not be, or every
// handshake waits out the kernel's cork limit.
TEST_F(TlsFixture, HandshakeFlightsLeaveAtOnce)
{
    CTcpipServerSocket listener;
    listener.SetListenAddress("127.0.0.1");
    ASSERT_TRUE(listener.StartListen(0));
    LoopbackClient client(listener.GetLocalPort());
    ASSERT_TRUE(client.Connected());
    const int fd = listener.Accept(5000);
    ASSERT_GE(fd, 0);
    CTcpipSocket server;
    server.Attach(fd);
    server.Cork();
    ASSERT_TRUE(server.StartTls(m_context.Get()));

    std::string answer;
    std::thread peer([&] { answer = AskTls(client.Descriptor(), "hello"); });
    int step = 0;
    for (int round = 0; round < 50 && step == 0; ++round) {
        pollfd p{fd, static_cast<short>(server.WantsWrite() ? POLLOUT : POLLIN), 0};
        ASSERT_GT(poll(&p, 1, 5000), 0);
        step = server.HandshakeStep();
        int unsent = -1;
        ASSERT_EQ(ioctl(fd, SIOCOUTQNSD, &unsent), 0);
        EXPECT_EQ(unsent, 0) << "bytes of the handshake held back after step " << round;
    }
    ASSERT_EQ(step, 1);
    char buffer[16];
    EXPECT_EQ(server.Read(buffer, sizeof buffer, 5000), 5);
    server.Write("answer");
    server.Close();
    peer.join();
    EXPECT_EQ(answer, "answer");
}

// Handshakes run on the handshake threads while the loop goes on: clients at once are all
// answered, and one that stops in the middle of its handshake is dropped at the deadline.
TEST_F(TlsFixture, ManyHandshakesAtOnceWhileOthersStall)
{
    EchoServer server;
    server.SetTlsContext(&m_context);
    server.SetHeaderTimeout(1000);
    server.SetMaxConnectionsPerAddress(64);
    int port = server.StartAndWaitForPort();
    ASSERT_NE(port, 0);

    // More than there are handshake threads, each with the start of a ClientHello, never finished.
    std::vector<std::unique_ptr<LoopbackClient>> stalled;
    for (int i = 0; i < 10; ++i) {
        stalled.push_back(std::make_unique<LoopbackClient>(port));
        stalled.back()->Send(std::string("\x16\x03\x01\x02\x00\x01", 6));
    }

    constexpr int kClients = 12;
    std::vector<std::string> answers(kClients);
    std::vector<std::thread> clients;
    std::vector<std::unique_ptr<LoopbackClient>> connections;
    for (int i = 0; i < kClients; ++i)
        connections.push_back(std::make_unique<LoopbackClient>(port));
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            answers[i] = AskTls(connections[i]->Descriptor(), "n" + std::to_string(i) + "\nEND\n");
        });
    for (std::thread& client : clients)
        client.join();
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ(answers[i], "DONE n" + std::to_string(i) + "\n") << "client " << i;

    for (auto& client : stalled)
        EXPECT_TRUE(client->ClosedWithin(5000)) << "dropped at the header deadline, without an answer";
}

} // namespace
