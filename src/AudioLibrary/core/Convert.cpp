// Sample conversions shared by the core and its add-ons. One branch-free loop per sample width,
// so the compiler vectorises each; rounding is to the nearest value, halves away from zero, and
// out-of-range floats (also NaN) clamp to the integer range.
#include "AudioLibrary/core/Internal.h"

#include <algorithm>
#include <cstring>

namespace tonal {

namespace {

void u8SamplesToFloat(const uint8_t* __restrict s, float* __restrict d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) d[i] = static_cast<float>(static_cast<int>(s[i]) - 128) * (1.0f / 128);
}

void s16SamplesToFloat(const uint8_t* __restrict s, float* __restrict d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        int16_t x;
        std::memcpy(&x, s + 2 * static_cast<size_t>(i), 2);
        d[i] = static_cast<float>(x) * (1.0f / 32768);
    }
}

void s24SamplesToFloat(const uint8_t* __restrict s, float* __restrict d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = s + 3 * static_cast<size_t>(i);
        const auto x = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                            static_cast<uint32_t>(p[2]) << 24);
        d[i] = static_cast<float>(x) * 0x1p-31f;
    }
}

void s32SamplesToFloat(const uint8_t* __restrict s, float* __restrict d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        int32_t x;
        std::memcpy(&x, s + 4 * static_cast<size_t>(i), 4);
        d[i] = static_cast<float>(x) * 0x1p-31f;
    }
}

void samplesToFloat(const uint8_t* s, float* d, uint32_t n, uint32_t bytes) {
    switch (bytes) {
        case 1: u8SamplesToFloat(s, d, n); break;
        case 2: s16SamplesToFloat(s, d, n); break;
        case 3: s24SamplesToFloat(s, d, n); break;
        default: s32SamplesToFloat(s, d, n); break;
    }
}

// x rounded to the nearest integer, halves away from zero (x already within range).
inline int64_t roundHalfAway(double x) {
    const auto i = static_cast<int64_t>(x);
    const double f = x - static_cast<double>(i);
    return i + static_cast<int64_t>(f >= 0.5) - static_cast<int64_t>(f <= -0.5);
}

void floatSamplesToU8(const float* __restrict s, uint8_t* __restrict d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        double x = static_cast<double>(s[i]) * 128.0 + 128.0;
        x = x >= 0.0 ? x : 0.0;
        x = x <= 255.0 ? x : 255.0;
        d[i] = static_cast<uint8_t>(roundHalfAway(x));
    }
}

void floatSamplesToS16(const float* __restrict s, uint8_t* __restrict d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        // scaling by a power of two is exact in float, and so is x minus its whole part
        float x = s[i] * 32768.0f;
        x = x >= -32768.0f ? x : -32768.0f;
        x = x <= 32767.0f ? x : 32767.0f;
        auto v = static_cast<int32_t>(x);
        const float f = x - static_cast<float>(v);
        v += static_cast<int32_t>(f >= 0.5f) - static_cast<int32_t>(f <= -0.5f);
        const auto y = static_cast<int16_t>(v);
        std::memcpy(d + 2 * static_cast<size_t>(i), &y, 2);
    }
}

void floatSamplesToS24(const float* __restrict s, uint8_t* __restrict d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        double x = static_cast<double>(s[i]) * 8388608.0;
        x = x >= -8388608.0 ? x : -8388608.0;
        x = x <= 8388607.0 ? x : 8388607.0;
        const auto u = static_cast<uint32_t>(roundHalfAway(x));
        d[3 * static_cast<size_t>(i)] = u & 0xFF;
        d[3 * static_cast<size_t>(i) + 1] = (u >> 8) & 0xFF;
        d[3 * static_cast<size_t>(i) + 2] = (u >> 16) & 0xFF;
    }
}

void floatSamplesToS32(const float* __restrict s, uint8_t* __restrict d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        double x = static_cast<double>(s[i]) * 2147483648.0;
        x = x >= -2147483648.0 ? x : -2147483648.0;
        x = x <= 2147483647.0 ? x : 2147483647.0;
        const auto y = static_cast<int32_t>(roundHalfAway(x));
        std::memcpy(d + 4 * static_cast<size_t>(i), &y, 4);
    }
}

}  // namespace

void intToFloat(const void* src, float* dst, uint32_t count, uint32_t bytes) {
    const auto* s = static_cast<const uint8_t*>(src);
    const auto* sEnd = s + static_cast<size_t>(count) * bytes;
    const auto* d = reinterpret_cast<const uint8_t*>(dst);
    if (d >= sEnd || d + static_cast<size_t>(count) * 4 <= s) {
        samplesToFloat(s, dst, count, bytes);
        return;
    }
    // In place (the float output is at least as wide as the input): blocks from the end, each
    // through a buffer, never overwrite input not read yet.
    constexpr uint32_t kBlock = 256;
    float block[kBlock];
    uint32_t end = count;
    while (end > 0) {
        const uint32_t start = end > kBlock ? end - kBlock : 0;
        samplesToFloat(s + static_cast<size_t>(start) * bytes, block, end - start, bytes);
        std::memcpy(dst + start, block, static_cast<size_t>(end - start) * 4);
        end = start;
    }
}

void* floatToInt(const float* src, void* dst, uint32_t count, uint32_t bytes) {
    auto* d = static_cast<uint8_t*>(dst);
    // In place the output is never wider than the input, so a forward pass reads each float
    // before its bytes are overwritten; only the compiler must not assume otherwise.
    const bool overlap = reinterpret_cast<const uint8_t*>(src) < d + static_cast<size_t>(count) * bytes &&
                         d < reinterpret_cast<const uint8_t*>(src + count);
    constexpr uint32_t kBlock = 256;
    for (uint32_t at = 0; at < count;) {
        const uint32_t n = overlap ? std::min(kBlock, count - at) : count - at;
        float block[kBlock];
        const float* from = src + at;
        if (overlap) {
            std::memcpy(block, from, static_cast<size_t>(n) * 4);
            from = block;
        }
        uint8_t* to = d + static_cast<size_t>(at) * bytes;
        switch (bytes) {
            case 1: floatSamplesToU8(from, to, n); break;
            case 2: floatSamplesToS16(from, to, n); break;
            case 3: floatSamplesToS24(from, to, n); break;
            default: floatSamplesToS32(from, to, n); break;
        }
        at += n;
    }
    return d + static_cast<size_t>(count) * bytes;
}

}  // namespace tonal
