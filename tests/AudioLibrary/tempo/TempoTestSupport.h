#pragma once
// Helpers of the tempo-stream tests: a spectrum peak finder and 16-bit WAV files for
// soundstretch.

#include "AudioLibrary/fx/FxTestSupport.h"
#include "support/lib/WavFile.h"

namespace tempotest {

// The frequency (1 Hz steps in lo..hi) with the largest DFT magnitude over `n` samples of one
// channel starting at frame `from`.
inline double peakFrequency(const std::vector<float>& s, uint32_t chans, size_t from, size_t n, double rate,
                            double lo, double hi) {
    double best = lo, bestMag = -1;
    for (double f = lo; f <= hi; f += 1.0) {
        double re = 0, im = 0;
        const double w = 2 * M_PI * f / rate;
        for (size_t i = 0; i < n; ++i) {
            const double x = s[(from + i) * chans];
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
            re += x * hann * std::cos(w * static_cast<double>(i));
            im -= x * hann * std::sin(w * static_cast<double>(i));
        }
        const double mag = re * re + im * im;
        if (mag > bestMag) bestMag = mag, best = f;
    }
    return best;
}

inline void writeWav16(const std::string& path, const std::vector<int16_t>& s, uint32_t chans, uint32_t rate) {
    testsupport::writeFile(path, testsupport::pcm16Wav(s, chans, rate));
}

// The samples of a 16-bit WAV file's data chunk; empty when the file cannot be read.
inline std::vector<int16_t> readWav16(const std::string& path) {
    std::vector<uint8_t> f = fxtest::readRaw<uint8_t>(path);
    size_t at = 12;
    while (at + 8 <= f.size()) {
        const uint32_t size = f[at + 4] | (f[at + 5] << 8) | (f[at + 6] << 16) | (static_cast<uint32_t>(f[at + 7]) << 24);
        if (std::memcmp(&f[at], "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, f.size() - at - 8) / 2;
            std::vector<int16_t> s(n);
            std::memcpy(s.data(), &f[at + 8], n * 2);
            return s;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

}  // namespace tempotest
