/*
 * Turns ciphertext pulled from a CipherSource into plaintext, in rounds inside read(). Each round
 * hands out what waits in ready_, and only when that is empty pulls more input, decrypts its whole
 * blocks and refills ready_. The calls go setKey() first, restart() at the start of each segment,
 * then read() until finished() is true. The OpenSSL context carries the CBC chaining from one
 * round to the next.
 */
#include "AudioLibrary/hls/SegmentCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace tonal::hls {

namespace {
constexpr uint32_t kCipherReadBytes = 16384;
}  // namespace

SegmentCipher::SegmentCipher() : ctx_(EVP_CIPHER_CTX_new()) {}
SegmentCipher::~SegmentCipher() { EVP_CIPHER_CTX_free(ctx_); }

bool SegmentCipher::setKey(const uint8_t key[16]) {
    static const uint8_t zero[16] = {};
    if (!ctx_ || EVP_DecryptInit_ex(ctx_, EVP_aes_128_cbc(), nullptr, key, zero) != 1) return false;
    // With OpenSSL's own padding off, an update on whole blocks returns as many bytes as it was
    // given, which the check in read() relies on.
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    return true;
}

void SegmentCipher::restart(const uint8_t iv[16]) {
    EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, iv);
    ready_.clear();
    readyAt_ = 0;
    heldCount_ = 0;
    hasLast_ = false;
    ended_ = false;
}

uint32_t SegmentCipher::read(uint8_t* out, uint32_t length, CipherSource& src) {
    for (;;) {
        if (readyAt_ < ready_.size()) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, ready_.size() - readyAt_));
            std::memcpy(out, ready_.data() + readyAt_, n);
            readyAt_ += n;
            if (readyAt_ == ready_.size()) {
                ready_.clear();
                readyAt_ = 0;
            }
            return n;
        }
        if (ended_ || length == 0) return 0;
        const uint32_t want = std::clamp<uint32_t>((length + 15) / 16 * 16, 16, kCipherReadBytes);
        in_.resize(want);
        std::memcpy(in_.data(), held_, heldCount_);
        const uint32_t n = want > heldCount_ ? src.read(in_.data() + heldCount_, want - heldCount_) : 0;
        if (n == 0) {
            if (!src.ended()) return 0;
            // the segment's end: its last block loses valid PKCS#7 padding
            ended_ = true;
            // A block ending in 4 4 4 4 gives keep = 12; sixteen bytes of 16 give keep = 0, so
            // nothing more comes out.
            if (hasLast_) {
                uint32_t keep = 16;
                const uint8_t pad = last_[15];
                if (pad >= 1 && pad <= 16 && std::all_of(last_ + 16 - pad, last_ + 16, [&](uint8_t b) { return b == pad; }))
                    keep = 16u - pad;
                ready_.assign(last_, last_ + keep);
                readyAt_ = 0;
                hasLast_ = false;
            }
            heldCount_ = 0;  // a cut-off block cannot be decrypted
            continue;
        }
        // Five held bytes and 30 new ones make 35: 32 are decrypted now and 3 are held for the
        // next round.
        const uint32_t total = heldCount_ + n;
        const uint32_t whole = total / 16 * 16;
        heldCount_ = total - whole;
        std::memcpy(held_, in_.data() + whole, heldCount_);
        if (whole == 0) continue;
        out_.resize(whole);
        int produced = 0;
        if (EVP_DecryptUpdate(ctx_, out_.data(), &produced, in_.data(), static_cast<int>(whole)) != 1 ||
            produced != static_cast<int>(whole)) {
            ended_ = true;
            return 0;
        }
        ready_.clear();
        readyAt_ = 0;
        // The block held so far goes out ahead of the new ones, before last_ is overwritten. A
        // first round of just one block leaves ready_ empty, and the loop reads on.
        if (hasLast_) ready_.insert(ready_.end(), last_, last_ + 16);
        ready_.insert(ready_.end(), out_.begin(), out_.end() - 16);
        std::memcpy(last_, out_.data() + whole - 16, 16);
        hasLast_ = true;
    }
}

}  // namespace tonal::hls
