#include "SmtpTestServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace smtptest {

namespace {

// Decodes standard base64 with OpenSSL's block decoder and returns an empty string when the input
// is not valid base64. Sizing the buffer to the input length is always enough, since four
// characters decode to at most three bytes.
std::string DecodeBase64(const std::string& text)
{
    std::string out(text.size(), '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // A negative length means invalid characters. The caller then gets an empty string, which
    // fails the AUTH PLAIN format check.
    if (length < 0)
        return std::string();
    // Trim to the reported length first. For "YQ==" that length is 3, and the padding loop below
    // then drops two bytes, leaving one.
    out.resize(static_cast<std::size_t>(length));
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && !out.empty(); --i)
        out.pop_back();
    return out;
}

// Line reading and writing over a plain socket or, after STARTTLS, over TLS.
class Channel
{
public:
    // The Channel does not close the descriptor; Serve closes it after ServeConnection returns.
    explicit Channel(int fd) : m_fd(fd) {}
    // Ends and frees the TLS session, if there is one, while the socket is still open for the
    // close_notify.
    ~Channel()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }

    // Switches the same descriptor to TLS with the certificate's context. Buffered plaintext is
    // discarded so that no bytes read before the handshake are later taken as decrypted input.
    // Returns false when the handshake fails, and the caller then ends the connection.
    bool StartTls(SSL_CTX* context)
    {
        m_ssl = SSL_new(context);
        SSL_set_fd(m_ssl, m_fd);
        m_buffer.clear();
        return SSL_accept(m_ssl) == 1;
    }
    bool Tls() const { return m_ssl != nullptr; }

    // Sends the text in one call. MSG_NOSIGNAL keeps a peer that has gone away from raising
    // SIGPIPE in the test process.
    void Write(const std::string& text)
    {
        if (m_ssl)
            SSL_write(m_ssl, text.data(), static_cast<int>(text.size()));
        else
            send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
    }

    // Returns the next line without its CRLF, refilling the buffer in chunks of up to 4096 bytes
    // until a CRLF appears. A line split across reads is joined, and extra lines from one read
    // stay buffered for later calls.
    bool ReadLine(std::string& line)
    {
        for (;;) {
            const auto end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return true;
            }
            char chunk[4096];
            const int got = m_ssl ? SSL_read(m_ssl, chunk, sizeof chunk)
                                  : static_cast<int>(recv(m_fd, chunk, sizeof chunk, 0));
            // Zero means the peer closed; a negative value means an error or the 30-second receive
            // timeout set in Serve.
            if (got <= 0)
                return false;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    int m_fd;
    // Null until StartTls succeeds in creating it; from then on every read and write goes through
    // it.
    SSL* m_ssl = nullptr;
    // Bytes received but not yet returned as complete lines.
    std::string m_buffer;
};

// Returns the text between the first open character and the first close character after it, or an
// empty string when either is absent. For "MAIL FROM:<a@b> SIZE=10" with '<' and '>', the result
// is "a@b".
std::string Between(const std::string& line, char open, char close)
{
    const auto first = line.find(open);
    // Searching from first keeps a close character that comes before the open one from being
    // matched.
    const auto last = line.find(close, first == std::string::npos ? 0 : first);
    if (first == std::string::npos || last == std::string::npos)
        return std::string();
    return line.substr(first + 1, last - first - 1);
}

} // namespace

// Binds port 0 on loopback so the kernel picks a free port, reads the port back with getsockname,
// and only then starts the thread. If any step fails, m_port stays 0 and no thread is started.
SmtpTestServer::SmtpTestServer(ServerOptions options) : m_options(std::move(options))
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(m_listener, 8) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return;
    m_port = ntohs(local.sin_port);
    // The thread uses this, so the destructor must join it before any member is destroyed.
    m_thread = std::thread([this] { Serve(); });
}

// Shutting down the listening socket makes the blocked accept4 fail, so Serve returns. Join still
// waits for a connection in progress, which ends when the client leaves or the receive timeout
// passes.
SmtpTestServer::~SmtpTestServer()
{
    shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    close(m_listener);
}

// Sessions come back in the order they finished, each only once; m_taken counts those already
// handed out. The call waits up to 60 seconds for one more. It returns a copy, so SessionCount
// still includes sessions already taken.
std::optional<Session> SmtpTestServer::NextSession()
{
    std::unique_lock lock(m_lock);
    if (!m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_sessions.size() > m_taken; }))
        return std::nullopt;
    return m_sessions[m_taken++];
}

// Counts every finished session, whether taken or not.
std::size_t SmtpTestServer::SessionCount()
{
    std::lock_guard lock(m_lock);
    return m_sessions.size();
}

// Serves one connection at a time, so a second client waits in the backlog of 8 until the first
// finishes. Returns once accept4 fails, as it does after the destructor's shutdown.
void SmtpTestServer::Serve()
{
    for (;;) {
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The 30-second receive timeout bounds how long a silent client can hold the thread, and
        // so how long the destructor's join can take.
        timeval timeout{30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ServeConnection(fd);
        close(fd);
    }
}

// Plays the server side of one SMTP conversation. It greets, then handles command lines until
// QUIT, a failed TLS handshake or the end of input.
void SmtpTestServer::ServeConnection(int fd)
{
    Session session;
    Channel channel(fd);
    channel.Write("220 test.invalid ESMTP ready\r\n");
    std::string line;
    // Set after an AUTH without an initial response, so that the next line is taken as credentials
    // rather than as a command.
    bool pendingAuth = false;
    // AUTH PLAIN: base64 of "\0user\0password".
    auto authenticate = [&](const std::string& response) {
        const std::string plain = DecodeBase64(response);
        // The search starts at 1 to skip the leading NUL. For "\0bob\0pw", second is 4, which
        // gives user "bob" and password "pw".
        const auto second = plain.find('\0', 1);
        if (!plain.empty() && plain[0] == '\0' && second != std::string::npos) {
            session.authUser = plain.substr(1, second - 1);
            session.authPassword = plain.substr(second + 1);
        }
        // A malformed response leaves the earlier user and password in place, and those are
        // compared all the same.
        session.authenticated =
            session.authUser == m_options.user && session.authPassword == m_options.password;
        channel.Write(session.authenticated ? "235 2.7.0 Authentication successful\r\n"
                                            : "535 5.7.8 Authentication credentials invalid\r\n");
    };
    while (channel.ReadLine(line)) {
        // Command lines and AUTH responses go into the transcript; message lines read under DATA
        // do not.
        session.transcript += line + "\n";
        if (pendingAuth) {
            pendingAuth = false;
            authenticate(line);
            continue;
        }
        // The verb is everything before the first space, upper-cased, so "ehlo x" and "EHLO x"
        // match alike. A line with no space is its own verb.
        std::string verb = line.substr(0, line.find(' '));
        for (char& c : verb)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        if (verb == "EHLO" || verb == "HELO") {
            std::string reply = "250-test.invalid\r\n";
            // STARTTLS is advertised only before TLS is in place. AUTH is advertised only after
            // TLS, unless STARTTLS is not offered at all.
            if (m_options.offerStartTls && !channel.Tls())
                reply += "250-STARTTLS\r\n";
            if (m_options.offerAuth && (channel.Tls() || !m_options.offerStartTls))
                reply += "250-AUTH PLAIN\r\n";
            // The last line of the reply uses "250 " with a space, which ends the multiline reply.
            channel.Write(reply + "250 8BITMIME\r\n");
        } else if (verb == "STARTTLS" && m_options.offerStartTls && m_options.certificate) {
            channel.Write("220 2.0.0 Ready to start TLS\r\n");
            // The 220 reply has to go out in plaintext before the handshake begins; a failed
            // handshake ends the connection.
            if (!channel.StartTls(m_options.certificate->Context()))
                break;
            session.tls = true;
        } else if (verb == "AUTH" && m_options.offerAuth) {
            // Searching from 5 skips the space after "AUTH". For "AUTH PLAIN" no further space
            // exists, so a 334 prompt asks for the credentials. For "AUTH PLAIN <base64>", the
            // text after the mechanism is used at once.
            const auto initial = line.find(' ', 5);
            if (initial == std::string::npos) {
                pendingAuth = true;
                channel.Write("334 \r\n");
            } else {
                authenticate(line.substr(initial + 1));
            }
        } else if (verb == "MAIL") {
            session.mailFrom = Between(line, '<', '>');
            channel.Write("250 2.1.0 Ok\r\n");
        } else if (verb == "RCPT") {
            // Every recipient is recorded whatever reply is configured, so rejected recipients
            // still appear in the session.
            session.recipients.push_back(Between(line, '<', '>'));
            // rcptReply supplies the status code; any value other than 250 is sent with the
            // rejection text.
            channel.Write(std::to_string(m_options.rcptReply) +
                          (m_options.rcptReply == 250 ? " 2.1.5 Ok\r\n" : " 5.1.1 No such user here\r\n"));
        } else if (verb == "DATA") {
            channel.Write("354 End data with <CR><LF>.<CR><LF>\r\n");
            std::string data;
            // Reads until a line holding only "." and removes one leading dot from each line,
            // undoing dot-stuffing. Lines are rejoined with CRLF. If input ends first, the partial
            // message is still stored and the 250 reply is still written.
            while (channel.ReadLine(line) && line != ".")
                data += (line.starts_with(".") ? line.substr(1) : line) + "\r\n";
            // A second DATA in the same session replaces the first message.
            session.data = data;
            channel.Write("250 2.0.0 Ok: queued\r\n");
        } else if (verb == "QUIT") {
            channel.Write("221 2.0.0 Bye\r\n");
            break;
        } else if (verb == "RSET" || verb == "NOOP") {
            channel.Write("250 2.0.0 Ok\r\n");
        } else {
            channel.Write("502 5.5.2 Command not recognised\r\n");
        }
    }
    // Reached on QUIT, on a failed handshake and when the client stops sending, so each connection
    // adds exactly one session; notify_all wakes NextSession.
    std::lock_guard lock(m_lock);
    m_sessions.push_back(std::move(session));
    m_changed.notify_all();
}

} // namespace smtptest
