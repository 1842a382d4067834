// OpenSSL is loaded on the first call of one of its functions, not when the program starts: the
// relocations of libcrypto alone cost every process some 20 ms of CPU before main, and most
// processes (a command-line decode or tempo change, most tests) never hash, decipher or check a
// certificate. The functions that the foundation (digests, random bytes), the network layer
// (certificate pinning) and the audio library (encrypted stream segments) call are defined here,
// each forwarding to the loaded library; callers use them as declared in OpenSSL's headers.
//
// A system without OpenSSL cannot do any of that: the first call names the missing library and
// the loader's reason and ends the program, as a missing library did at start-up before.
//
// Threads: any thread; each library is loaded once.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "platform/foundation/RuntimeLibrary.h"

namespace platform::openssl {

// OpenSSL 3's ABI.
constexpr const char* kWithoutOpenSsl = "no digest, cipher or certificate check can be made";

const RuntimeLibrary& cryptoLibrary() {
    static const RuntimeLibrary library("libcrypto.so.3", kWithoutOpenSsl);
    return library;
}

const RuntimeLibrary& sslLibrary() {
    static const RuntimeLibrary library("libssl.so.3", kWithoutOpenSsl);
    return library;
}

}  // namespace platform::openssl

#define TONARIC_OPENSSL_FORWARD(lib, ret, name, params, args) \
    TONARIC_FORWARD_TO_LIBRARY(platform::openssl::lib##Library(), ret, name, params, args)

// Digests and random bytes.
TONARIC_OPENSSL_FORWARD(crypto, EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
TONARIC_OPENSSL_FORWARD(crypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
TONARIC_OPENSSL_FORWARD(crypto, int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl),
                        (ctx, type, impl))
TONARIC_OPENSSL_FORWARD(crypto, int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* d, size_t cnt), (ctx, d, cnt))
TONARIC_OPENSSL_FORWARD(crypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s),
                        (ctx, md, s))
TONARIC_OPENSSL_FORWARD(crypto, int, EVP_Digest,
                        (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                         ENGINE* impl),
                        (data, count, md, size, type, impl))
TONARIC_OPENSSL_FORWARD(crypto, const EVP_MD*, EVP_md5, (void), ())
TONARIC_OPENSSL_FORWARD(crypto, const EVP_MD*, EVP_sha1, (void), ())
TONARIC_OPENSSL_FORWARD(crypto, const EVP_MD*, EVP_sha256, (void), ())
TONARIC_OPENSSL_FORWARD(crypto, int, RAND_bytes, (unsigned char* buf, int num), (buf, num))
TONARIC_OPENSSL_FORWARD(crypto, void, CRYPTO_free, (void* ptr, const char* file, int line), (ptr, file, line))

// Ciphers.
TONARIC_OPENSSL_FORWARD(crypto, EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), ())
TONARIC_OPENSSL_FORWARD(crypto, void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * c), (c))
TONARIC_OPENSSL_FORWARD(crypto, int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX * c, int pad), (c, pad))
TONARIC_OPENSSL_FORWARD(crypto, int, EVP_DecryptInit_ex,
                        (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                         const unsigned char* iv),
                        (ctx, cipher, impl, key, iv))
TONARIC_OPENSSL_FORWARD(crypto, int, EVP_DecryptUpdate,
                        (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
                        (ctx, out, outl, in, inl))
TONARIC_OPENSSL_FORWARD(crypto, const EVP_CIPHER*, EVP_aes_128_cbc, (void), ())

// Certificates.
TONARIC_OPENSSL_FORWARD(crypto, BIO*, BIO_new_mem_buf, (const void* buf, int len), (buf, len))
TONARIC_OPENSSL_FORWARD(crypto, int, BIO_free, (BIO * a), (a))
TONARIC_OPENSSL_FORWARD(crypto, X509*, PEM_read_bio_X509, (BIO * out, X509** x, pem_password_cb* cb, void* u),
                        (out, x, cb, u))
TONARIC_OPENSSL_FORWARD(crypto, void, X509_free, (X509 * a), (a))
TONARIC_OPENSSL_FORWARD(crypto, X509_PUBKEY*, X509_get_X509_PUBKEY, (const X509* x), (x))
TONARIC_OPENSSL_FORWARD(crypto, int, i2d_X509_PUBKEY, (const X509_PUBKEY* a, unsigned char** out), (a, out))
TONARIC_OPENSSL_FORWARD(crypto, int, X509_verify_cert, (X509_STORE_CTX * ctx), (ctx))
TONARIC_OPENSSL_FORWARD(crypto, X509*, X509_STORE_CTX_get0_cert, (const X509_STORE_CTX* ctx), (ctx))
TONARIC_OPENSSL_FORWARD(crypto, int, X509_STORE_CTX_get_error, (const X509_STORE_CTX* ctx), (ctx))
TONARIC_OPENSSL_FORWARD(crypto, void, X509_STORE_CTX_set_error, (X509_STORE_CTX * ctx, int s), (ctx, s))
// The roots a test adds beside the usual ones, and the second check against them.
TONARIC_OPENSSL_FORWARD(crypto, BIO*, BIO_new_file, (const char* filename, const char* mode), (filename, mode))
TONARIC_OPENSSL_FORWARD(crypto, void, ERR_clear_error, (void), ())
TONARIC_OPENSSL_FORWARD(crypto, X509_STORE*, X509_STORE_new, (void), ())
TONARIC_OPENSSL_FORWARD(crypto, void, X509_STORE_free, (X509_STORE * v), (v))
TONARIC_OPENSSL_FORWARD(crypto, int, X509_STORE_add_cert, (X509_STORE * ctx, X509* x), (ctx, x))
TONARIC_OPENSSL_FORWARD(crypto, X509_STORE_CTX*, X509_STORE_CTX_new, (void), ())
TONARIC_OPENSSL_FORWARD(crypto, void, X509_STORE_CTX_free, (X509_STORE_CTX * ctx), (ctx))
TONARIC_OPENSSL_FORWARD(crypto, int, X509_STORE_CTX_init,
                        (X509_STORE_CTX * ctx, X509_STORE* trust_store, X509* target, STACK_OF(X509) * untrusted),
                        (ctx, trust_store, target, untrusted))
TONARIC_OPENSSL_FORWARD(crypto, STACK_OF(X509) *, X509_STORE_CTX_get0_untrusted, (const X509_STORE_CTX* ctx), (ctx))
TONARIC_OPENSSL_FORWARD(crypto, X509_VERIFY_PARAM*, X509_STORE_CTX_get0_param, (const X509_STORE_CTX* ctx), (ctx))
TONARIC_OPENSSL_FORWARD(crypto, int, X509_VERIFY_PARAM_set1, (X509_VERIFY_PARAM * to, const X509_VERIFY_PARAM* from),
                        (to, from))

// TLS: the certificate check installed into the connections libcurl makes (libcurl has loaded
// libssl by then).
TONARIC_OPENSSL_FORWARD(ssl, void, SSL_CTX_set_cert_verify_callback,
                        (SSL_CTX * ctx, int (*cb)(X509_STORE_CTX*, void*), void* arg), (ctx, cb, arg))

#undef TONARIC_OPENSSL_FORWARD
