#pragma once
// DSD to PCM: a 200-tap windowed-sinc low-pass filter designed at run time and evaluated one
// input byte at a time through 25 tables of 256 sums, so an output sample costs 25 look-ups.

#include <cstdint>

namespace tonal::dsd {

constexpr int kDsdTaps = 200;
constexpr int kDsdTableBytes = kDsdTaps / 8;  // input bytes per channel under the filter

struct DsdTables {
    float sum[kDsdTableBytes][256];
};

// The decimation factor for PCM output: the smallest power of two that brings rate / 8 / factor
// to the lowest of rate / 8, rate / 16, ... that is at least leastRate (when one is).
uint32_t dsdDecimation(uint32_t rate, uint32_t leastRate);

// The tables for a DSD rate and decimation factor, with a gain in dB (scaled for 16-bit output
// when int16). lsbFirst: the earliest bit of a byte is its least significant one.
void designDsdTables(DsdTables& out, uint32_t rate, uint32_t factor, float gainDb, bool int16, bool lsbFirst);

}  // namespace tonal::dsd
