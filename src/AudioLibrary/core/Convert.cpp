// Sample conversions shared by the core and its add-ons.
#include "AudioLibrary/core/Internal.h"

#include <cmath>
#include <cstring>

namespace tonal {

void intToFloat(const void* src, float* dst, uint32_t count, uint32_t bytes) {
    const auto* s = static_cast<const uint8_t*>(src);
    // from the end, so that it may run in place
    for (uint32_t i = count; i-- > 0;) {
        float v;
        switch (bytes) {
            case 1: v = (static_cast<int>(s[i]) - 128) / 128.0f; break;
            case 2: {
                int16_t x;
                std::memcpy(&x, s + 2 * i, 2);
                v = x / 32768.0f;
                break;
            }
            case 3: {
                const uint8_t* p = s + 3 * i;
                int32_t x = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                                 (static_cast<uint32_t>(p[2]) << 24));
                v = static_cast<float>(x / 2147483648.0);
                break;
            }
            default: {
                int32_t x;
                std::memcpy(&x, s + 4 * i, 4);
                v = static_cast<float>(x / 2147483648.0);
                break;
            }
        }
        dst[i] = v;
    }
}

void* floatToInt(const float* src, void* dst, uint32_t count, uint32_t bytes) {
    auto* d = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < count; ++i) {
        const double v = src[i];
        switch (bytes) {
            case 1: {
                long x = std::lround(v * 128.0 + 128.0);
                d[i] = static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
                break;
            }
            case 2: {
                long x = std::lround(v * 32768.0);
                int16_t y = static_cast<int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
                std::memcpy(d + 2 * i, &y, 2);
                break;
            }
            case 3: {
                long long x = std::llround(v * 8388608.0);
                x = x < -8388608 ? -8388608 : x > 8388607 ? 8388607 : x;
                uint32_t u = static_cast<uint32_t>(x);
                d[3 * i] = u & 0xFF;
                d[3 * i + 1] = (u >> 8) & 0xFF;
                d[3 * i + 2] = (u >> 16) & 0xFF;
                break;
            }
            default: {
                long long x = std::llround(v * 2147483648.0);
                x = x < INT32_MIN ? INT32_MIN : x > INT32_MAX ? INT32_MAX : x;
                int32_t y = static_cast<int32_t>(x);
                std::memcpy(d + 4 * i, &y, 4);
                break;
            }
        }
    }
    return d + static_cast<size_t>(count) * bytes;
}

}  // namespace tonal
