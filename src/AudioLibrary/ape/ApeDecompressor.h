#pragma once
// A small Monkey's Audio decompressor: opens a file through an ApeIo, answers the information
// queries the player needs, hands out decoded blocks (one sample of every channel) as
// interleaved little-endian integers of the file's width (8-bit unsigned, 16-, 24- or 32-bit
// signed), and seeks to a block. FFmpeg's Monkey's Audio demuxer and decoder do the work.
//
// Failures are values: nothing here throws. A decoding error is kept until the next seek, so
// a damaged frame ends the data instead of skipping audio silently.
//
// Threads: one caller at a time.

#include "AudioLibrary/ape/ApeIo.h"
#include "platform/audio/decoders/FfmpegHandles.h"

#include <cstdint>
#include <memory>

namespace tonal::ape {

enum ApeInfoId {
    kApeInfoSampleRate = 1003,
    kApeInfoBitsPerSample = 1004,
    kApeInfoBytesPerSample = 1005,
    kApeInfoChannels = 1006,
    kApeInfoBlockAlign = 1007,
    kApeInfoTotalBlocks = 2002,
};

enum ApeResult {
    kApeOk = 0,
    kApeErrorRead = kApeIoReadError,
    kApeErrorNotMonkeysAudio = 1002,
    kApeErrorUnsupportedFormat = 1004,
    kApeErrorBadParameter = 1005,
    kApeErrorSeek = 1006,
    kApeErrorDecode = 1007,
    kApeErrorNoMemory = 1008,
};

class ApeDecompressor {
public:
    // Opens the file io reads; null with *error set (when error is given) when it cannot.
    static std::unique_ptr<ApeDecompressor> create(ApeIo& io, int* error) noexcept;
    ~ApeDecompressor();
    ApeDecompressor(const ApeDecompressor&) = delete;
    ApeDecompressor& operator=(const ApeDecompressor&) = delete;

    // One of the ApeInfoId values; -1 for an id it does not know.
    int64_t info(int id) const noexcept;
    // Decodes up to `blocks` blocks into buffer (block align bytes each) and sets *retrieved to
    // how many came; fewer than asked only at the end of the data or on an error.
    int getData(void* buffer, int blocks, int* retrieved) noexcept;
    // Moves to a block below the total; the next getData starts with it.
    int seek(int64_t block) noexcept;

private:
    struct Io;
    explicit ApeDecompressor(ApeIo& io);
    int open() noexcept;
    // Brings the next decoded frame; kApeOk with no frame at the end of the data.
    int nextFrame() noexcept;
    void copyOut(uint8_t* out, int from, int count) const noexcept;

    std::unique_ptr<Io> io_;
    platform::audio::ff::IoContextPtr avio_;
    platform::audio::ff::FormatContextPtr format_;
    platform::audio::ff::CodecContextPtr codec_;
    platform::audio::ff::PacketPtr packet_;
    platform::audio::ff::FramePtr frame_;
    int frameAt_ = 0;        // blocks of frame_ already handed out
    bool haveFrame_ = false;
    bool drained_ = false;   // the demuxer has no more packets and the decoder was told so
    int failure_ = kApeOk;   // sticky until the next seek
    int64_t skip_ = 0;       // blocks to drop after a seek
    int64_t seekTarget_ = -1;  // the block a seek asked for, until the first packet after it
    int sampleRate_ = 0, bits_ = 0, bytes_ = 0, channels_ = 0;
    int64_t totalBlocks_ = 0;
};

}  // namespace tonal::ape
