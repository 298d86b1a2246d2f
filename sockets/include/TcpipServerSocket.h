#pragma once

#include <atomic>
#include <string>

// The listening side: bind, listen, accept with a time-out.
class CTcpipServerSocket
{
public:
    CTcpipServerSocket() = default;
    virtual ~CTcpipServerSocket();
    CTcpipServerSocket(const CTcpipServerSocket&) = delete;
    CTcpipServerSocket& operator=(const CTcpipServerSocket&) = delete;

    // type 1 is a TCP stream socket, the only kind this library serves.
    void SetSocketType(int type, int port);
    // An IPv4 address text to bind to; empty binds every interface.
    void SetListenAddress(const std::string& address) { m_address = address; }

    // Non-zero when the port is being listened on. Port 0 picks a free port (see GetLocalPort).
    int StartListen(unsigned short port);
    // The port actually listened on, 0 while not listening.
    int GetLocalPort() const { return m_localPort; }

    // A connected descriptor, or -1 when none arrived within timeoutMs; with peerAddress, the
    // peer's address as text goes there.
    int Accept(int timeoutMs, std::string* peerAddress = nullptr);
    // Closes the listening socket.
    void Cleanup();
    // The listening descriptor, for waiting on it; -1 while not listening.
    int GetListenDescriptor() const { return m_listenFd; }

protected:
    int m_socketType = 1;
    int m_port = 0;

private:
    std::string m_address;
    int m_listenFd = -1;
    std::atomic<int> m_localPort{0}; // read by other threads
};
