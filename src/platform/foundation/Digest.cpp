/*
 * Computes MD5 and SHA-1 digests through OpenSSL, turns bytes into hexadecimal or base64 text and
 * back from base64, and makes random bytes and UUIDs. The functions keep no state of their own
 * between calls; the hexadecimal digests and the UUID are built from the raw-byte functions.
 * Failures inside OpenSSL are thrown as exceptions, while malformed base64 input is reported as an
 * empty optional.
 */
#include "platform/foundation/Digest.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace platform {

namespace {

// Lets unique_ptr free the context on each way out of digest, the throw included.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::vector<std::uint8_t> digest(const EVP_MD* md, std::string_view bytes) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) {
        // Only an allocation failure inside OpenSSL gets here.
        throw std::bad_alloc();
    }
    return {out, out + len};
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::vector<std::uint8_t> md5(std::string_view bytes) { return digest(EVP_md5(), bytes); }
std::vector<std::uint8_t> sha1(std::string_view bytes) { return digest(EVP_sha1(), bytes); }

std::string md5Hex(std::string_view bytes) {
    auto d = md5(bytes);
    return hexLower(d.data(), d.size());
}

std::string sha1Hex(std::string_view bytes) {
    auto d = sha1(bytes);
    return hexLower(d.data(), d.size());
}

std::string hexLower(const std::uint8_t* bytes, std::size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: 0xAF gives "af".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

std::string base64Encode(const void* bytes, std::size_t count) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::string out;
    // Rounds up to whole groups of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // Three bytes make 24 bits, read as four 6-bit indexes: "Man" gives 19, 22, 5, 46, which
        // is "TWFu".
        std::uint32_t n = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // Eight bits fill two symbols, the second topped up with zero bits: "M" gives "TQ==".
    if (count - i == 1) {
        std::uint32_t n = p[i] << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (count - i == 2) {
        // Sixteen bits fill three symbols: "Ma" gives "TWE=".
        std::uint32_t n = (p[i] << 16) | (p[i + 1] << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    int symbols = 0;
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        }
        if (padding > 0) return std::nullopt;  // data after padding
        int v = base64Value(c);
        if (v < 0) return std::nullopt;
        ++symbols;
        // Old bits are left to shift out at the top, which is well defined for an unsigned type;
        // only the lowest "bits" bits still count.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // A single symbol beyond a full group holds six bits, too few for a byte.
    if (padding > 2 || symbols % 4 == 1) return std::nullopt;
    // Padding may be left out, but where present it must complete the group: "TQ" and "TQ=="
    // decode alike, "TQ=" is refused.
    if (padding > 0 && symbols % 4 != 0) return std::nullopt;
    return out;
}

void randomBytes(void* buffer, std::size_t count) {
    if (RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(count)) != 1)
        throw std::runtime_error("system random source failed");
}

std::string uuidString() {
    std::uint8_t b[16];
    randomBytes(b, sizeof b);
    // Fixes the first digit of the third group to 4 and keeps the low four bits random.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    // Fixes the top two bits to 10, so the fourth group starts with 8, 9, A or B.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // 36 characters and the terminating zero.
    char out[37];
    std::snprintf(out, sizeof out,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

}  // namespace platform
