#pragma once
// One FLAC channel: libFLAC's stream decoder over the core's file object (FLAC in its own
// container or in Ogg, chained Ogg FLAC included), its decoded blocks converted to the
// channel's sample format, the metadata blocks kept as tags.
//
// Threads: the opener runs on the thread that creates the stream. The stream procedure runs
// on the thread that decodes the channel, under the channel's lock; the seek takes that lock
// too (canSetPosition takes it, setPosition releases it), so no refill decodes in between.
// Tags, length, information and the bit rate may be asked from any thread; what they read is
// atomic or kept under its own mutex. Syncs are registered under their own mutex.

#include "AudioLibrary/addon/AddonFile.h"
#include "AudioLibrary/flac/FlacTags.h"

#include <FLAC/stream_decoder.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tonal::flac {

using addon::AddonFile;

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const {
        FLAC__stream_decoder_finish(d);
        FLAC__stream_decoder_delete(d);
    }
};
using DecoderPtr = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

class FlacStream {
public:
    // The opener of the plug-in: a channel over the file, or 0 with the error set (41 when the
    // data is not FLAC). On success the channel owns the file object.
    static TONAL_Handle open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags);
    ~FlacStream() = default;

    FlacStream(const FlacStream&) = delete;
    FlacStream& operator=(const FlacStream&) = delete;

private:
    // The instance behind a callback's user pointer.
    static FlacStream* self(void* p) { return static_cast<FlacStream*>(p); }
    struct StreamInfo {
        uint32_t minBlock = 0, maxBlock = 0, minFrame = 0, maxFrame = 0;
        uint32_t rate = 0, chans = 0, bits = 0;
        uint64_t total = 0;  // samples per channel, 0 = not known
    };

    FlacStream(const TONAL_AddonFunctions& svc, TONAL_File file, bool ogg) : svc_(svc), file_(svc, file), ogg_(ogg) {}

    // A new decoder that reads the logical stream beginning at `at` (0 for the file's first);
    // with readMetadata its metadata is processed now, otherwise by the next decode.
    bool startDecoder(uint64_t at, bool readMetadata);
    uint32_t read(uint8_t* buffer, uint32_t length);
    bool nextFrameReadable();
    uint64_t peekAvailable(uint64_t want);
    // At the end of a logical stream of an Ogg file: a decoder for the one that follows, if any.
    bool startNextLogicalStream();
    // The channel ends: its length becomes final.
    uint32_t endOfStream(uint32_t done);
    bool seek(uint64_t pos);
    uint64_t decodedSample() const;
    uint64_t frameBudget() const;
    void fireStreamChangeSyncs();

    // libFLAC callbacks
    static FLAC__StreamDecoderReadStatus readCb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self);
    static FLAC__StreamDecoderSeekStatus seekCb(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self);
    static FLAC__StreamDecoderTellStatus tellCb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self);
    static FLAC__StreamDecoderLengthStatus lengthCb(const FLAC__StreamDecoder*, FLAC__uint64* length, void* self);
    static FLAC__bool eofCb(const FLAC__StreamDecoder*, void* self);
    static FLAC__StreamDecoderWriteStatus writeCb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const channels[], void* self);
    static void metadataCb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* md, void* self);
    static void errorCb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    // the channel's functions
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
    TONAL_Handle handle_ = 0;
    DecoderPtr decoder_;
    const bool ogg_;

    StreamInfo info_;     // the first STREAMINFO: the channel's format
    StreamInfo current_;  // that of the logical stream being decoded
    bool haveInfo_ = false;
    bool incompatible_ = false;  // a further logical stream the channel cannot play (rate, channels)

    uint32_t outFlags_ = 0;
    uint32_t frameBytes_ = 0;
    std::vector<uint8_t> out_;
    uint32_t fill_ = 0, read_ = 0;
    uint64_t nextSample_ = 0;  // the sample after the last decoded block

    std::atomic<uint64_t> length_{0};  // bytes of decoded data, 0 = not known
    bool lengthFinal_ = false;
    std::atomic<bool> chained_{false};
    bool asyncCheck_ = false;
    bool peekCheck_ = false;
    bool starved_ = false;  // a read found no data although the file goes on
    std::vector<uint8_t> peek_;
    uint64_t peekedTo_ = 0;  // the file holds data up to here (it only grows)

    uint64_t streamStart_ = 0;  // file offset where the current logical stream of an Ogg file begins
    uint32_t serial_ = 0;

    // the core's decode count at the start of the current read, and what went out since
    uint64_t countBase_ = ~0ull;
    uint64_t returnedSince_ = 0;
    uint32_t doneInCall_ = 0;

    // for the bit rate when the decoded length or the file's size is not known
    std::atomic<uint64_t> bytesRead_{0}, samplesDecoded_{0};

    FlacTags tags_;
    std::mutex syncMutex_;
    std::vector<TONAL_Handle> syncs_;
};

}  // namespace tonal::flac
