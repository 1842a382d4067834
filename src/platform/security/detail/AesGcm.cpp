/*
 * Seals and opens a buffer through OpenSSL's EVP calls. Sealing draws a nonce from randomBytes and
 * writes nonce, ciphertext and tag into one string; opening cuts that layout apart by its fixed
 * sizes and hands back the text only once the tag has matched. Both sides must be given the same
 * key and associated data. A failure comes back as nullopt, without its reason.
 */
#include "platform/security/detail/AesGcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>

namespace platform::security_detail {

namespace {

// Lets unique_ptr free the context on every early return.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// OpenSSL takes these lengths as int, so larger sizes are refused before the casts instead of
// being cut short.
bool fitsInt(std::size_t n) { return n <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

}  // namespace

std::optional<std::string> randomBytes(std::size_t count) {
    std::string out(count, '\0');
    if (!fitsInt(count) || RAND_bytes(bytes(out), static_cast<int>(count)) != 1) return std::nullopt;
    return out;
}

std::optional<std::string> sealAesGcm(std::string_view key, std::string_view plain, std::string_view associated) {
    if (key.size() != kAesKeySize || !fitsInt(plain.size()) || !fitsInt(associated.size())) return std::nullopt;
    auto nonce = randomBytes(kGcmNonceSize);
    if (!nonce) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    std::string out = *nonce;
    // Sized up front so that OpenSSL writes in place: 5 bytes of text give 12 + 5 + 16 = 33.
    out.resize(kGcmNonceSize + plain.size() + kGcmTagSize);
    unsigned char* cipher = bytes(out) + kGcmNonceSize;
    int len = 0;
    int total = 0;
    // The order matters: cipher, nonce length, key and nonce, associated data (marked as such by
    // the null output), then the text. Each update overwrites `len`, so it ends up with the count
    // for the text alone.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(*nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(associated), static_cast<int>(associated.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &len, bytes(plain), static_cast<int>(plain.size())) != 1) {
        return std::nullopt;
    }
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + total, &len) != 1) return std::nullopt;
    total += len;
    if (static_cast<std::size_t>(total) != plain.size()) return std::nullopt;
    // The tag exists only after the final call; it goes right behind the ciphertext.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize), cipher + total) != 1) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> openAesGcm(std::string_view key, std::string_view sealed, std::string_view associated) {
    // The shortest valid input is 12 + 16 = 28 bytes, an empty text. Anything less would make the
    // size subtraction below wrap around.
    if (key.size() != kAesKeySize || sealed.size() < kGcmNonceSize + kGcmTagSize || !fitsInt(sealed.size()) ||
        !fitsInt(associated.size())) {
        return std::nullopt;
    }
    std::string_view nonce = sealed.substr(0, kGcmNonceSize);
    std::string_view cipher = sealed.substr(kGcmNonceSize, sealed.size() - kGcmNonceSize - kGcmTagSize);
    // A copy, because the control call takes a non-const pointer.
    std::string tag(sealed.substr(sealed.size() - kGcmTagSize));
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    std::string plain(cipher.size(), '\0');
    int len = 0;
    int total = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(associated), static_cast<int>(associated.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher), static_cast<int>(cipher.size())) != 1) {
        // Whatever was decrypted so far has not been authenticated, so it is erased and not
        // returned.
        wipe(plain);
        return std::nullopt;
    }
    total = len;
    // The expected tag must be set before the final call, which does the comparison; until that
    // succeeds `plain` is unverified.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + total, &len) != 1) {
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

void wipe(std::string& buffer) {
    // OPENSSL_cleanse is used because the compiler may drop an ordinary memset on a buffer that is
    // not read again.
    if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
    buffer.clear();
}

}  // namespace platform::security_detail
