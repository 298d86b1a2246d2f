/*
 * Wraps one connected descriptor, with an optional OpenSSL server session, for non-blocking I/O.
 * Changes to m_fd from other threads (Shutdown, IsConnected, TakeOver) go through m_lock; the
 * reading and writing calls copy m_fd once and work on the copy. Read, Write and SendFile loop on
 * non-blocking calls and poll with a timeout, while ReadAvailable, WriteAvailable and
 * SendFileAvailable answer 0 when the kernel takes or gives nothing. With TLS, StartTls comes
 * first, then HandshakeStep until it answers 1; m_wantWrite tells Read which way to poll.
 */
#include "TcpipSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

CTcpipSocket::~CTcpipSocket()
{
    Close();
}

// Any previous descriptor and TLS session are closed first; the peer address is kept so
// GetPeerAddress need not ask the kernel.
void CTcpipSocket::Attach(int fd, std::string peerAddress)
{
    Close();
    m_peerAddress = std::move(peerAddress);
    std::lock_guard guard(m_lock);
    m_fd = fd;
}

void CTcpipSocket::Cork()
{
    std::lock_guard guard(m_lock);
    if (m_fd < 0 || m_corked)
        return;
    int one = 1;
    // TCP_CORK holds partial segments back until Flush or Close lifts it, so an answer written in
    // pieces leaves in full segments.
    setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
    m_corked = true;
}

void CTcpipSocket::TakeOver(CTcpipSocket& other)
{
    Close();
    int fd = -1;
    {
        std::lock_guard guard(other.m_lock);
        // The exchange leaves other at -1, so other's later Close cannot close the descriptor now
        // owned here.
        fd = other.m_fd.exchange(-1);
    }
    std::lock_guard guard(m_lock);
    m_fd = fd;
    // The TLS session moves with the descriptor; other's Close then finds no session to free.
    m_ssl = other.m_ssl;
    other.m_ssl = nullptr;
    m_corked = std::exchange(other.m_corked, false);
    m_peerAddress = std::move(other.m_peerAddress);
    other.m_peerAddress.clear();
}

bool CTcpipSocket::StartTls(ssl_ctx_st* context)
{
    int fd = m_fd;
    if (fd < 0 || !context)
        return false;
    // TLS writes through write(2), which has no MSG_NOSIGNAL: a peer gone away must not end the
    // process.
    static std::once_flag ignored;
    std::call_once(ignored, [] { std::signal(SIGPIPE, SIG_IGN); });
    SSL* ssl = SSL_new(context);
    if (!ssl || SSL_set_fd(ssl, fd) != 1) {
        SSL_free(ssl);
        return false;
    }
    SSL_set_accept_state(ssl);
    m_ssl = ssl;
    return true;
}

int CTcpipSocket::HandshakeStep()
{
    // Without TLS there is no handshake: 1 while open, -1 once closed.
    if (!m_ssl)
        return m_fd >= 0 ? 1 : -1;
    // Cleared on each call so only the latest SSL want decides which way Read polls.
    m_wantWrite = false;
    // SSL_get_error reads this thread's error queue; an entry left from an earlier call would give
    // a wrong answer.
    ERR_clear_error();
    int result = SSL_do_handshake(m_ssl);
    // The socket is corked for answers: a handshake flight left in it would wait for the kernel's
    // 200 ms cork limit, with the client waiting on it.
    Flush();
    if (result == 1)
        return 1;
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return 0;
    case SSL_ERROR_WANT_WRITE:
        m_wantWrite = true;
        return 0;
    default:
        return -1;
    }
}

int CTcpipSocket::ReadAvailable(void* buffer, int size)
{
    int fd = m_fd;
    if (fd < 0)
        return -1;
    if (m_ssl) {
        m_wantWrite = false;
        ERR_clear_error();
        int n = SSL_read(m_ssl, buffer, size);
        if (n > 0)
            return n;
        switch (SSL_get_error(m_ssl, n)) {
        case SSL_ERROR_WANT_READ:
            return 0;
        case SSL_ERROR_WANT_WRITE:
            m_wantWrite = true;
            return 0;
        default:
            return -1;
        }
    }
    for (;;) {
        ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
        if (n > 0)
            return static_cast<int>(n);
        // An orderly close by the peer reads 0 bytes; it is reported as -1 because 0 means nothing
        // to read yet.
        if (n == 0)
            return -1;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

bool CTcpipSocket::IsConnected() const
{
    std::lock_guard guard(m_lock);
    return m_fd >= 0;
}

int CTcpipSocket::Write(const char* text)
{
    return Write(text, static_cast<int>(std::strlen(text)));
}

int CTcpipSocket::Write(const std::string& text)
{
    return Write(text.data(), static_cast<int>(text.size()));
}

int CTcpipSocket::Write(const void* bytes, int count)
{
    int fd = m_fd; // only the owner closes it, and the owner is the caller
    if (fd < 0)
        return -1;
    const char* data = static_cast<const char*>(bytes);
    int sent = 0;
    if (m_ssl)
        return WriteTls(fd, data, count);
    while (sent < count) {
        ssize_t n = send(fd, data + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            SendWait wait = WaitForRoom(fd);
            if (wait == SendWait::Ready)
                continue;
            // A timeout after some bytes went out returns that count so the caller knows how far
            // it got; a timeout with nothing sent, or a failed poll, returns -1.
            if (wait == SendWait::TimedOut && sent > 0)
                return sent;
        }
        return -1;
    }
    return sent;
}

CTcpipSocket::SendWait CTcpipSocket::WaitForRoom(int fd) const
{
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, m_sendTimeoutMs);
    if (ready > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL)))
        return SendWait::Ready;
    // An interrupted poll counts as Ready, so the send is retried and the wait starts again at the
    // full m_sendTimeoutMs.
    if (ready < 0 && errno == EINTR)
        return SendWait::Ready;
    return ready == 0 ? SendWait::TimedOut : SendWait::Failed;
}

long CTcpipSocket::SendFile(int fileFd, long offset, long count)
{
    int fd = m_fd;
    if (fd < 0)
        return -1;
    long sent = 0;
    if (m_ssl) {
        // TLS encrypts in user space, so the file is read with pread in 16 KiB blocks at offset +
        // sent; the file's own position never moves.
        char block[16384];
        while (sent < count) {
            ssize_t n = pread(fileFd, block, static_cast<size_t>(std::min<long>(count - sent, sizeof block)),
                              offset + sent);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return sent > 0 ? sent : -1;
            int written = WriteTls(fd, block, static_cast<int>(n));
            if (written > 0)
                sent += written;
            // A short write means WriteTls gave up part way; the bytes counted so far are
            // returned, or -1 if none.
            if (written != n)
                return sent > 0 ? sent : -1;
        }
        return sent;
    }
    while (sent < count) {
        // A copy of the offset is passed, so sendfile never moves the file's own position; sent
        // alone tracks progress.
        off_t at = offset + sent;
        ssize_t n = sendfile(fd, fileFd, &at, static_cast<size_t>(count - sent));
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n == 0) // the file is shorter than it was
            return sent > 0 ? sent : -1;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            SendWait wait = WaitForRoom(fd);
            if (wait == SendWait::Ready)
                continue;
            if (wait == SendWait::TimedOut && sent > 0)
                return sent;
        }
        return -1;
    }
    return sent;
}

int CTcpipSocket::WriteAvailable(const char* bytes, int count, MoreFollows more)
{
    int fd = m_fd;
    // TLS sessions answer -1 here, since their bytes must go through SSL_write.
    if (fd < 0 || m_ssl)
        return -1;
    // MSG_MORE asks the kernel to hold a partial segment because the caller has more to send.
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more == MoreFollows::Yes ? MSG_MORE : 0);
    for (;;) {
        ssize_t n = send(fd, bytes, static_cast<size_t>(count), flags);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

long CTcpipSocket::SendFileAvailable(int fileFd, long offset, long count)
{
    int fd = m_fd;
    if (fd < 0 || m_ssl)
        return -1;
    for (;;) {
        // The socket is non-blocking: sendfile takes what fits and returns.
        off_t at = offset;
        ssize_t n = sendfile(fd, fileFd, &at, static_cast<size_t>(count));
        if (n > 0)
            return static_cast<long>(n);
        if (n == 0) // the file is shorter than it was
            return count > 0 ? -1 : 0;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

int CTcpipSocket::WriteTls(int fd, const char* data, int count)
{
    int sent = 0;
    while (sent < count) {
        ERR_clear_error();
        int n = SSL_write(m_ssl, data + sent, count - sent);
        if (n > 0) {
            sent += n;
            continue;
        }
        int error = SSL_get_error(m_ssl, n);
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
            return -1;
        // SSL_write can need to read first, so the poll direction follows the SSL error.
        pollfd p{fd, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        int ready = poll(&p, 1, m_sendTimeoutMs);
        if (ready == 0)
            return sent > 0 ? sent : -1;
        if (ready < 0 && errno != EINTR)
            return -1;
    }
    return sent;
}

int CTcpipSocket::Read(void* buffer, int size, int timeoutMs)
{
    int fd = m_fd;
    if (fd < 0)
        return -1;
    // ReadAvailable answers 0 when nothing can be read yet; TLS may first need to write.
    for (;;) {
        int n = ReadAvailable(buffer, size);
        if (n != 0)
            return n;
        // After a WANT_WRITE from SSL_read the socket is polled for room, otherwise for data; for
        // example with timeoutMs 100 and nothing arriving, Read answers 0 after about 100 ms.
        pollfd p{fd, static_cast<short>(m_wantWrite ? POLLOUT : POLLIN), 0};
        int ready = poll(&p, 1, timeoutMs);
        if (ready == 0)
            return 0;
        // A hang-up or error wakes poll with ready > 0, so the next ReadAvailable sees it and
        // answers -1.
        if (ready < 0 && errno != EINTR)
            return -1;
    }
}

void CTcpipSocket::Flush()
{
    std::lock_guard guard(m_lock);
    if (m_fd < 0 || !m_corked)
        return;
    int zero = 0, one = 1;
    // Lifting the cork sends what it held; setting it again lets later writes batch once more.
    setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &zero, sizeof zero);
    setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
}

void CTcpipSocket::Shutdown()
{
    std::lock_guard guard(m_lock);
    // Shutdown leaves the descriptor open so only its owner closes it; a Read blocked on it wakes
    // and sees the end of the stream.
    if (m_fd >= 0)
        shutdown(m_fd, SHUT_RDWR);
}

void CTcpipSocket::Close()
{
    if (m_ssl) {
        // Best effort: tells the peer the answer is complete; never waits for its reply.
        ERR_clear_error();
        // A single SSL_shutdown sends the close notice without waiting for the peer's.
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    m_peerAddress.clear();
    std::lock_guard guard(m_lock);
    if (m_fd < 0)
        return;
    // Lifting the cork before close pushes out any partial segment it still holds.
    if (m_corked) {
        int zero = 0;
        setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &zero, sizeof zero);
        m_corked = false;
    }
    close(m_fd);
    m_fd = -1;
}

std::string CTcpipSocket::GetPeerAddress() const
{
    int fd = m_fd;
    if (fd < 0)
        return {};
    // The address given to Attach or taken over wins; only without one is getpeername asked.
    if (!m_peerAddress.empty())
        return m_peerAddress;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return AddressText(address);
}

std::string CTcpipSocket::AddressText(const sockaddr_storage& address)
{
    // INET6_ADDRSTRLEN fits both families; any other family leaves the zeroed buffer, so the
    // result is empty.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
    return text;
}
