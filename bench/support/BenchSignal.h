#pragma once
// The test signal the whole-process comparisons share: a 16-bit stereo WAV of a chord, a
// slow sweep and a little noise, the same on every run.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/lib/WavFile.h"

namespace benchsupport {

inline void writeTestSignalWav(const std::string& path, uint32_t seconds, uint32_t rate = 44100) {
    const uint32_t frames = rate * seconds;
    std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.02;
        const double sweep = std::sin(2 * M_PI * (80 * t + 60 * t * t));
        const double chord =
            std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.18 * t) + std::sin(2 * M_PI * 329.6 * t);
        s[2 * i] = static_cast<int16_t>(std::lround(32767 * (0.15 * chord + 0.3 * sweep + n)));
        s[2 * i + 1] = static_cast<int16_t>(std::lround(32767 * (0.15 * chord - 0.3 * sweep + n)));
    }
    testsupport::writeFile(path, testsupport::pcm16Wav(s, 2, rate));
}

}  // namespace benchsupport

namespace benchsupport {

// Writes a 16-bit WAV as its samples come, the header filled in when it is closed.
class Pcm16WavWriter {
public:
    Pcm16WavWriter(const std::string& path, uint32_t channels, uint32_t rate)
        : out_(path, std::ios::binary), channels_(channels), rate_(rate) {
        const std::string header = testsupport::pcm16WavHeader(0, channels, rate);
        out_.write(header.data(), static_cast<std::streamsize>(header.size()));
    }
    void write(const void* data, size_t bytes) {
        out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
        bytes_ += bytes;
    }
    // The frames written; false when the file could not be written.
    bool close() {
        const std::string header =
            testsupport::pcm16WavHeader(static_cast<uint32_t>(bytes_ / (2 * channels_)), channels_, rate_);
        out_.seekp(0);
        out_.write(header.data(), static_cast<std::streamsize>(header.size()));
        out_.close();
        return !out_.fail();
    }
    uint64_t bytes() const { return bytes_; }

private:
    std::ofstream out_;
    uint32_t channels_, rate_;
    uint64_t bytes_ = 0;
};

}  // namespace benchsupport
