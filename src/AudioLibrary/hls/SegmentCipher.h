#pragma once
// AES-128-CBC decryption of one segment after another, over OpenSSL. Whole blocks are
// decrypted as the ciphertext arrives; the last block of a segment is held back until the
// segment ends, so that its PKCS#7 padding can be removed (padding that is not valid is kept).

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace tonal::hls {

// Where the ciphertext comes from.
struct CipherSource {
    virtual ~CipherSource() = default;
    // Bytes read; 0 when nothing is there now.
    virtual uint32_t read(void* buffer, uint32_t length) = 0;
    // Whether the source has ended (nothing read now means nothing will come).
    virtual bool ended() = 0;
};

class SegmentCipher {
public:
    SegmentCipher();
    ~SegmentCipher();
    SegmentCipher(const SegmentCipher&) = delete;
    SegmentCipher& operator=(const SegmentCipher&) = delete;

    bool setKey(const uint8_t key[16]);
    // Starts a segment (or starts it again) with this IV.
    void restart(const uint8_t iv[16]);
    // Plaintext bytes; 0 when none are there now or the segment ended (see finished()).
    uint32_t read(uint8_t* out, uint32_t length, CipherSource& src);
    // The source ended and every plaintext byte was handed out.
    bool finished() const { return ended_ && readyAt_ == ready_.size(); }

private:
    EVP_CIPHER_CTX* ctx_ = nullptr;
    std::vector<uint8_t> ready_;  // plaintext waiting to be handed out
    size_t readyAt_ = 0;
    uint8_t held_[16] = {};       // ciphertext short of a whole block
    uint32_t heldCount_ = 0;
    uint8_t last_[16] = {};       // the last plaintext block so far, held back for its padding
    bool hasLast_ = false;
    bool ended_ = false;
    std::vector<uint8_t> in_, out_;
};

}  // namespace tonal::hls
