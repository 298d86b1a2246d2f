#pragma once

// A self-signed certificate for 127.0.0.1 and localhost with its key, for test servers that speak
// TLS on loopback; the certificate is also written as PEM (what a client would trust).

#include <openssl/ssl.h>
#include <string>

namespace plugintest {

class TestCertificate
{
public:
    explicit TestCertificate(const std::string& pemPath);
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    bool Ready() const { return m_context != nullptr; }
    // A server context that presents the certificate.
    SSL_CTX* Context() const { return m_context; }

private:
    SSL_CTX* m_context = nullptr;
};

} // namespace plugintest
