#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A blocking test client on 127.0.0.1.
class LoopbackClient
{
public:
    // receiveBuffer: a receive buffer of that many bytes, set before the connection is made.
    explicit LoopbackClient(int port, int receiveBuffer = 0)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<unsigned short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~LoopbackClient()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    bool Send(const std::string& text)
    {
        return send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }

    // Everything until the server closes the connection or timeoutMs pass without data.
    std::string ReadAll(int timeoutMs = 10000)
    {
        std::string text;
        char buffer[65536];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                break;
            ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }
    // True when some data or the end of the connection arrives within timeoutMs.
    bool Readable(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    }
    // True when the server ends the connection within timeoutMs without sending anything.
    bool ClosedWithin(int timeoutMs)
    {
        char byte;
        return Readable(timeoutMs) && recv(m_fd, &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    int m_fd = -1;
};
