/*
 * Puts verifyChain in place of OpenSSL's own chain verification on an SSL_CTX and writes what it
 * finds into the caller's TlsHandshakeState. The leaf key is hashed first, then compared with the
 * pin or, without one, followed by the normal verification and perhaps a second pass against
 * process-wide extra roots. A refusal leaves an OpenSSL error on the context and a verdict in the
 * state. The state is held by raw pointer, so it must outlive the handshakes made with that
 * SSL_CTX.
 */
#include "platform/net/TlsTrust.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace platform::net {

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};

std::mutex extraRootsMutex;
std::shared_ptr<X509_STORE> extraRoots;

// Hands out a shared copy, so a verification under way keeps its store alive while
// trustExtraRootsForTesting replaces the global one.
std::shared_ptr<X509_STORE> currentExtraRoots() {
    std::lock_guard lock(extraRootsMutex);
    return extraRoots;
}

// The chain the handshake offered, verified once more against the extra roots with the
// parameters the first check used: X509_V_OK, or why they refuse it too.
int errorUnderExtraRoots(X509_STORE_CTX* ctx, X509_STORE* roots) {
    // A fresh context, since ctx has already been through a verification. Leaf and intermediates
    // are borrowed from ctx, not copied.
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> again(X509_STORE_CTX_new());
    if (!again || X509_STORE_CTX_init(again.get(), roots, X509_STORE_CTX_get0_cert(ctx), X509_STORE_CTX_get0_untrusted(ctx)) != 1)
        return X509_V_ERR_UNSPECIFIED;
    // Without this the second pass would run with the store's defaults instead of the handshake's
    // settings, such as the purpose.
    X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(again.get()), X509_STORE_CTX_get0_param(ctx));
    return X509_verify_cert(again.get()) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(again.get());
}

// Hashes the DER public key rather than the whole certificate, so a renewed certificate over the
// same key gives the same digest.
std::string keySha256(X509* cert) {
    if (cert == nullptr) return {};
    // Given a null pointer, i2d allocates the buffer itself, hence the OPENSSL_free below.
    unsigned char* der = nullptr;
    int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (len <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digestLen = 0;
    bool ok = EVP_Digest(der, static_cast<size_t>(len), digest, &digestLen, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!ok) return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < digestLen; ++i) {
        // High half first: the byte 0xa7 becomes "a7", and the 32 bytes of a digest become 64
        // characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// UnknownRoot decides more than the error code: it is the one group for which verifyChain tries
// the extra roots.
CertificateVerdict classify(int x509Error) {
    switch (x509Error) {
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return CertificateVerdict::UnknownRoot;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return CertificateVerdict::BadDate;
        default: return CertificateVerdict::Untrusted;
    }
}

int verifyChain(X509_STORE_CTX* ctx, void* arg) {
    auto* state = static_cast<TlsHandshakeState*>(arg);
    // Recorded before any decision, so a refused handshake also tells which key was shown.
    state->seenKeySha256 = keySha256(X509_STORE_CTX_get0_cert(ctx));
    if (!state->pinnedKeySha256.empty()) {
        // With a pin the issuer and the dates are not looked at, and a mismatch does not fall back
        // to the roots. The texts are compared as they are, so the pin must be lower-case hex.
        if (!state->seenKeySha256.empty() && state->seenKeySha256 == state->pinnedKeySha256)
            return 1;
        state->verdict = CertificateVerdict::PinMismatch;
        // X509_verify_cert did not run on this path, so the reason has to be set by hand.
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    if (X509_verify_cert(ctx) == 1) return 1;
    auto verdict = classify(X509_STORE_CTX_get_error(ctx));
    if (verdict == CertificateVerdict::UnknownRoot)
        if (auto roots = currentExtraRoots()) {
            const int error = errorUnderExtraRoots(ctx, roots.get());
            if (error == X509_V_OK) {
                // The first pass left its error on ctx, and OpenSSL would keep it as the
                // connection's verify result.
                X509_STORE_CTX_set_error(ctx, X509_V_OK);
                return 1;
            }
            // A chain the extra roots sign but whose dates are wrong says so; any other refusal
            // (another root of the same name) stays the unknown root it was.
            if (classify(error) == CertificateVerdict::BadDate) {
                verdict = classify(error);
                X509_STORE_CTX_set_error(ctx, error);
            }
        }
    state->verdict = verdict;
    return 0;
}

}  // namespace

void installCertificateVerifier(void* sslCtx, TlsHandshakeState* state) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslCtx), verifyChain, state);
}

std::string trustExtraRootsForTesting(const std::string& pemPath) {
    if (pemPath.empty()) {
        std::lock_guard lock(extraRootsMutex);
        extraRoots.reset();
        return {};
    }
    std::unique_ptr<BIO, BioFree> file(BIO_new_file(pemPath.c_str(), "r"));
    if (!file) return "cannot read " + pemPath;
    std::shared_ptr<X509_STORE> roots(X509_STORE_new(), StoreFree());
    if (!roots) return "out of memory";
    int count = 0;
    while (std::unique_ptr<X509, X509Free> cert{PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)}) {
        // The store takes its own reference, so cert can release its one after each round.
        if (X509_STORE_add_cert(roots.get(), cert.get()) != 1) return "cannot use a certificate of " + pemPath;
        ++count;
    }
    // The read that found no further certificate leaves its complaint behind.
    ERR_clear_error();
    if (count == 0) return pemPath + " holds no PEM certificate";
    std::lock_guard lock(extraRootsMutex);
    extraRoots = std::move(roots);
    return {};
}

std::string publicKeySha256FromPem(const std::string& pem) {
    // The BIO reads from pem's memory without copying, so pem must stay unchanged until the read
    // is done.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return {};
    std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    return keySha256(cert.get());
}

}  // namespace platform::net
