#pragma once
// The platform's audio-file service: an audio file opened over a byte source (read and size
// callbacks), answering the questions a player asks before decoding (formats, bit depth,
// packet table, magic cookie, bit rate, duration, packet count, frame-to-packet translation)
// and handing out its packets one by one.
//
// Only the containers and codecs the platform decodes are let through: MPEG-4 (M4A, M4B),
// ADTS and CAF files carrying AAC (HE-AAC included), Apple Lossless, AC-3, µ-law, A-law or
// linear PCM. Anything else is refused before FFmpeg's demuxers see it: the container is
// recognised here, and FFmpeg is then told to use that one demuxer and those codecs only.
// ADTS is read without FFmpeg's demuxer (its frames are the packets).
//
// Threads: one thread at a time (the owner serialises its use).

#include "platform/audio/decoders/AudioFileTypes.h"
#include "platform/audio/decoders/FfmpegHandles.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::audio {

// ADTS frame headers: `p` points at least 7 bytes. The sync word with layer 0 (the first two
// bytes), and the frame's length in bytes, header included.
inline bool adtsHeaderAt(const uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }
inline uint32_t adtsFrameLength(const uint8_t* p) { return uint32_t(p[3] & 3) << 11 | uint32_t(p[4]) << 3 | p[5] >> 5; }

// Whether the first box of an MPEG-4 file ("ftyp" or "moov" at byte 4 of `head`, `got` bytes
// of which are there; 16 for a 64-bit size) can be a real one: a header declaring a box of a
// gigabyte over a few bytes of data would have the demuxer reserve what it declares. The size
// must fit the source (`sourceSize`, or INT64_MAX when it is not known); an "ftyp" holds a
// few brands, and a "moov" of a source of unknown size holds at most kMaxUnsizedMoovBytes.
inline constexpr uint64_t kMaxFtypBytes = 4096;
inline constexpr uint64_t kMaxUnsizedMoovBytes = 256ull << 20;
bool mpeg4FirstBoxCanBeReal(const uint8_t* head, uint32_t got, int64_t sourceSize);

// The largest packet a file of the codecs let through holds, with room to spare (an Apple
// Lossless packet of 4096 frames of 8 channels of 32 bits is 128 KB): a packet table naming a
// larger one is not real, and its packet would be reserved at that size to be read.
inline constexpr uint32_t kMaxAudioPacketBytes = 4u << 20;

class AudioFile {
public:
    // typeHint: 0, or kAudioFileAAC_ADTSType to take the data as ADTS from its first byte.
    static std::unique_ptr<AudioFile> open(AudioFileSource& source, uint32_t typeHint, int32_t& status);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    uint32_t fileType() const { return fileType_; }
    // The formats in the file, richest first (HE-AAC: the SBR format, then its AAC base).
    const std::vector<AudioStreamDescription>& formatList() const { return formats_; }
    const AudioStreamDescription& dataFormat() const { return formats_.back(); }
    // The first format of the list a converter can play.
    const AudioStreamDescription& firstPlayableFormat() const { return formats_.front(); }
    std::optional<uint32_t> sourceBitDepth() const { return bitDepth_; }
    std::optional<PacketTableInfo> packetTable() const { return packetTable_; }
    const std::vector<uint8_t>& magicCookie() const { return cookie_; }
    std::optional<uint32_t> bitRate() const { return bitRate_; }  // bits per second
    double estimatedDuration() const { return estimatedDuration_; }
    // Packets known so far (an ADTS file read while it downloads learns more as it goes).
    uint64_t packetCount() const { return packets_.size(); }
    uint32_t maximumPacketSize() const { return maxPacketSize_; }
    // The decoded frames of the packets known so far.
    uint64_t totalFrames() const {
        return packets_.empty() ? 0 : static_cast<uint64_t>(packets_.back().frame) + packets_.back().frames;
    }
    // The packet holding frame (a frame of the decoded output, counted from the first), and the frame's offset
    // in it; false past the known packets.
    bool frameToPacket(int64_t frame, int64_t& packet, uint32_t& offset) const;
    // Reads packet `index`: kAudioNoErr, kAudioConverterEndOfPackets past the last one, or the
    // source's failure (the same packet may be asked again).
    int32_t readPacket(int64_t index, std::vector<uint8_t>& data, PacketDescription& description);
    // ADTS: finds every frame now (the file's packet count); other files know theirs.
    int32_t countAllPackets();
    // What the decoder needs to know of the codec (for ADTS: learned from its first frame).
    const AVCodecParameters& codecParameters() const { return *codecpar_; }

private:
    explicit AudioFile(AudioFileSource& s);
    int32_t openAdts();
    int32_t openWithFfmpeg(const AVInputFormat* format, bool mpeg4);
    int32_t takeStream(AVStream& stream);
    void readPacketTable(bool mpeg4);
    int32_t scanAdts(int64_t upTo);
    bool readMpeg4EditList(PacketTableInfo& table);
    int32_t readAt(int64_t position, uint32_t count, void* buffer);

    struct Packet {
        int64_t offset;
        uint32_t size;
        int64_t frame;  // first frame in decoding order
        uint32_t frames;
    };

    AudioFileSource& source_;
    struct Io;
    std::unique_ptr<Io> ioState_;  // outlives io_, which points at it
    ff::IoContextPtr io_;
    ff::FormatContextPtr format_;
    AVCodecParameters* codecpar_ = nullptr;
    uint32_t fileType_ = 0;
    std::vector<AudioStreamDescription> formats_;
    std::optional<uint32_t> bitDepth_;
    std::optional<PacketTableInfo> packetTable_;
    std::optional<uint32_t> bitRate_;
    std::vector<uint8_t> cookie_;
    double estimatedDuration_ = 0;
    uint32_t maxPacketSize_ = 0;
    std::vector<Packet> packets_;
    // ADTS: where the next frame header is looked for, and whether the data ended there
    bool adts_ = false;
    int64_t adtsNext_ = 0;
    bool adtsEnded_ = false;
    uint32_t adtsFramesPerPacket_ = 1024;
    // constant-size packets (CAF PCM): packets are grouped so that each holds enough frames
    int64_t constDataStart_ = -1;
    struct ParamsDeleter {
        void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
    };
    std::unique_ptr<AVCodecParameters, ParamsDeleter> ownParams_;
};

}  // namespace platform::audio
