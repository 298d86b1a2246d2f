/*
 * Blocking socket helpers for tests that talk to a service on 127.0.0.1. Free ports come from
 * binding to port 0 and reading back the system's choice, and TCP readiness is judged by a
 * completed connect. Each HTTP request or probe opens and closes its own socket. Sockets are
 * opened with SOCK_CLOEXEC so none leaks into a spawned program, and failures return 0, -1, false
 * or nullopt.
 */
#include "Loopback.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace servicetest {

namespace {

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = LoopbackAddress(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    // The 30-second receive time-out makes recv fail on a silent peer instead of blocking
    // HttpGet's read loop for ever.
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

} // namespace

int FreeLoopbackPort(SocketKind kind)
{
    // Port 0 lets the system choose; the socket is closed again, so the port is known to be free
    // only at this moment.
    const int fd = socket(AF_INET, (kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const sockaddr_in address = LoopbackAddress(0);
    int port = 0;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        port = BoundPort(fd);
    close(fd);
    return port;
}

bool AcceptsConnections(int port)
{
    const int fd = Connect(port);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

StreamListener::StreamListener(int port)
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    // A failed bind or listen closes the socket and leaves m_fd at -1, which IsListening reports.
    if (m_fd >= 0 && (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                      listen(m_fd, 1) != 0)) {
        close(m_fd);
        m_fd = -1;
    }
}

StreamListener::~StreamListener()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool DatagramPortInUse(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = LoopbackAddress(port);
    const bool inUse =
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    close(fd);
    return inUse;
}

bool WaitForConnections(int port, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!AcceptsConnections(port)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::optional<std::string> HttpGet(int port, const std::string& path, const std::string& user,
                                   const std::string& password)
{
    const int fd = Connect(port);
    if (fd < 0)
        return std::nullopt;
    // HTTP/1.0 has the server close the connection after answering, so end of stream below marks
    // the end of the answer.
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (!user.empty())
        request += "Authorization: Basic " + Base64(user + ":" + password) + "\r\n";
    request += "\r\n";
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test program; a short send counts as failure.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return std::nullopt;
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
        // Zero is end of stream; an error or the receive time-out also ends the loop, keeping
        // whatever arrived.
        if (received <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(received));
    }
    close(fd);
    if (answer.empty())
        return std::nullopt;
    return answer;
}

DatagramReceiver::DatagramReceiver()
{
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(0);
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        m_port = BoundPort(m_fd);
}

DatagramReceiver::~DatagramReceiver()
{
    if (m_fd >= 0)
        close(m_fd);
}

std::optional<std::string> DatagramReceiver::Receive(std::chrono::milliseconds timeout)
{
    pollfd item{m_fd, POLLIN, 0};
    // poll gives 0 on time-out and a negative value on error; both yield nullopt, as does a
    // receiver without a socket.
    if (m_fd < 0 || poll(&item, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    char buffer[2048];
    // A datagram longer than 2048 bytes is cut short; an empty datagram gives an empty string, not
    // nullopt.
    const ssize_t received = recv(m_fd, buffer, sizeof buffer, 0);
    if (received < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(received));
}

std::string Base64(const std::string& text)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes make four characters, and a last group of one or two bytes is padded with "=".
    // Example: "ab" is block 0x616200, indices 24, 22 and 8, giving "YWI=".
    for (size_t i = 0; i < text.size(); i += 3) {
        uint32_t block = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size())
            block |= static_cast<unsigned char>(text[i + 1]) << 8;
        if (i + 2 < text.size())
            block |= static_cast<unsigned char>(text[i + 2]);
        out += kAlphabet[(block >> 18) & 63];
        out += kAlphabet[(block >> 12) & 63];
        out += i + 1 < text.size() ? kAlphabet[(block >> 6) & 63] : '=';
        out += i + 2 < text.size() ? kAlphabet[block & 63] : '=';
    }
    return out;
}

std::string PercentEncoded(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // As unsigned char, bytes above 127 stay valid for std::isalnum and c >> 4 is the high nibble;
    // a space (0x20) becomes "%20".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace servicetest
