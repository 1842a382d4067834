#pragma once
// One WebM/Matroska channel. The packets of the chosen audio track come from the Matroska
// demuxer and are re-wrapped into a stream the core decodes: Vorbis and Opus into Ogg pages,
// AAC frames behind ADTS headers, any other codec's frames as they are. An inner decoding
// channel in push mode decodes them; the outer channel (the caller's) pulls its samples.
//
// Threads: the opener runs on the thread that creates the stream; the stream procedure on the
// thread that decodes the outer channel; the channel functions on callers' threads. A recursive
// mutex makes every use of the file, the demuxer and the page queue atomic; a seek also holds
// the outer channel's lock from its check to its end.

#include "AudioLibrary/addon/AddonFile.h"
#include "AudioLibrary/webm/MatroskaDemuxer.h"

#include <ogg/ogg.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tonal::webm {

// The demuxer's I/O over a core file object. A network file read through a ring buffer cannot
// seek back, so for it reads go through a look-back buffer that holds everything since the
// start of the packet being read.
class WebmFileIo final : public EbmlIo {
public:
    explicit WebmFileIo(addon::AddonFile& file) : file_(file) {}
    int read(void* buffer, size_t length) override;
    int seek(int64_t offset, int whence) override;
    int64_t tell() override;
    void useLookBack();
    bool lookingBack() const { return lookBack_; }
    // Forgets what was read before the reader's current position (a packet was read whole).
    void dropConsumed();

private:
    size_t readFile(uint8_t* out, size_t length);

    addon::AddonFile& file_;
    bool lookBack_ = false;
    std::vector<uint8_t> buffer_;
    int64_t base_ = 0;  // file offset of buffer_[0]
    size_t fill_ = 0, at_ = 0;
};

// The ADTS header of AAC frames: the template of a track's rate and channels (bytes 0-3 and
// 6), and the seven bytes before a frame of `length` bytes. False when the frame is too long
// for the header's 13-bit length.
void webmAdtsTemplate(double rate, uint64_t channels, uint8_t out[7]);
bool webmAdtsHeader(const uint8_t tmpl[7], size_t length, uint8_t out[7]);

class WebmStream {
public:
    static TONAL_Handle open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags);
    ~WebmStream();
    WebmStream(const WebmStream&) = delete;
    WebmStream& operator=(const WebmStream&) = delete;

private:
    enum class Produced { Page, Later, End };
    struct IndexEntry {
        uint64_t time;  // ns
        int64_t cluster;
    };

    WebmStream(const TONAL_AddonFunctions& svc, TONAL_File file);

    // Queues the track's headers (and `lead` packets) and creates the inner channel over them.
    bool createInner(const std::vector<MkvPacket>& lead, int32_t& error);
    void freeInner();
    void queueHeaders();
    void queuePacket(const MkvPacket& p);
    Produced producePage();
    bool flushOggPage();
    void findLengthFromClusters();
    uint32_t pull(uint8_t* out, uint32_t length);
    // 1 pushed, 0 refused, -2 later, -1 ended
    int pushSome();
    bool prepareSeek(double seconds, int64_t limit);
    uint64_t bytesForNs(uint64_t ns) const;
    uint64_t fileSize() const;

    static const TONAL_ChannelFunctions kFunctions;
    static uint32_t streamProc(TONAL_Handle, void* buffer, uint32_t length, void* self);
    static void freeInst(void* self);
    static uint64_t getLength(void* self, uint32_t mode);
    static const char* getTags(void* self, uint32_t type);
    static uint64_t getFilePosition(void* self, uint32_t mode);
    static void getInfo(void* self, TONAL_ChannelInfo* info);
    static TONAL_Bool canSetPosition(void* self, uint64_t pos, uint32_t mode);
    static uint64_t setPosition(void* self, uint64_t pos, uint32_t mode);
    static TONAL_Bool attribute(void* self, uint32_t attrib, float* value, TONAL_Bool set);
    static uint32_t innerRead(void* buffer, uint32_t length, void* self);
    static void innerClose(void*) {}
    static uint64_t innerLength(void*) { return 0; }

    const TONAL_AddonFunctions& svc_;
    addon::AddonFile file_;
    WebmFileIo io_;
    std::recursive_mutex mutex_;
    std::unique_ptr<MatroskaDemuxer> demux_;
    uint32_t flags_ = 0;
    int track_ = -1;
    int codec_ = 0;
    bool ogg_ = false;
    uint8_t adts_[7] = {};

    TONAL_Handle outer_ = 0, inner_ = 0;
    TONAL_ChannelInfo innerInfo_{};
    bool endPushed_ = false;

    ogg_stream_state os_{};
    bool osInit_ = false;
    int64_t packetNo_ = 0;
    // the bytes produced and not yet handed to the inner channel
    std::vector<uint8_t> queue_;
    std::atomic<size_t> queueRead_{0};

    uint64_t length_ = 0;  // bytes, 0 not known
    bool lengthFinal_ = false;
    bool ownIndex_ = false;
    std::vector<IndexEntry> index_;
    int64_t lastPacketCluster_ = -1;

    // a seek between its check and its completion
    bool seekPrepared_ = false;
    double seekSeconds_ = 0;

    std::mutex tagMutex_;
    bool tagsBuilt_ = false;
    std::string fileTags_, trackTags_;
};

}  // namespace tonal::webm
