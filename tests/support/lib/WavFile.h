#pragma once
// 16-bit PCM WAV files for tests and benchmarks: the 44-byte header, then the interleaved
// samples, all little-endian.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

inline void appendLE(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The header of a file of `frames` frames of `channels` 16-bit samples at `rate`.
inline std::string pcm16WavHeader(std::uint32_t frames, std::uint32_t channels, std::uint32_t rate) {
    const std::uint32_t dataBytes = frames * channels * 2;
    std::string h = "RIFF";
    appendLE(h, 36 + dataBytes, 4);
    h += "WAVEfmt ";
    appendLE(h, 16, 4);
    appendLE(h, 1, 2);
    appendLE(h, channels, 2);
    appendLE(h, rate, 4);
    appendLE(h, rate * channels * 2, 4);
    appendLE(h, channels * 2, 2);
    appendLE(h, 16, 2);
    h += "data";
    appendLE(h, dataBytes, 4);
    return h;
}

// A whole file of these interleaved samples.
inline std::string pcm16Wav(const std::vector<std::int16_t>& samples, std::uint32_t channels, std::uint32_t rate) {
    std::string out = pcm16WavHeader(static_cast<std::uint32_t>(samples.size() / channels), channels, rate);
    out.reserve(out.size() + samples.size() * 2);
    for (std::int16_t s : samples) appendLE(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport
