/*
 * Streams float samples after a 46-byte header that is written twice: open writes it with no data
 * counted yet, and close seeks back to the start and overwrites it with the total that write has
 * added up.
 */
#include "WavWriter.h"

#include <cstring>

namespace tonalfxtool {

namespace {

void putLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

WavWriter::~WavWriter() {
    if (f_) close();
}

bool WavWriter::open(const std::string& path, uint32_t rate, uint32_t channels) {
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_) return false;
    rate_ = rate;
    channels_ = channels;
    return writeHeader();
}

bool WavWriter::writeHeader() {
    // a non-PCM format chunk carries the (empty) extension size
    uint8_t h[46];
    // The RIFF size covers the 38 header bytes after its own field plus the data, so data is
    // capped for the sum to fit 32 bits. 1000 stereo frames give data 8000 and RIFF size 8038.
    const uint32_t data = dataBytes_ > 0xFFFFFFFFull - 38 ? 0xFFFFFFFFu - 38 : static_cast<uint32_t>(dataBytes_);
    std::memcpy(h, "RIFF", 4);
    putLe(h + 4, data + 38, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe(h + 16, 18, 4);
    putLe(h + 20, 3, 2);  // IEEE float
    putLe(h + 22, channels_, 2);
    putLe(h + 24, rate_, 4);
    putLe(h + 28, rate_ * channels_ * 4, 4);
    putLe(h + 32, channels_ * 4, 2);
    putLe(h + 34, 32, 2);
    putLe(h + 36, 0, 2);
    std::memcpy(h + 38, "data", 4);
    putLe(h + 42, data, 4);
    return std::fwrite(h, 1, sizeof(h), f_) == sizeof(h);
}

bool WavWriter::write(const float* samples, size_t count) {
    if (std::fwrite(samples, sizeof(float), count, f_) != count) failed_ = true;
    dataBytes_ += count * sizeof(float);
    return !failed_;
}

bool WavWriter::close() {
    bool ok = !failed_ && std::fseek(f_, 0, SEEK_SET) == 0 && writeHeader();
    // The fclose test stands first so that the file is closed even when ok is already false.
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    return ok;
}

}  // namespace tonalfxtool
