#pragma once
// A 32-bit float WAV file written in one pass; the sizes in the header are filled in at close.

#include <cstdint>
#include <cstdio>
#include <string>

namespace tonalfxtool {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False with errno set when the file cannot be made.
    bool open(const std::string& path, uint32_t rate, uint32_t channels);
    bool write(const float* samples, size_t count);
    // Completes the header; false when a write failed on the way.
    bool close();

private:
    bool writeHeader();
    std::FILE* f_ = nullptr;
    uint32_t rate_ = 0, channels_ = 0;
    uint64_t dataBytes_ = 0;
    bool failed_ = false;
};

}  // namespace tonalfxtool
