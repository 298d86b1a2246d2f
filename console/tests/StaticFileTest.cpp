// Static files are answered from what the console kept of them: a file changed, replaced,
// removed or turned into a link out of the root is seen at the next request.
#include "HttpConfigMaster.h"
#include "LoopbackClient.h"
#include "platform/Thread.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class StaticFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/static-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_top = pattern;
        m_root = m_top / "site";
        fs::create_directories(m_root / "errorpages");
        Write("errorpages/err-404.htm", "MISSING FILE PAGE");
        Write("errorpages/err-request.htm", "BAD REQUEST PAGE");
        std::ofstream(m_top / "secret.txt") << "SECRET";
        m_master.SetConfigRoot(m_root.string());
        m_master.SetConfigPort(0);
        m_master.GetProperties().SetStringProperty("ConfigAddress", "127.0.0.1");
        ASSERT_TRUE(m_master.Start());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_master.GetLocalPort() == 0 && std::chrono::steady_clock::now() < deadline)
            platform::Sleep(5);
        m_port = m_master.GetLocalPort();
        ASSERT_NE(m_port, 0);
    }

    void TearDown() override
    {
        while (!m_master.Stop()) {
        }
        fs::remove_all(m_top);
    }

    // Stops the console and starts it again with its settings as they are now.
    void Restart()
    {
        while (!m_master.Stop()) {
        }
        int oldPort = m_port;
        ASSERT_TRUE(m_master.Start());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((m_master.GetLocalPort() == 0 || m_master.GetLocalPort() == oldPort) &&
               std::chrono::steady_clock::now() < deadline)
            platform::Sleep(5);
        m_port = m_master.GetLocalPort();
        ASSERT_NE(m_port, oldPort);
    }

    // A modification time of its own: a rewrite of the same size is a change even within the
    // file system's clock tick.
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_root / name, std::ios::binary) << text;
        timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 + ++m_stamp, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (m_root / name).c_str(), times, 0), 0);
    }

    // "<Content-Length>|<body>" of the answer to a GET.
    std::string Get(const std::string& path)
    {
        LoopbackClient client(m_port);
        EXPECT_TRUE(client.Connected());
        client.Send("GET " + path + " HTTP/1.0\r\n\r\n");
        std::string answer = client.ReadAll();
        size_t end = answer.find("\r\n\r\n");
        if (end == std::string::npos)
            return "no answer: " + answer;
        std::string head = answer.substr(0, end + 2);
        size_t at = head.find("\r\nContent-Length: ");
        std::string length =
            at == std::string::npos ? "?" : head.substr(at + 18, head.find("\r\n", at + 18) - at - 18);
        return length + "|" + answer.substr(end + 4);
    }

    fs::path m_top;
    fs::path m_root;
    int m_stamp = 0;
    CHttpConfigMaster m_master;
    int m_port = 0;
};

TEST_F(StaticFileTest, ChangesAreSeenAtTheNextRequest)
{
    Write("a.txt", "first");
    ASSERT_EQ(Get("/a.txt"), "5|first");
    ASSERT_EQ(Get("/a.txt"), "5|first");

    struct Step
    {
        const char* what;
        std::function<void()> change;
        std::string answer;
    };
    const Step steps[] = {
        {"rewritten, same size", [&] { Write("a.txt", "FIRST"); }, "5|FIRST"},
        {"grown", [&] { Write("a.txt", "the second text"); }, "15|the second text"},
        {"replaced by another file",
         [&] {
             Write("b.txt", "other");
             fs::rename(m_root / "b.txt", m_root / "a.txt");
         },
         "5|other"},
        {"removed", [&] { fs::remove(m_root / "a.txt"); }, "17|MISSING FILE PAGE"},
        {"back", [&] { Write("a.txt", "again"); }, "5|again"},
        {"a link out of the root",
         [&] {
             fs::remove(m_root / "a.txt");
             fs::create_symlink(m_top / "secret.txt", m_root / "a.txt");
         },
         "17|MISSING FILE PAGE"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(Get("/a.txt"), step.answer);
        EXPECT_EQ(Get("/a.txt"), step.answer) << "asked again";
    }
}

TEST_F(StaticFileTest, LargeFilesArriveWhole)
{
    std::string big;
    for (int i = 0; big.size() < 3u * 1024 * 1024 + 17; ++i)
        big += std::to_string(i) + "\n";
    Write("big.txt", big);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Get("/big.txt"), std::to_string(big.size()) + "|" + big) << "more than one slice";
    }
}

TEST_F(StaticFileTest, ARestartWithAnotherRootServesThatRoot)
{
    Write("a.txt", "first");
    ASSERT_EQ(Get("/a.txt"), "5|first");

    fs::create_directories(m_top / "other");
    std::ofstream(m_top / "other" / "a.txt") << "other root";
    m_master.SetConfigRoot((m_top / "other").string());
    Restart();
    EXPECT_EQ(Get("/a.txt"), "10|other root");
}

// A file answered once is sent by the accept loop itself: no worker has to be free for it.
TEST_F(StaticFileTest, AKnownFileNeedsNoFreeWorker)
{
    m_master.GetProperties().SetLongProperty("MaxWorkers", 1);
    Restart();
    Write("a.txt", "first");
    ASSERT_EQ(Get("/a.txt"), "5|first");

    // The only worker waits for a form body too large to be read before it is handed over.
    LoopbackClient busy(m_port);
    ASSERT_TRUE(busy.Send("POST /page.plp HTTP/1.0\r\nContent-Length: 100000\r\n\r\n"));
    platform::Sleep(100);
    EXPECT_EQ(Get("/a.txt"), "5|first");
    // A changed file is not known any more: it waits for the worker, which answers once free.
    Write("a.txt", "FIRST");
    LoopbackClient changed(m_port);
    ASSERT_TRUE(changed.Send("GET /a.txt HTTP/1.0\r\n\r\n"));
    EXPECT_FALSE(changed.Readable(300));
    busy.Send(std::string(100000, 'x'));
    EXPECT_NE(changed.ReadAll().find("\r\n\r\nFIRST"), std::string::npos);
}

// The loop sends without waiting: a client that takes its answer slowly holds up nobody, and one
// that takes nothing for the send time-out is let go.
TEST_F(StaticFileTest, AClientThatTakesNothingIsLetGo)
{
    const std::string big(16u * 1024 * 1024, 'x'); // more than the kernel buffers on both sides hold
    Write("big.txt", big);
    Write("a.txt", "small");
    ASSERT_EQ(Get("/big.txt").size(), std::to_string(big.size()).size() + 1 + big.size());
    m_master.SetSendTimeout(300);

    LoopbackClient slow(m_port, 4096);
    ASSERT_TRUE(slow.Connected());
    ASSERT_TRUE(slow.Send("GET /big.txt HTTP/1.0\r\n\r\n"));

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Get("/a.txt"), "5|small") << "while a client takes nothing";
    platform::Sleep(1000);
    // What the kernel already held still arrives; then the connection ends, short of the file.
    const std::string received = slow.ReadAll();
    EXPECT_TRUE(slow.Readable(0)) << "the connection ended";
    EXPECT_LT(received.size(), big.size());
    EXPECT_EQ(Get("/a.txt"), "5|small");
}

} // namespace
