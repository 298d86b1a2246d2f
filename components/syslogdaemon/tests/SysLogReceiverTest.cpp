/*
 * Tests SysLogReceiver over loopback UDP. A sink records each message and sender, and the test
 * waits on the received count before stopping and checking the counts and records. The helpers
 * match those in the daemon tests.
 */
#include "SysLogReceiver.h"

#include "platform/LocalTime.h"
#include "platform/Thread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int FreeUdpPort()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

void SendTo(int port, const std::string& datagram)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
}

struct Received
{
    syslogd::SysLogMessage message;
    std::string sender;
};

TEST(SysLogReceiver, HandsOnMessagesAndCountsMalformedOnes)
{
    // The sink runs on the receiving thread, and the vector is read only after Stop has joined
    // that thread.
    std::mutex lock;
    std::vector<Received> received;
    syslogd::SysLogReceiver receiver([&](const syslogd::SysLogMessage& message, const std::string& sender) {
        std::lock_guard guard(lock);
        received.push_back({message, sender});
    });
    int port = FreeUdpPort();
    std::string error;
    ASSERT_TRUE(receiver.Start("127.0.0.1", port, error)) << error;
    EXPECT_TRUE(receiver.IsRunning());

    SendTo(port, "<34>Oct 11 22:14:15 mymachine su: failed");
    SendTo(port, "not syslog");
    SendTo(port, "<165>1 2003-10-11T22:14:15.003Z - app - - - hello");
    // "not syslog" has no priority and 999 is above 191, so two of the four datagrams are
    // malformed.
    SendTo(port, "<999>Oct 11 22:14:15 h x");
    auto deadline = platform::GetTickCount64() + 30000;
    // The count rises only after the sink returns, so when it reaches 4 both records are already
    // in the vector.
    while (receiver.GetReceivedCount() < 4 && platform::GetTickCount64() < deadline)
        platform::Sleep(10);
    receiver.Stop();
    EXPECT_FALSE(receiver.IsRunning());

    EXPECT_EQ(receiver.GetReceivedCount(), 4u);
    EXPECT_EQ(receiver.GetMalformedCount(), 2u);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message.severity, 2);
    EXPECT_EQ(received[0].message.facility, 4);
    EXPECT_EQ(received[0].message.hostname, "mymachine");
    // Host, PROCID, MSGID and structured data are all "-", which leaves "app: hello".
    EXPECT_EQ(received[1].message.text, "app: hello");
    EXPECT_EQ(received[1].sender, "127.0.0.1");
}

TEST(SysLogReceiver, APortThatCannotBeUsedIsReported)
{
    auto ignore = [](const syslogd::SysLogMessage&, const std::string&) {};
    syslogd::SysLogReceiver first(ignore);
    syslogd::SysLogReceiver second(ignore);
    int port = FreeUdpPort();
    std::string error;
    ASSERT_TRUE(first.Start("127.0.0.1", port, error)) << error;
    // The second bind on the same port fails with EADDRINUSE, whose strerror text is "Address
    // already in use".
    EXPECT_FALSE(second.Start("127.0.0.1", port, error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_FALSE(second.IsRunning());
    // Port 0 fails the range check, and "localhost" is not dotted-quad IPv4 text.
    EXPECT_FALSE(second.Start("127.0.0.1", 0, error));
    EXPECT_FALSE(second.Start("localhost", port + 1, error));
    // A stopped receiver can start again.
    first.Stop();
    // first's Stop closed its socket, and second's failed Starts left nothing open, so the same
    // port binds now.
    EXPECT_TRUE(second.Start("127.0.0.1", port, error)) << error;
}

} // namespace
