#pragma once
// The platform's audio converter: packets of an audio file's format in, packed linear PCM out
// (32-bit float, 16-bit signed or 8-bit unsigned) at the source's rate, with the source's
// channels or mixed down to one. FFmpeg decodes; swresample packs and converts.
//
// Threads: one thread at a time (the owner serialises its use).

#include "platform/audio/decoders/AudioFile.h"

#include <functional>

namespace platform::audio {

class AudioConverter {
public:
    enum class Sample { Float32, Int16, UInt8 };
    // A packet's bytes (valid until the next call), or the status that there is none now.
    using InputProc = std::function<int32_t(const uint8_t*& data, uint32_t& size)>;

    static std::unique_ptr<AudioConverter> create(const AudioFile& file, Sample sample, uint32_t channels, int32_t& status);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Six channels come out as L R C LFE Ls Rs.
    void setOutputLayoutMpeg51A() { layout51_ = true; }
    // Fills up to `frames` frames (set to what came) and returns kAudioNoErr when they all came,
    // else the status the input procedure stopped with (kAudioConverterEndOfPackets at the end).
    int32_t fill(const InputProc& input, uint8_t* out, uint32_t& frames);
    // Forgets what is being decoded, for a new position.
    void reset();
    uint32_t bytesPerFrame() const { return bytesPerFrame_; }

private:
    AudioConverter() = default;
    bool convert(const AVFrame& frame);

    ff::CodecContextPtr decoder_;
    ff::PacketPtr packet_;
    ff::FramePtr frame_;
    ff::SwrPtr swr_;
    AVSampleFormat outFormat_ = AV_SAMPLE_FMT_S16;
    uint32_t channels_ = 0, bytesPerFrame_ = 0;
    bool layout51_ = false;
    std::vector<uint8_t> pending_;  // converted frames not handed out yet
    size_t pendingRead_ = 0;
};

}  // namespace platform::audio
