#pragma once
// An MPEG audio stream decoder (MPEG-1, 2 and 2.5, Layers I, II and III): opens a stream
// at its first frame, reads the encoder's information frame, works out length, encoder
// delay and padding, and decodes to 16-bit or float samples with seeking.
//
// Threads: one decoder is used by one thread at a time (the thread decoding the channel);
// it blocks only on its source's reads.
#include <cstdint>
#include <memory>
#include <vector>

#include "AudioLibrary/mpeg/MpegFrameReader.h"
#include "AudioLibrary/mpeg/MpegHeader.h"
#include "AudioLibrary/mpeg/MpegLayer12.h"
#include "AudioLibrary/mpeg/MpegLayer3.h"
#include "AudioLibrary/mpeg/MpegSource.h"
#include "AudioLibrary/mpeg/MpegSynthesis.h"

namespace tonal::mpeg {

enum MpegCreateFlags : uint32_t {
    kCreateMono = 0x2,
    kCreateFloat = 0x100,
    kCreateIgnoreDelay = 0x200,
    kCreatePrescan = 0x20000,
};

enum MpegSeekFlags : uint32_t {
    kSeekNoPreroll = 0x8000000,
    kSeekScan = 0x40000000,
};

constexpr uint32_t kMpegEndFlag = 0x80000000u;
constexpr uint32_t kJunkEndBytes = 16000;

struct MpegOpenOptions {
    uint32_t flags = 0;          // creation flags, see MpegCreateFlags
    uint32_t mpegFlags = 0;      // bit 0: keep a granule's values before a Huffman overrun;
                                 // bit 1: do not count junk bytes
    const uint8_t* id3v2 = nullptr;  // the ID3v2 block found before the stream, if any
    size_t id3v2Size = 0;
    uint32_t netBufferMs = 0;    // network sources: how much the estimate may look at
};

struct MpegStreamInfo {
    MpegVersion version = MpegVersion::Mpeg1;
    int layer = 0;
    int sampleRate = 0;
    int channels = 0;         // of the stream
    int outputChannels = 0;   // 1 when mixing to mono
    int bytesPerSample = 2;   // 2 or 4 (float)
    int samplesPerFrame = 0;
    int firstBitrateKbps = 0;
    bool variableBitrate = false;
    bool exactLength = false;  // frames counted by a full scan
    uint64_t frames = 0;
    uint64_t lengthBytes = 0;  // output bytes, 0 when not known
    uint32_t delaySamples = 0;    // removed at the start (decoder delay included)
    uint32_t paddingSamples = 0;  // removed at the end
    uint64_t dataStart = 0;       // absolute offset of the first audio frame
    uint64_t dataLength = 0;      // bytes from dataStart to the end, 0 when not known
};

class MpegDecoder {
public:
    // Opens the stream whose first frame lies at or after `start`. nullptr when no frame
    // is found.
    static std::unique_ptr<MpegDecoder> open(MpegSource& source, uint64_t start, const MpegOpenOptions& options);

    const MpegStreamInfo& info() const { return info_; }

    // Fills `buffer` with up to `bytes` output bytes; returns the count, with kMpegEndFlag
    // set when the data ran out inside junk (16000 bytes or more since the last frame).
    uint32_t read(void* buffer, uint32_t bytes);
    bool atEnd() const { return ended_ && available() == 0; }

    // Moves to output byte `position`. False (position error) when it lies beyond the
    // length or cannot be reached.
    bool seek(uint64_t position, uint32_t mode = 0);
    // Output bytes delivered since the start (after seeks: the position sought to).
    uint64_t position() const { return outPosition_; }

    // Seek-table entries: offsets (relative to dataStart) of frames 32, 64, ...
    const std::vector<uint64_t>& seekTable() const { return seekTable_; }
    bool hasToc() const { return hasToc_; }

private:
    MpegDecoder(MpegSource& source, const MpegOpenOptions& options);
    bool init(uint64_t start);
    void readGaplessComment();
    bool readInfoFrame(const FrameHeader& h, const uint8_t* frame, uint64_t framePos);
    void fullScan(uint64_t fromFrame, uint64_t fromOffset);
    void estimateFrames();
    void finishLength();
    void restart();                       // back to the first frame, delay to be discarded again
    bool decodeNextFrame();
    size_t available() const;

    MpegSource& source_;
    MpegOpenOptions options_;
    FrameReader reader_;
    MpegStreamInfo info_;
    Layer3Decoder layer3_;
    Layer12Decoder layer12_;
    Synthesis synthesis_[2];
    alignas(32) float subbands_[2][36][32];

    // decoded samples (16-bit scale, interleaved) waiting to be handed out
    std::vector<float> pcm_;
    size_t pcmHead_ = 0;
    size_t pcmTail_ = 0;
    uint64_t discardSamples_ = 0;   // interleaved samples still to drop (delay, seek)
    size_t holdBackSamples_ = 0;    // interleaved padding samples kept back until the end
    bool ended_ = false;
    uint64_t outPosition_ = 0;

    std::vector<uint64_t> seekTable_;
    uint8_t toc_[100] = {};
    bool hasToc_ = false;
    uint64_t infoFrames_ = 0;  // frame count from the information frame, 0 = none
};

}  // namespace tonal::mpeg
