#pragma once
// One Opus channel: Ogg pages and packets through libogg, libopus's multistream decoder at
// 48 kHz, the pre-skip, end trimming, the output gain, the length (from the last pages, or
// pending until a download ends, or the table of logical streams of a chained file), seeking
// with a pre-roll of 24000 frames, and the logical-stream-change syncs.
//
// Threads: the opener runs on the thread that creates the stream; the stream procedure on the
// thread that decodes the channel; the channel functions on callers' threads. A recursive mutex
// makes every use of the file object and the Ogg state atomic, so a seek never meets a decode.

#include "AudioLibrary/addon/AddonFile.h"
#include "AudioLibrary/ogg/OggPageSource.h"
#include "AudioLibrary/opus/OpusHeaders.h"

#include <opus/opus_multistream.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tonal::opus {

using addon::AddonFile;

struct MsDecoderDeleter {
    void operator()(OpusMSDecoder* d) const { opus_multistream_decoder_destroy(d); }
};

// The add-on's file object as the page reader's byte source, 4096 bytes a read.
class AddonFileReader final : public ogg::ByteReader {
public:
    explicit AddonFileReader(AddonFile& f) : file_(f) {}
    uint32_t read(void* buffer, uint32_t length) override;
    bool seek(uint64_t position) override { return file_.seek(position); }
    uint64_t position() const override { return file_.position(); }
    uint32_t readSize() const override { return 4096; }
    bool waiting() const override;

private:
    AddonFile& file_;
};

class OpusStream {
public:
    static TONAL_Handle open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags);
    ~OpusStream();
    OpusStream(const OpusStream&) = delete;
    OpusStream& operator=(const OpusStream&) = delete;

private:
    struct Row {
        uint64_t start = 0, end = 0, startGranule = 0, frames = 0;
        uint32_t serial = 0;
    };

    OpusStream(const TONAL_AddonFunctions& svc, TONAL_File file);

    // The two headers of the logical stream whose first page comes next. With sameStreamAgain,
    // the same stream met again keeps its decoder, gain and tags (only its packets are passed).
    bool parseHeaders(bool withComments, bool sameStreamAgain = false);
    bool findStartGranule(bool& sawSamples, uint64_t& bytesRead, uint64_t& samplesCounted);
    void findLength(uint64_t bytesRead, uint64_t samplesCounted);
    void buildTable();
    void findPendingLength();
    bool seekFrame(uint64_t c, uint64_t& reached);
    bool switchTo(size_t row);
    uint32_t read(uint8_t* out, uint32_t length);
    uint32_t deliver(uint8_t* out, uint32_t frames);
    bool decodePacket(ogg_packet& op);
    void setTags(const OpusTags& t);
    void fireStreamChange();
    int packetSamples(const ogg_packet& op) const;
    bool chainedWithoutTable() const { return chainedEstimated_ && table_.empty(); }

    static const TONAL_ChannelFunctions kFunctions;
    static uint32_t streamProc(TONAL_Handle, void* buffer, uint32_t length, void* self);
    static void freeInst(void* self);
    static uint64_t getLength(void* self, uint32_t mode);
    static const char* getTags(void* self, uint32_t type);
    static void getInfo(void* self, TONAL_ChannelInfo* info);
    static TONAL_Bool canSetPosition(void* self, uint64_t pos, uint32_t mode);
    static uint64_t setPosition(void* self, uint64_t pos, uint32_t mode);
    static TONAL_Handle setSync(void* self, uint32_t type, uint64_t param, TONAL_SyncProc proc, void* user);
    static void removeSync(void* self, TONAL_Handle sync);
    static TONAL_Bool attribute(void* self, uint32_t attrib, float* value, TONAL_Bool set);

    const TONAL_AddonFunctions& svc_;
    AddonFile file_;
    AddonFileReader reader_;
    ogg::OggPageSource pages_;
    std::recursive_mutex mutex_;
    TONAL_Handle handle_ = 0;

    ogg_stream_state stream_{};
    bool streamInit_ = false;
    uint32_t serial_ = 0;
    std::unique_ptr<OpusMSDecoder, MsDecoderDeleter> decoder_;
    OpusHead head_;
    uint32_t chans_ = 0, frameBytes_ = 0;
    bool float_ = false;
    bool prescan_ = false;
    uint64_t streamStart_ = 0;  // file offset of the current logical stream's first page

    std::vector<float> pcm_;
    uint32_t pcmFrames_ = 0, pcmRead_ = 0;
    uint64_t skip_ = 0;         // interleaved samples still to drop
    uint64_t allowed_ = 0;      // frames still allowed before the end of the final page
    bool limited_ = false;
    int64_t lastGranule_ = -1;  // of the last page read
    bool changePending_ = false;

    uint64_t startGranule_ = 0;
    uint64_t length_ = 0;  // frames, 0 unknown
    bool lengthPending_ = false;
    bool chainedEstimated_ = false;
    float gain_ = 1.0f;

    std::vector<Row> table_;
    size_t current_ = 0;

    std::mutex tagMutex_;
    std::string comments_, vendor_;
    std::vector<TONAL_Handle> syncs_;
};

}  // namespace tonal::opus
