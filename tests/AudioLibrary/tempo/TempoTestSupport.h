#pragma once
// Helpers of the tempo-stream tests: a spectrum peak finder and 16-bit WAV files for
// soundstretch.

#include "AudioLibrary/fx/FxTestSupport.h"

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

inline void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
inline void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

inline void writeWav16(const std::string& path, const std::vector<int16_t>& s, uint32_t chans, uint32_t rate) {
    std::vector<uint8_t> h;
    const auto bytes = static_cast<uint32_t>(s.size() * 2);
    for (char c : std::string("RIFF")) h.push_back(static_cast<uint8_t>(c));
    put32(h, 36 + bytes);
    for (char c : std::string("WAVEfmt ")) h.push_back(static_cast<uint8_t>(c));
    put32(h, 16);
    put16(h, 1);
    put16(h, static_cast<uint16_t>(chans));
    put32(h, rate);
    put32(h, rate * chans * 2);
    put16(h, static_cast<uint16_t>(chans * 2));
    put16(h, 16);
    for (char c : std::string("data")) h.push_back(static_cast<uint8_t>(c));
    put32(h, bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
    out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(bytes));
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
