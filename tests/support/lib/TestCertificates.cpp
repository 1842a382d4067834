/*
 * Builds EC keys and X.509 certificates with OpenSSL and stores each pair as PEM files in one
 * folder. The constructor makes a self-signed root; issue() loads that root again and signs a
 * server certificate with it, while selfSigned() leaves the root out. Both go through makeCert(),
 * which fills in the fields and extensions and signs, and then save(), which writes the files and
 * returns their paths. The OpenSSL objects are freed at the end of each call, so between calls the
 * root lives on only as its key file and the PEM text and paths in root_.
 */
#include "support/lib/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* x) const { X509_free(x); } };
struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("EC key generation failed");
    return key;
}

std::string pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase, so the key is written unencrypted and can be loaded without a
    // prompt.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    // The memory belongs to the BIO and goes with it, so the text is copied out before returning.
    return std::string(data, static_cast<size_t>(len));
}

std::string pem(X509* cert) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL which certificates a value refers to; "hash", for one, is worked
    // out from the subject's public key, so that key must be set before this is called.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) throw std::runtime_error("bad certificate extension " + value);
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// Without an issuer the certificate names itself as issuer and is signed with its own key;
// otherwise `issuer` and `issuerKey` must belong together.
Cert makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
              bool isCa, const std::vector<std::string>& dns, const std::vector<std::string>& ips,
              int validDays) {
    static long serial = 1000;
    Cert cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial + std::rand() % 100000);
    // Valid from an hour ago, so a slightly slow clock does not reject a new certificate. The end
    // is counted from now: 30 days is 2592000 seconds, and a negative `validDays` gives one that
    // has already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * validDays);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (isCa) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        std::string san;
        for (const auto& d : dns) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
        for (const auto& ip : ips) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
        if (!san.empty()) addExtension(cert.get(), signer, NID_subject_alt_name, san);
    }
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field and extension set above.
    if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0)
        throw std::runtime_error("certificate signing failed");
    return cert;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// `name` becomes the file name of both files, so saving under a name used before replaces the
// earlier pair.
TestCertificate save(const std::string& folder, const std::string& name, X509* cert, EVP_PKEY* key) {
    TestCertificate c;
    c.certPem = pem(cert);
    c.certPath = folder + "/" + name + ".crt";
    c.keyPath = folder + "/" + name + ".key";
    write(c.certPath, c.certPem);
    write(c.keyPath, pem(key));
    return c;
}

}  // namespace

// The root's key lives only as long as issuing needs it: kept in a file next to it.
TestPki::TestPki(std::string folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    Key key = newKey();
    Cert cert = makeCert(key.get(), "Tonaric Test Root", nullptr, nullptr, true, {}, {}, 365);
    root_ = save(folder_, "test-root", cert.get(), key.get());
}

TestCertificate TestPki::issue(const std::string& name, const std::vector<std::string>& dnsNames,
                               const std::vector<std::string>& ipAddresses, int validDays) {
    // The root's key is read back from its file, so that file has to stay in place for as long as
    // certificates are issued; the root's certificate comes from memory.
    std::ifstream keyIn(root_.keyPath);
    std::stringstream keyText;
    keyText << keyIn.rdbuf();
    std::string rootKeyPem = keyText.str();
    // The BIO reads straight from the string without copying it, so `rootKeyPem` must outlive it.
    std::unique_ptr<BIO, BioFree> kb(BIO_new_mem_buf(rootKeyPem.data(), static_cast<int>(rootKeyPem.size())));
    Key rootKey(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<BIO, BioFree> cb(BIO_new_mem_buf(root_.certPem.data(), static_cast<int>(root_.certPem.size())));
    Cert rootCert(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
    if (!rootKey || !rootCert) throw std::runtime_error("cannot read the test root");
    Key key = newKey();
    Cert cert = makeCert(key.get(), name, rootCert.get(), rootKey.get(), false, dnsNames, ipAddresses, validDays);
    return save(folder_, name, cert.get(), key.get());
}

TestCertificate TestPki::selfSigned(const std::string& name, const std::vector<std::string>& dnsNames,
                                    const std::vector<std::string>& ipAddresses) {
    Key key = newKey();
    // Marked as not a CA and unrelated to the root, so a client that trusts only rootPath()
    // rejects it.
    Cert cert = makeCert(key.get(), name, nullptr, nullptr, false, dnsNames, ipAddresses, 30);
    return save(folder_, name, cert.get(), key.get());
}

}  // namespace testsupport
