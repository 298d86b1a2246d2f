/*
 * Receives syslog over UDP. Start checks the port and the IPv4 address, then binds a datagram
 * socket and creates a wake-up pipe on the caller's thread, and starts a thread that runs Receive.
 * Receive polls the socket and the pipe, and parses each datagram. A datagram that does not parse
 * is counted as malformed; one that does goes to the sink with the sender's dotted address. Stop
 * writes to the pipe, joins the thread and then closes the descriptors. The thread handle marks
 * the receiver as running.
 */
#include "SysLogReceiver.h"

#include "platform/Thread.h"
#include "platform/Trace.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace syslogd {

namespace {

constexpr int kReceiveBufferBytes = 1 << 20; // room for bursts while the sink is busy

// Sets fd to -1 after closing it, so the failure paths and Stop can call it on a descriptor that
// was never opened or is already closed.
void CloseDescriptor(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

SysLogReceiver::SysLogReceiver(Sink sink) : m_sink(std::move(sink)) {}

SysLogReceiver::~SysLogReceiver()
{
    Stop();
}

bool SysLogReceiver::Start(const std::string& address, int port, std::string& error)
{
    std::lock_guard lock(m_lock);
    // A receiver that is already running keeps its socket, and the address and port passed now are
    // not used.
    if (m_thread != platform::kNullHandle)
        return true;
    // Port 0 is refused as well, so the kernel never picks the port.
    if (port < 1 || port > 65535) {
        error = "the port " + std::to_string(port) + " is not a UDP port number";
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton returns 1 only for dotted-quad text, so a name such as "localhost" is refused.
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        error = "\"" + address + "\" is not an IPv4 address";
        return false;
    }
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        error = std::strerror(errno);
        return false;
    }
    int size = kReceiveBufferBytes;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    int pipeEnds[2];
    // Binding here reports a port in use to the caller at once; errno comes from whichever of bind
    // or pipe2 failed.
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        CloseDescriptor(m_socket);
        return false;
    }
    m_wakeRead = pipeEnds[0];
    m_wakeWrite = pipeEnds[1];
    m_thread = platform::CreateThread("SysLog receiver", [this] { Receive(); });
    if (m_thread == platform::kNullHandle) {
        error = "the receiving thread could not be started";
        CloseDescriptor(m_socket);
        CloseDescriptor(m_wakeRead);
        CloseDescriptor(m_wakeWrite);
        return false;
    }
    return true;
}

void SysLogReceiver::Stop()
{
    std::lock_guard lock(m_lock);
    if (m_thread == platform::kNullHandle)
        return;
    char byte = 0;
    if (write(m_wakeWrite, &byte, 1) != 1)
        platform::Trace("SysLog receiver: wake-up write failed: %s", std::strerror(errno));
    // The descriptors are closed only after the join, so Receive never polls or reads a closed
    // descriptor.
    platform::WaitForSingleObject(m_thread, platform::kInfinite);
    platform::CloseHandle(m_thread);
    m_thread = platform::kNullHandle;
    CloseDescriptor(m_socket);
    CloseDescriptor(m_wakeRead);
    CloseDescriptor(m_wakeWrite);
}

bool SysLogReceiver::IsRunning() const
{
    std::lock_guard lock(m_lock);
    return m_thread != platform::kNullHandle;
}

void SysLogReceiver::Receive()
{
    std::vector<char> buffer(65536);
    pollfd descriptors[2] = {{m_socket, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    for (;;) {
        if (poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            platform::Trace("SysLog receiver: poll failed: %s", std::strerror(errno));
            return;
        }
        // The pipe is checked before the socket, so once Stop has written, datagrams still queued
        // are left unread.
        if (descriptors[1].revents != 0)
            return;
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        // With MSG_DONTWAIT, a datagram that is gone by now gives a failed read that loops back to
        // poll instead of blocking out the wake-up.
        ssize_t length = recvfrom(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (length < 0)
            continue;
        // Counted once handled, so a caller that sees the count also sees what the sink did.
        SysLogMessage message;
        if (!ParseSysLogMessage(std::string_view(buffer.data(), static_cast<size_t>(length)), message)) {
            // A malformed datagram counts in both counters, so four datagrams with two refused
            // give 4 received and 2 malformed.
            ++m_malformed;
            ++m_received;
            continue;
        }
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
        m_sink(message, address);
        ++m_received;
    }
}

} // namespace syslogd
