#pragma once
// Big-endian bit reader over a byte buffer that has at least 8 readable bytes past its end
// (the decoder's buffers carry that guard), so a peek never needs a bounds check.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tonal::mpeg {

class BitReader {
public:
    BitReader() = default;
    BitReader(const uint8_t* data, size_t bytes) : data_(data), end_(bytes * 8) {}

    // n in 1..32
    uint32_t peek(int n) const {
        uint64_t v;
        std::memcpy(&v, data_ + (pos_ >> 3), 8);
        v = __builtin_bswap64(v);
        return static_cast<uint32_t>((v << (pos_ & 7)) >> (64 - n));
    }
    void skip(int n) { pos_ += static_cast<size_t>(n); }
    uint32_t read(int n) {
        if (n == 0) return 0;
        uint32_t v = peek(n);
        pos_ += static_cast<size_t>(n);
        return v;
    }
    size_t position() const { return pos_; }
    void setPosition(size_t bits) { pos_ = bits; }
    size_t end() const { return end_; }
    bool overrun() const { return pos_ > end_; }

private:
    const uint8_t* data_ = nullptr;
    size_t pos_ = 0;
    size_t end_ = 0;
};

}  // namespace tonal::mpeg
