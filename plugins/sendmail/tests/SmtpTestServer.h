#pragma once

// A small SMTP server on 127.0.0.1 for the mail task's tests. It serves one connection at a time
// on its own thread and records every session: the commands, whether STARTTLS was used, the
// credentials of AUTH PLAIN, the envelope and the message with dot-stuffing undone.
//
// Threads: the server thread accepts and serves; the test thread reads finished sessions under
// m_lock and waits on m_changed. The destructor shuts the listening socket down, which ends the
// accept, and joins the thread.

#include "support/TestCertificate.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <openssl/ssl.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace smtptest {

struct ServerOptions
{
    bool offerStartTls = false;
    // Announced only after STARTTLS when the server offers it, as real servers do.
    bool offerAuth = false;
    std::string user;
    std::string password;
    int rcptReply = 250;
    const plugintest::TestCertificate* certificate = nullptr;
};

struct Session
{
    bool tls = false;
    bool authenticated = false;
    std::string authUser;
    std::string authPassword;
    std::string mailFrom;
    std::vector<std::string> recipients;
    std::string data;
    std::string transcript; // every client line, as received
};

class SmtpTestServer
{
public:
    explicit SmtpTestServer(ServerOptions options);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // The next finished session, waiting generously; nullopt when none came.
    std::optional<Session> NextSession();
    std::size_t SessionCount();

private:
    void Serve();
    void ServeConnection(int fd);

    ServerOptions m_options;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Session> m_sessions;
    std::size_t m_taken = 0;
    std::thread m_thread;
};

} // namespace smtptest
