#include "support/TestCertificate.h"

#include <cstdio>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace plugintest {

namespace {

void AddExtension(X509* certificate, int id, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
    if (extension) {
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

} // namespace

TestCertificate::TestCertificate(const std::string& pemPath)
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* certificate = X509_new();
    if (!key || !certificate) {
        EVP_PKEY_free(key);
        X509_free(certificate);
        return;
    }
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    AddExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    X509_sign(certificate, key, EVP_sha256());

    if (FILE* file = std::fopen(pemPath.c_str(), "w")) {
        PEM_write_X509(file, certificate);
        std::fclose(file);
    }
    m_context = SSL_CTX_new(TLS_server_method());
    if (m_context && (SSL_CTX_use_certificate(m_context, certificate) != 1 ||
                      SSL_CTX_use_PrivateKey(m_context, key) != 1)) {
        SSL_CTX_free(m_context);
        m_context = nullptr;
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
}

TestCertificate::~TestCertificate()
{
    SSL_CTX_free(m_context);
}

} // namespace plugintest
