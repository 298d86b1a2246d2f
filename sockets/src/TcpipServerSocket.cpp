/*
 * Opens an IPv4 listening socket and hands out each accepted connection as a raw non-blocking
 * descriptor that the caller then owns. StartListen always closes any earlier listener through
 * Cleanup, then binds to m_address or to all interfaces. Accept polls with a timeout before
 * accepting, so a timeout and a failure both come back as -1. The destructor and each restart
 * share Cleanup, which leaves m_listenFd at -1 and m_localPort at 0.
 */
#include "TcpipServerSocket.h"

#include "TcpipSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kBacklog = 128;
}

CTcpipServerSocket::~CTcpipServerSocket()
{
    Cleanup();
}

void CTcpipServerSocket::SetSocketType(int type, int port)
{
    m_socketType = type;
    m_port = port;
}

int CTcpipServerSocket::StartListen(unsigned short port)
{
    Cleanup();
    // Only type 1 listens; any other type makes StartListen answer 0, with the old listener
    // already closed.
    if (m_socketType != 1)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // An empty m_address keeps INADDR_ANY; text that inet_pton cannot read as IPv4 fails the call
    // before any socket is made.
    if (!m_address.empty() && inet_pton(AF_INET, m_address.c_str(), &address.sin_addr) != 1)
        return 0;

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, kBacklog) != 0) {
        close(fd);
        return 0;
    }
    // Reading the bound address back gives the real port when port 0 let the kernel choose one.
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_listenFd = fd;
    m_localPort = ntohs(address.sin_port);
    return 1;
}

int CTcpipServerSocket::Accept(int timeoutMs, std::string* peerAddress)
{
    if (m_listenFd < 0)
        return -1;
    pollfd p{m_listenFd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return -1;
    if (!peerAddress)
        return accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int fd =
        accept4(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    *peerAddress = fd >= 0 ? CTcpipSocket::AddressText(address) : std::string();
    return fd;
}

void CTcpipServerSocket::Cleanup()
{
    if (m_listenFd >= 0) {
        close(m_listenFd);
        m_listenFd = -1;
    }
    m_localPort = 0;
}
