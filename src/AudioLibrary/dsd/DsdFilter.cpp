/*
 * Chooses how far to reduce the DSD rate and builds the low-pass filter as per-byte sums, so that
 * the reader only adds table entries.
 */
#include "AudioLibrary/dsd/DsdFilter.h"

#include <algorithm>
#include <cmath>

namespace tonal::dsd {

uint32_t dsdDecimation(uint32_t rate, uint32_t leastRate) {
    // DSD64 at 2822400 with a least rate of 44100 doubles to 8, giving 44100 Hz. The cap ends the
    // loop even for a least rate of 0.
    uint32_t factor = 1;
    while (factor < (1u << 20) && rate / factor / 16 >= leastRate) factor <<= 1;
    return factor;
}

void designDsdTables(DsdTables& out, uint32_t rate, uint32_t factor, float gainDb, bool int16, bool lsbFirst) {
    // the pass band ends at the lower of 25 kHz and 0.44 x the output rate
    const double cutoff = std::min(50000.0 / rate, 0.11 / factor);
    double h[kDsdTaps];
    double total = 0;
    for (int i = 0; i < kDsdTaps / 2; ++i) {
        // The centre lies between two taps, so x is never 0 and the division is defined.
        const double x = M_PI * (i - 99.5);
        const double phase = 2 * M_PI * (i + 0.5) / kDsdTaps;
        const double blackman = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
        h[i] = h[kDsdTaps - 1 - i] = std::sin(cutoff * x) / x * blackman;
        total += 2 * h[i];
    }
    // Dividing by total gives unity gain for a constant input before the dB gain applies.
    const double g = std::pow(10.0, gainDb * 0.05) * (int16 ? 32768.0 : 1.0) / total;
    for (int t = 0; t < kDsdTableBytes; ++t)
        for (int j = 0; j < 256; ++j) {
            double s = 0;
            for (int k = 0; k < 8; ++k) {
                const int bit = lsbFirst ? k : 7 - k;
                s += h[8 * t + k] * ((j >> bit & 1) ? g : -g);
            }
            out.sum[t][j] = static_cast<float>(s);
        }
}

}  // namespace tonal::dsd
