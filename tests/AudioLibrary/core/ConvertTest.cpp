// The core's sample conversions against a plain reference: round to nearest with halves away
// from zero, clamp to the integer range, and the in-place use the mixer and the effects make.
#include "AudioLibrary/core/Internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

int64_t referenceInt(float v, uint32_t bytes) {
    if (bytes == 1) {
        if (std::isnan(v)) return 0;
        const double x = std::round(std::clamp(static_cast<double>(v) * 128.0 + 128.0, -1.0, 256.0));
        return static_cast<int64_t>(std::clamp(x, 0.0, 255.0));
    }
    const double scale = std::ldexp(1.0, static_cast<int>(bytes) * 8 - 1);
    if (std::isnan(v)) return static_cast<int64_t>(-scale);
    const double x = std::round(std::clamp(static_cast<double>(v) * scale, -scale - 1, scale));
    return static_cast<int64_t>(std::clamp(x, -scale, scale - 1));
}

int64_t storedInt(const uint8_t* p, uint32_t bytes) {
    if (bytes == 1) return p[0];
    int64_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) v |= static_cast<int64_t>(p[k]) << (8 * k);
    const int64_t sign = int64_t{1} << (bytes * 8 - 1);
    return (v ^ sign) - sign;
}

// Values at and next to every kind of edge: halves of each width, the largest float below one
// half (0.49999997 rounds down, though adding 0.5 in float would round it up), full scale and
// beyond, infinities and NaN.
std::vector<float> edgeValues() {
    std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, 0.999999f, -0.999999f, 1.5f, -1.5f, 1e9f, -1e9f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 1e-30f, -1e-30f};
    for (int bits : {8, 16, 24, 32}) {
        const double unit = std::ldexp(1.0, -(bits - 1));
        for (double k : {0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 100.5, -100.5}) {
            const auto half = static_cast<float>(k * unit);
            v.push_back(half);
            v.push_back(std::nextafter(half, 1.0f));
            v.push_back(std::nextafter(half, -1.0f));
        }
        v.push_back(static_cast<float>(std::nextafter(0.5f, 0.0f) * unit));
    }
    uint32_t seed = 7;
    for (int i = 0; i < 4000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v.push_back(static_cast<float>(static_cast<double>(seed) / 2147483648.0 - 1.0) * 1.01f);
    }
    return v;
}

TEST(SampleConversion, FloatToIntegerRoundsHalvesAwayFromZeroAndClampsAtEveryWidth) {
    const std::vector<float> in = edgeValues();
    for (uint32_t bytes : {1u, 2u, 3u, 4u}) {
        std::vector<uint8_t> out(in.size() * bytes);
        void* end = tonal::floatToInt(in.data(), out.data(), static_cast<uint32_t>(in.size()), bytes);
        EXPECT_EQ(end, out.data() + out.size());
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(storedInt(out.data() + i * bytes, bytes), referenceInt(in[i], bytes))
                << "bytes " << bytes << " value " << in[i];
    }
}

TEST(SampleConversion, EverySixteenBitValueSurvivesTheRoundTrip) {
    std::vector<int16_t> ints(65536);
    for (int i = 0; i < 65536; ++i) ints[static_cast<size_t>(i)] = static_cast<int16_t>(i - 32768);
    std::vector<float> f(ints.size());
    tonal::intToFloat(ints.data(), f.data(), static_cast<uint32_t>(ints.size()), 2);
    for (size_t i = 0; i < ints.size(); ++i) ASSERT_EQ(f[i], ints[i] / 32768.0f) << ints[i];
    std::vector<int16_t> back(ints.size());
    tonal::floatToInt(f.data(), back.data(), static_cast<uint32_t>(f.size()), 2);
    EXPECT_EQ(back, ints);
}

// The mixer and the effects convert in the caller's buffer: the result must equal a
// conversion between separate buffers, also across the converter's internal blocks.
TEST(SampleConversion, InPlaceConversionsMatchSeparateBuffersAtEveryWidth) {
    const uint32_t n = 1000;
    for (uint32_t bytes : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> ints(n * bytes);
        for (size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<uint8_t>(i * 37 + 11);
        std::vector<float> apart(n);
        tonal::intToFloat(ints.data(), apart.data(), n, bytes);
        std::vector<float> shared(n);
        std::memcpy(shared.data(), ints.data(), ints.size());
        tonal::intToFloat(shared.data(), shared.data(), n, bytes);
        EXPECT_EQ(std::memcmp(shared.data(), apart.data(), n * 4), 0);
        // 24-bit values with a bit below the 16th: the float keeps them exactly
        if (bytes == 3) {
            EXPECT_EQ(apart[1], static_cast<float>(storedInt(ints.data() + 3, 3)) / 8388608.0f);
        }

        std::vector<uint8_t> back(n * bytes);
        tonal::floatToInt(apart.data(), back.data(), n, bytes);
        tonal::floatToInt(shared.data(), shared.data(), n, bytes);
        EXPECT_EQ(std::memcmp(shared.data(), back.data(), back.size()), 0);
        if (bytes < 4) {
            EXPECT_EQ(back, ints);  // 32-bit values keep only a float's 24 bits
        }
    }
}

}  // namespace
