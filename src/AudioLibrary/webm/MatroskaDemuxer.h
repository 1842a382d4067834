#pragma once
// A small Matroska/WebM demuxer: an EBML reader driven by a static table of the elements it
// knows, which parses the file header and the segment's meta elements (seek heads, info,
// tracks, cues, tags) up to the first cluster, then reads the clusters element by element and
// returns one block (its frames, with timestamps) at a time.
//
// It reads only through an EbmlIo, so the same code parses a file object, a memory block or a
// download that has not arrived yet (a read answers -2, passed on unchanged; the caller rewinds
// to the saved read state and retries later).
//
// Every malformed input gives -1, never a partial result. Nothing is read past a buffer, and
// the memory one element can make it allocate is bounded: strings 1 MiB, binary values and
// blocks whose frames are read 16 MiB; blocks of tracks nobody asked for are passed over
// without reading their frames.
//
// Threads: one demuxer is used by one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tonal::webm {

// Read results: 1 all read, 0 end of data, -1 error, -2 not available yet.
enum : int { kIoDone = 1, kIoEnd = 0, kIoError = -1, kIoLater = -2 };

class EbmlIo {
public:
    virtual ~EbmlIo() = default;
    // Reads exactly `length` bytes: 1, or 0 at the end, -1 on an error, -2 when the bytes have
    // not arrived yet.
    virtual int read(void* buffer, size_t length) = 0;
    // whence 0 from the start, 1 from here, 2 from the end; 0 or -1.
    virtual int seek(int64_t offset, int whence) = 0;
    virtual int64_t tell() = 0;
};

// Bytes in memory (the head of a file at detection time, a codec's private data, tests).
class MemoryIo final : public EbmlIo {
public:
    MemoryIo(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int read(void* buffer, size_t length) override;
    int seek(int64_t offset, int whence) override;
    int64_t tell() override { return static_cast<int64_t>(pos_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Element IDs the add-on and the tests name.
enum : uint32_t {
    kIdEbml = 0x1A45DFA3,
    kIdSegment = 0x18538067,
    kIdCluster = 0x1F43B675,
    kIdCues = 0x1C53BB6B,
    kIdTags = 0x1254C367,
};

// One parsed master element: its leaf values (the first occurrence of each) and its masters in
// file order.
struct EbmlRecord {
    struct Leaf {
        uint32_t id = 0;
        uint64_t u = 0;
        double f = 0;
        std::string bytes;  // strings and binary values
    };
    std::vector<Leaf> leaves;
    std::vector<std::pair<uint32_t, std::unique_ptr<EbmlRecord>>> masters;
    int64_t dataOffset = -1;

    const Leaf* leaf(uint32_t id) const;
    std::optional<uint64_t> uint(uint32_t id) const;
    std::optional<double> real(uint32_t id) const;
    const std::string* bytes(uint32_t id) const;
    const EbmlRecord* master(uint32_t id) const;
    std::vector<const EbmlRecord*> all(uint32_t id) const;
};

struct MkvFrame {
    std::vector<uint8_t> data;
    // encrypted tracks: the frame's signal byte, its IV when bit 0 is set, its partition
    // offsets when bit 1 is set (the data itself stays as it came)
    bool encrypted = false;
    uint8_t signal = 0;
    std::array<uint8_t, 8> iv{};
    std::vector<uint32_t> partitions;
};

struct MkvBlockAddition {
    uint64_t id = 1;
    std::vector<uint8_t> data;
};

struct MkvPacket {
    int track = -1;          // position in the track list
    uint64_t timestamp = 0;  // ns
    bool hasDuration = false;
    uint64_t duration = 0;  // ns
    bool hasDiscardPadding = false;
    int64_t discardPadding = 0;
    bool hasReference = false;
    int64_t reference = 0;
    int keyframe = 2;  // 1, 0, or 2 when it cannot be told
    std::vector<MkvFrame> frames;
    std::vector<MkvBlockAddition> additions;
};

struct MkvAudioParams {
    double rate = 8000.0;
    uint64_t channels = 1;
    uint64_t bitDepth = 16;
    uint64_t codecDelay = 0;
    uint64_t seekPreRoll = 0;
};

struct MkvCueEntry {
    int64_t clusterOffset = 0;
    int64_t endOffset = -1;  // the next entry's cluster offset - 1, -1 for the last
    uint64_t time = 0;       // ns
};

enum : int { kMkvTrackVideo = 0, kMkvTrackAudio = 1, kMkvOther = 0x7FFFFFFF };
enum : int { kMkvCodecVorbis = 1, kMkvCodecOpus = 3, kMkvCodecAac = 5 };

// The largest block whose frames the reader reads.
constexpr uint64_t kMkvMaxReadBlock = 16u << 20;

struct EbmlDesc;
struct EbmlParseLevel;

class MatroskaDemuxer {
public:
    // Parses the header up to the first cluster (stopping at maxOffset when >= 0). Null when
    // the data is not a Matroska/WebM file the demuxer can read.
    static std::unique_ptr<MatroskaDemuxer> open(EbmlIo& io, int64_t maxOffset = -1);
    // Whether a file's first bytes are an EBML header with DocType "webm" or "matroska".
    static bool detect(const uint8_t* data, size_t size);

    int trackCount() const { return static_cast<int>(tracks_.size()); }
    // 1 audio, 0 video, 0x7FFFFFFF other, -1 no such track or no TrackType.
    int trackType(int track) const;
    // 1 Vorbis, 3 Opus, 5 AAC, 0x7FFFFFFF other, -1 no such track or no CodecID.
    int codec(int track) const;
    const std::string* codecId(int track) const;
    std::optional<uint64_t> trackNumber(int track) const;
    // The codec's header packets kept in CodecPrivate: Vorbis has up to three, Opus one.
    // Empty with ok false when the private data is malformed or missing.
    std::vector<std::pair<const uint8_t*, size_t>> codecPrivate(int track, bool& ok) const;
    std::optional<MkvAudioParams> audioParams(int track) const;
    std::optional<uint64_t> duration() const;
    uint64_t timestampScale() const;

    // Reads the next block. With onlyTrack >= 0, blocks of other tracks are passed over without
    // reading their frames. 1 a packet, 0 end, -1 error, -2 data not available yet.
    int readPacket(MkvPacket& packet, int onlyTrack = -1);
    // Goes back to where the last readPacket began.
    bool restoreReadState();

    // Where reading is, to come back to later.
    class Mark {
        friend class MatroskaDemuxer;
        int64_t offset_ = 0;
        uint64_t clusterTime_ = 0;
        bool haveClusterTime_ = false;
        int64_t latestCluster_ = -1;
        uint32_t peekId_ = 0;
        uint64_t peekSize_ = 0;
        bool peekUnknown_ = false, peekValid_ = false;
        int64_t peekHeader_ = 0;
    };
    Mark mark() const;
    bool rewind(const Mark& m);

    bool seekTo(int64_t offset);
    int64_t readOffset() const { return pos_; }
    int64_t firstClusterOffset() const { return firstCluster_; }
    int64_t latestClusterOffset() const { return latestCluster_; }
    int64_t segmentDataOffset() const;

    bool hasCues() const;
    // Cue entry k: the cues are loaded on the first call, reading no further than maxOffset
    // (when >= 0). False when there is no such entry, the cues cannot be read or are malformed.
    bool cueEntry(size_t k, MkvCueEntry& entry, int64_t maxOffset = -1, bool wantTime = true);

    // "Name=value" strings of a track's tags (track >= 0) or of the file's (-1), each
    // NUL-ended, with an empty string last; empty when there are none. Tags stored after the
    // first cluster are looked for only with mayLoad (the whole file is there to seek in).
    std::string tagsText(int track, bool mayLoad);

    const EbmlRecord& header() const { return *root_.master(kIdEbml); }

private:
    struct Peek {
        uint32_t id = 0;
        uint64_t size = 0;
        bool unknownSize = false;
        int64_t headerOffset = 0;
        bool valid = false;
    };
    struct ReadState {
        int64_t offset = 0;
        Peek peek;
        uint64_t clusterTime = 0;
        bool haveClusterTime = false;
        int64_t latestCluster = -1;
    };
    enum class ParseEnd { Suspended, LeftLevel, MaxOffset, EndOfData };

    explicit MatroskaDemuxer(EbmlIo& io) : io_(io) {}

    int readRaw(void* buffer, size_t length);
    int skipBytes(uint64_t n);
    int readVint(uint64_t& value, int& length, bool keepMarker);
    int peek();
    void consumePeek();
    int parse(std::vector<EbmlParseLevel>& levels, size_t stopDepth, int64_t maxOffset, ParseEnd& end);
    int readLeaf(const EbmlDesc& d, EbmlRecord& rec);
    int readBlock(MkvPacket& packet, uint64_t size, bool simple, int onlyTrack, bool& skipped);
    int readBlockGroup(MkvPacket& packet, uint64_t size, int onlyTrack, bool& got);
    int readUnsignedBody(uint64_t size, uint64_t& value);
    int readSignedBody(uint64_t size, int64_t& value);
    const EbmlRecord* track(int i) const;
    int trackIndexOfNumber(uint64_t number) const;
    const EbmlRecord* seekEntryFor(uint32_t id) const;
    bool loadLevel(uint32_t id, int64_t maxOffset);
    bool saveState(ReadState& s) const;
    bool restoreState(const ReadState& s);

    EbmlIo& io_;
    int64_t pos_ = 0;
    Peek peek_;
    EbmlRecord root_;
    EbmlRecord* segment_ = nullptr;
    std::vector<const EbmlRecord*> tracks_;
    int64_t firstCluster_ = -1, latestCluster_ = -1;
    uint64_t clusterTime_ = 0;
    bool haveClusterTime_ = false;
    ReadState saved_;
    bool cuesTried_ = false, tagsTried_ = false;
};

}  // namespace tonal::webm
