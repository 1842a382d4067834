#pragma once
// Helpers of the MPEG decoder tests: fixture files (generated into TONARIC_FIXTURES/mpeg by
// scripts/fixtures.d/mpeg.sh) and whole-stream decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AudioLibrary/mpeg/MpegDecoder.h"

namespace tonal::mpeg::test {

inline std::string fixturePath(const std::string& name) {
    const char* root = std::getenv("TONARIC_FIXTURES");
    if (root == nullptr) return {};
    std::string path = std::string(root) + "/mpeg/" + name;
    return std::filesystem::exists(path) ? path : std::string{};
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <typename T>
std::vector<T> readSamples(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    std::vector<T> out(bytes.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Loads a fixture or skips the test when the fixtures were not generated.
#define MPEG_FIXTURE(var, name)                                                        \
    const std::string var##Path = ::tonal::mpeg::test::fixturePath(name);              \
    if (var##Path.empty()) GTEST_SKIP() << "fixture " << (name) << " not generated";  \
    const std::vector<uint8_t> var = ::tonal::mpeg::test::readFile(var##Path)

// Decodes to the end in reads of `chunk` bytes.
template <typename T>
std::vector<T> decodeAll(MpegDecoder& d, uint32_t chunk = 10000) {
    std::vector<T> out;
    std::vector<uint8_t> buf(chunk);
    for (;;) {
        uint32_t got = d.read(buf.data(), chunk) & ~kMpegEndFlag;
        if (got == 0) break;
        size_t at = out.size();
        out.resize(at + got / sizeof(T));
        std::memcpy(out.data() + at, buf.data(), got / sizeof(T) * sizeof(T));
    }
    return out;
}

struct Difference {
    int maxAbs = 0;
    size_t compared = 0;
};

// Largest difference between `ours` and `reference` starting at reference[offset].
inline Difference compare16(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, size_t offset) {
    Difference d;
    for (size_t i = 0; i < ours.size() && i + offset < reference.size(); ++i) {
        int diff = std::abs(int(ours[i]) - int(reference[i + offset]));
        if (diff > d.maxAbs) d.maxAbs = diff;
        ++d.compared;
    }
    return d;
}

}  // namespace tonal::mpeg::test
