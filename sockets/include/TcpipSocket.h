#pragma once

#include <atomic>
#include <mutex>
#include <string>

struct sockaddr_storage;
struct ssl_st;
struct ssl_ctx_st;

// One connected stream socket. The owning thread reads and writes; any thread may call Shutdown
// to wake it out of a wait (the descriptor itself is only closed by the owner).
class CTcpipSocket
{
public:
    CTcpipSocket() = default;
    ~CTcpipSocket();
    CTcpipSocket(const CTcpipSocket&) = delete;
    CTcpipSocket& operator=(const CTcpipSocket&) = delete;

    // Takes ownership of a connected descriptor (closing any previous one), with the peer's address
    // when the caller already has it.
    void Attach(int fd, std::string peerAddress = {});
    // Holds partial segments back until Flush or Close: header lines and body then leave in full
    // segments instead of one packet per Write.
    void Cork();
    // Takes over other's connection (closing any previous one); other is left unconnected.
    void TakeOver(CTcpipSocket& other);
    // The descriptor, for waiting on it; -1 when unconnected.
    int GetDescriptor() const { return m_fd; }

    // Speaks TLS from now on with context (the server side); false when it cannot.
    bool StartTls(ssl_ctx_st* context);
    bool IsTls() const { return m_ssl != nullptr; }
    // One non-blocking step of the TLS handshake: 1 done, 0 waiting for the peer (WantsWrite says
    // in which direction), -1 failed.
    int HandshakeStep();
    bool WantsWrite() const { return m_wantWrite; }
    bool IsConnected() const;

    // Bytes taken by the connection, or -1 when it is closed. Waits for room up to the send
    // time-out; a peer that reads nothing for that long counts as gone.
    int Write(const void* bytes, int count);
    int Write(const char* text);
    int Write(const std::string& text);
    // Sends count bytes of an open file from offset without copying them through the process
    // (plain connections; under TLS it reads and writes). Bytes taken, or -1 as Write.
    long SendFile(int fileFd, long offset, long count);
    // As Write and SendFile on a plain connection, but never waiting: bytes taken, 0 when there is
    // no room now, -1 when the connection failed (or the file is shorter than count).
    // MoreFollows::Yes holds a partial segment back for what the next call sends.
    enum class MoreFollows
    {
        No,
        Yes
    };
    int WriteAvailable(const char* bytes, int count, MoreFollows more = MoreFollows::No);
    long SendFileAvailable(int fileFd, long offset, long count);

    // Bytes received (> 0), 0 when nothing arrived within timeoutMs, -1 when the peer closed the
    // connection or it failed.
    int Read(void* buffer, int size, int timeoutMs);
    // Bytes received (> 0) without waiting, 0 when none are there yet, -1 when the peer closed
    // the connection or it failed.
    int ReadAvailable(void* buffer, int size);

    // Sends what the connection still holds back.
    void Flush();
    // Ends both directions; safe from another thread while the owner waits on the socket.
    void Shutdown();
    void Close();

    void SetSendTimeout(int milliseconds) { m_sendTimeoutMs = milliseconds; }

    // The peer's IP address as text, empty when unknown.
    std::string GetPeerAddress() const;
    static std::string AddressText(const sockaddr_storage& address);

private:
    int WriteTls(int fd, const char* data, int count);
    enum class SendWait
    {
        Ready,
        TimedOut,
        Failed
    };
    // After a send would block: waits up to the send timeout for room on the socket.
    SendWait WaitForRoom(int fd) const;

    mutable std::mutex m_lock; // guards m_fd against Shutdown from another thread
    std::atomic<int> m_fd{-1};
    ssl_st* m_ssl = nullptr; // owner's thread only
    bool m_wantWrite = false;
    bool m_corked = false;
    std::string m_peerAddress; // as Attach was given it
    int m_sendTimeoutMs = 30000;
};
