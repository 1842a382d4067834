#pragma once
// PCM and float WAV files for tests and benchmarks: the 44-byte header, then the interleaved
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

// The header of a file of `frames` frames of `channels` samples of `bits` at `rate`: integer
// PCM, or IEEE float with isFloat (32 bits).
inline std::string wavHeader(std::uint32_t frames, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                             bool isFloat) {
    const std::uint32_t block = channels * bits / 8;
    const std::uint32_t dataBytes = frames * block;
    std::string h = "RIFF";
    appendLE(h, 36 + dataBytes, 4);
    h += "WAVEfmt ";
    appendLE(h, 16, 4);
    appendLE(h, isFloat ? 3 : 1, 2);
    appendLE(h, channels, 2);
    appendLE(h, rate, 4);
    appendLE(h, rate * block, 4);
    appendLE(h, block, 2);
    appendLE(h, bits, 2);
    h += "data";
    appendLE(h, dataBytes, 4);
    return h;
}

inline std::string pcm16WavHeader(std::uint32_t frames, std::uint32_t channels, std::uint32_t rate) {
    return wavHeader(frames, channels, rate, 16, false);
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
