/*
 * Builds OpenSSL server contexts for the sockets code, and makes and reads the certificate files
 * they load. CTlsContext::Load configures a new SSL_CTX and swaps it into m_context only after the
 * certificate chain and its matching key have both loaded, so a failed load keeps any earlier
 * context. tls::MakeSelfSignedCertificate writes a P-256 key and a self-signed leaf certificate
 * that Load can read. tls::CertificateFingerprint formats a certificate file's SHA-256 digest.
 * LastError turns each OpenSSL failure into text.
 */
#include "TlsContext.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string LastError()
{
    // ERR_get_error returns the oldest queued error; clearing the rest keeps stale entries out of
    // the next failure's message.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    char text[256];
    // A message longer than the buffer is cut to 255 characters plus the terminator.
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

} // namespace

CTlsContext::~CTlsContext()
{
    if (m_context)
        SSL_CTX_free(m_context);
}

bool CTlsContext::Load(const std::string& certificateFile, const std::string& privateKeyFile,
                       std::string& error)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        error = LastError();
        return false;
    }
    // Protocol versions below TLS 1.2 are refused in the handshake.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context,
                        SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // SSL_write may report a partial write, and may be retried with the rest of the data at a
    // different address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Elliptic curve key exchange only: finite-field groups cost a handshake many times more.
    SSL_CTX_set1_groups_list(context, "X25519:P-256:P-384");
    // The console closes every connection after its answer, so a returning browser resumes its
    // session (cache or ticket) instead of paying for a full handshake each time.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_SERVER);
    static const unsigned char kSessionContext[] = "console";
    // The length leaves out the array's terminating NUL.
    SSL_CTX_set_session_id_context(context, kSessionContext, sizeof kSessionContext - 1);
    // The file holds the leaf certificate first, then any intermediates.
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1) {
        error = certificateFile + ": " + LastError();
        SSL_CTX_free(context);
        return false;
    }
    // check_private_key makes sure the key belongs to the loaded certificate; either failure
    // reports the key file.
    if (SSL_CTX_use_PrivateKey_file(context, privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        error = privateKeyFile + ": " + LastError();
        SSL_CTX_free(context);
        return false;
    }
    // Only reached on success, so the old context is freed only once its replacement is ready.
    if (m_context)
        SSL_CTX_free(m_context);
    m_context = context;
    return true;
}

namespace tls {

bool MakeSelfSignedCertificate(const std::string& certificateFile, const std::string& privateKeyFile,
                               const std::vector<std::string>& names, std::string& error)
{
    if (names.empty()) {
        error = "no name for the certificate";
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
    if (!key || !certificate) {
        error = LastError();
        return false;
    }
    // The value 2 selects X.509 version 3, which extensions require.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_new(), &BN_free);
    if (RAND_bytes(serial, sizeof serial) != 1 || !BN_bin2bn(serial, sizeof serial, number.get())) {
        error = LastError();
        return false;
    }
    BN_clear_bit(number.get(), 127); // a positive serial
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get()));
    // Starts an hour in the past, so a client whose clock runs a little behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60 * 60);
    // About ten years, counted as 365-day years.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 10L * 365 * 24 * 60 * 60);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(names[0].c_str()), -1, -1, 0);
    // Issuer equals subject, which makes the certificate self-signed; the key below signs it.
    X509_set_issuer_name(certificate.get(), subject);

    std::string alternative;
    // Every name, the first included, becomes a DNS entry: {"localhost", "host.lan"} gives
    // "DNS:localhost,DNS:host.lan".
    for (const std::string& name : names)
        alternative += (alternative.empty() ? "DNS:" : ",DNS:") + name;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    const std::pair<int, std::string> extensions[] = {
        {NID_subject_alt_name, alternative},
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature"},
        {NID_ext_key_usage, "serverAuth"},
    };
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        if (!extension || !X509_add_ext(certificate.get(), extension, -1)) {
            X509_EXTENSION_free(extension);
            error = LastError();
            return false;
        }
        X509_EXTENSION_free(extension);
    }
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256())) {
        error = LastError();
        return false;
    }

    // The key is made private before anything is written to it.
    const int keyFd =
        open(privateKeyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (keyFd < 0) {
        error = privateKeyFile + ": cannot be written";
        return false;
    }
    // open applies 0600 only when it creates the file; fchmod also narrows an existing file.
    fchmod(keyFd, 0600);
    // After fdopen succeeds, fclose closes the descriptor; otherwise it is closed directly.
    FILE* keyStream = fdopen(keyFd, "w");
    const bool keyWritten =
        keyStream && PEM_write_PrivateKey(keyStream, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    if (keyStream)
        fclose(keyStream);
    else
        close(keyFd);
    // The certificate is attempted even when the key failed; one message covers either failure.
    FILE* certificateStream = fopen(certificateFile.c_str(), "w");
    const bool certificateWritten = certificateStream && PEM_write_X509(certificateStream, certificate.get());
    if (certificateStream)
        fclose(certificateStream);
    if (!keyWritten || !certificateWritten) {
        error = "the certificate or its key could not be written";
        return false;
    }
    return true;
}

std::string CertificateFingerprint(const std::string& certificateFile)
{
    FILE* stream = fopen(certificateFile.c_str(), "r");
    // Every failure returns an empty string.
    if (!stream)
        return {};
    X509* certificate = PEM_read_X509(stream, nullptr, nullptr, nullptr);
    fclose(stream);
    if (!certificate)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool made = X509_digest(certificate, EVP_sha256(), digest, &length) == 1;
    X509_free(certificate);
    if (!made)
        return {};
    std::string text;
    char pair[4];
    // A 32-byte SHA-256 digest gives 32 pairs joined by colons, "AB:01:…", 95 characters.
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
        text += pair;
    }
    return text;
}

} // namespace tls
