/*
 * Builds throwaway X.509 material in memory with OpenSSL: a CA together with a server certificate
 * it signs, a lone self-signed certificate, and a public-key pin for a PEM certificate. Keys and
 * certificates are held in unique_ptrs with OpenSSL deleters. make_test_pki and
 * make_self_signed_pki combine new_key, new_cert and add_ext, then return PEM text made by the
 * writers. test_pki keeps one such CA set for the whole process.
 */
#include "support/test_pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace palvoria::testing {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr new_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Both certificates are set so that values such as "hash" and "keyid:always" read their key
    // identifiers from the right certificate.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(ext != nullptr, "extension");
    require(X509_add_ext(cert, ext, -1) == 1, "add extension");
    // X509_add_ext stores its own copy, so the local extension is freed here.
    X509_EXTENSION_free(ext);
}

CertPtr new_cert(EVP_PKEY* key, const char* cn, long serial) {
    CertPtr cert(X509_new());
    require(cert != nullptr, "X509_new");
    // Version value 2 means an X.509 v3 certificate, which the extensions require.
    require(X509_set_version(cert.get(), 2) == 1, "version");
    require(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) == 1, "serial");
    // Validity starts an hour in the past and lasts seven days from now. The certificate is
    // returned unsigned and without an issuer, for the caller to set.
    require(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "not before");
    require(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600) != nullptr, "not after");
    require(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(cn), -1, -1, 0) == 1,
            "subject");
    return cert;
}

std::string cert_pem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    require(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "write certificate");
    char* data = nullptr;
    // The pointer refers into the BIO's memory, so the data is copied into the string before the
    // BIO is freed.
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

std::string key_pem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted.
    require(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "write key");
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

}  // namespace

TestPki make_test_pki(const std::string& ca_name) {
    // Shared across calls, so every certificate gets a fresh serial, starting at 1001.
    static std::atomic<long> serial{1000};
    KeyPtr ca_key = new_key();
    CertPtr ca = new_cert(ca_key.get(), ca_name.c_str(), ++serial);
    require(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The CA needs its subject key identifier before the leaf's keyid:always authority identifier
    // can be derived from it.
    add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    require(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign CA");

    KeyPtr leaf_key = new_key();
    CertPtr leaf = new_cert(leaf_key.get(), "127.0.0.1", ++serial);
    require(X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    add_ext(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    add_ext(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    add_ext(leaf.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    require(X509_sign(leaf.get(), ca_key.get(), EVP_sha256()) > 0, "sign server certificate");

    return TestPki{cert_pem(ca.get()), cert_pem(leaf.get()), key_pem(leaf_key.get())};
}

TestPki make_self_signed_pki() {
    static std::atomic<long> serial{5000};
    KeyPtr key = new_key();
    CertPtr cert = new_cert(key.get(), "synology", ++serial);
    require(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1, "issuer");
    add_ext(cert.get(), cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign self-signed certificate");
    std::string pem = cert_pem(cert.get());
    // The same certificate fills both the CA and the leaf fields, so trusting that CA trusts
    // exactly this certificate; it carries no CA constraint.
    return TestPki{pem, pem, key_pem(key.get())};
}

std::string public_key_pin(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    require(bio != nullptr, "read certificate");
    CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    require(cert != nullptr, "parse certificate");
    unsigned char* der = nullptr;
    // The DER of the SubjectPublicKeyInfo, allocated by OpenSSL and released with OPENSSL_free
    // below.
    int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
    require(len > 0, "encode public key");
    unsigned char digest[32];
    unsigned int digest_len = 0;
    require(EVP_Digest(der, static_cast<std::size_t>(len), digest, &digest_len, EVP_sha256(), nullptr) == 1,
            "digest");
    OPENSSL_free(der);
    unsigned char b64[64];
    // The 32 digest bytes encode to 44 base64 characters with padding, well inside the 64-byte
    // buffer.
    int n = EVP_EncodeBlock(b64, digest, static_cast<int>(digest_len));
    return "sha256//" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

const TestPki& test_pki() {
    // Built once on first use and then shared by every caller; the local static makes its
    // initialisation thread-safe.
    static const TestPki pki = make_test_pki();
    return pki;
}

}  // namespace palvoria::testing
