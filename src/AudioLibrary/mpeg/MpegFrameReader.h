#pragma once
// The header finder over an input window of the compressed stream: slides a 32-bit window
// byte by byte, skips ID3v2 tags met inside the stream, counts junk, and hands out whole
// frames that stay valid until the next call.
#include <cstdint>
#include <vector>

#include "AudioLibrary/mpeg/MpegHeader.h"
#include "AudioLibrary/mpeg/MpegSource.h"

namespace tonal::mpeg {

class FrameReader {
public:
    static constexpr uint32_t kDefaultJunkLimit = 1048576;
    static constexpr uint32_t kRingJunkLimit = 16384;
    static constexpr uint32_t kProbeJunkLimit = 4096;

    explicit FrameReader(MpegSource& source);

    // Empties the window and continues reading at `position`. False when the source
    // cannot seek there.
    bool reset(uint64_t position);

    // The next accepted frame (frameBytes bytes, followed by 8 readable bytes), or nullptr
    // at the end of the data or when the junk limit was reached. `position` receives the
    // frame's absolute offset.
    const uint8_t* next(FrameHeader& header, uint64_t& position);

    void lock(uint32_t header) { locked_ = header; }
    void unlock() { locked_ = 0; }
    uint32_t locked() const { return locked_; }

    void setProbeMode(bool probe) { probe_ = probe; }
    void setJunkLimit(uint32_t limit) { junkLimit_ = limit; }
    void setCountJunk(bool count) { countJunk_ = count; }
    // The next header must be confirmed by the one after it (used after a seek that
    // landed at an estimated position).
    void requireConfirmation() { confirmNext_ = true; }

    uint32_t junk() const { return junk_; }
    // The last next() found no frame because the source is waiting for data, not at its end.
    bool stalled() const { return stalled_; }
    bool junkLimitReached() const { return junkLimitHit_; }
    // Absolute offset of the first byte not yet consumed.
    uint64_t position() const { return windowStart_ + readPos_; }

private:
    bool ensure(size_t bytes);
    void skipBytes(uint64_t bytes);

    MpegSource& source_;
    std::vector<uint8_t> window_;
    size_t readPos_ = 0;
    size_t filled_ = 0;
    uint64_t windowStart_ = 0;
    bool eof_ = false;
    bool stalled_ = false;
    uint32_t locked_ = 0;
    uint32_t junk_ = 0;
    uint32_t junkLimit_ = kDefaultJunkLimit;
    bool junkLimitHit_ = false;
    bool probe_ = false;
    bool countJunk_ = true;
    bool confirmNext_ = false;
};

}  // namespace tonal::mpeg
