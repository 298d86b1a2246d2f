#pragma once

#include <string>
#include <vector>

struct ssl_ctx_st;

// The server side of TLS for the socket library: a certificate and its private key, TLS 1.2 and
// later only. One context serves every connection of a listening thread.
class CTlsContext
{
public:
    CTlsContext() = default;
    ~CTlsContext();
    CTlsContext(const CTlsContext&) = delete;
    CTlsContext& operator=(const CTlsContext&) = delete;

    // Loads a PEM certificate (chain) and its private key; false and the reason otherwise.
    bool Load(const std::string& certificateFile, const std::string& privateKeyFile, std::string& error);
    bool IsLoaded() const { return m_context != nullptr; }
    ssl_ctx_st* Get() const { return m_context; }

private:
    ssl_ctx_st* m_context = nullptr;
};

namespace tls {

// Makes a self-signed certificate for names (DNS names; the first is the subject) and a new
// private key (mode 0600), valid for ten years; false and the reason otherwise.
bool MakeSelfSignedCertificate(const std::string& certificateFile, const std::string& privateKeyFile,
                               const std::vector<std::string>& names, std::string& error);

// The SHA-256 fingerprint of a PEM certificate as colon-separated upper-case hexadecimal pairs;
// empty when the file holds none.
std::string CertificateFingerprint(const std::string& certificateFile);

} // namespace tls
