#pragma once
// One WavPack channel: libwavpack over the core's file object (and the correction file of a
// hybrid local file), integer and float samples out as float, 16-bit or 8-bit; DSD content goes
// through the DSD add-on's converter, fed the raw DSD bytes by an inner user file. While a
// download runs, the reader gives libwavpack nothing that has not arrived, and the channel
// stalls instead of ending.
//
// Threads: the opener runs on the thread that creates the stream; the stream procedure on the
// thread that decodes the channel; the channel functions on callers' threads. A mutex makes
// every use of the decoder and the file objects atomic.

#include "AudioLibrary/addon/AddonFile.h"

#include <wavpack/wavpack.h>

#include <memory>
#include <mutex>
#include <vector>

namespace tonal::wv {

class WvStream {
public:
    static TONAL_Handle open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags);
    ~WvStream();
    WvStream(const WvStream&) = delete;
    WvStream& operator=(const WvStream&) = delete;

private:
    // What libwavpack reads through: the main file or the correction file.
    struct ReaderId {
        WvStream* stream;
        TONAL_File file;
    };

    WvStream(const TONAL_AddonFunctions& svc, TONAL_File file);
    bool downloading() const;
    bool blocksArrived(uint32_t frames);
    bool openDsdRoute(uint32_t flags, TONAL_Handle& inner);
    uint32_t readPcm(uint8_t* out, uint32_t length);
    uint32_t readDsd(uint8_t* out, uint32_t length);

    static int32_t readerRead(void* id, void* data, int32_t count);
    static int64_t readerGetPos(void* id);
    static int readerSetPosAbs(void* id, int64_t pos);
    static int readerSetPosRel(void* id, int64_t delta, int mode);
    static int readerPushBack(void* id, int c);
    static int64_t readerLength(void* id);
    static int readerCanSeek(void* id);

    static uint64_t dsdFileLength(void* self);
    static uint32_t dsdFileRead(void* buffer, uint32_t length, void* self);
    static TONAL_Bool dsdFileSeek(uint64_t offset, void* self);
    static void dsdFileClose(void* self);

    static const TONAL_ChannelFunctions kFunctions;
    static uint32_t streamProc(TONAL_Handle, void* buffer, uint32_t length, void* self);
    static void freeInst(void* self);
    static uint64_t getLength(void* self, uint32_t mode);
    static void getInfo(void* self, TONAL_ChannelInfo* info);
    static TONAL_Bool canSetPosition(void* self, uint64_t pos, uint32_t mode);
    static uint64_t setPosition(void* self, uint64_t pos, uint32_t mode);
    static uint32_t setFlags(void* self, uint32_t flags);
    static TONAL_Bool attribute(void* self, uint32_t attrib, float* value, TONAL_Bool set);

    struct ContextCloser {
        void operator()(WavpackContext* c) const { WavpackCloseFile(c); }
    };

    const TONAL_AddonFunctions& svc_;
    addon::AddonFile file_;
    std::recursive_mutex mutex_;
    WavpackStreamReader64 reader_{};
    ReaderId mainId_, wvcId_{};
    TONAL_File wvc_ = nullptr;  // the correction file, owned
    bool contextOpen_ = false;
    std::unique_ptr<WavpackContext, ContextCloser> wpc_;
    uint32_t chans_ = 0, sourceBytes_ = 2, bits_ = 16;
    bool floatSource_ = false;
    uint32_t outBytes_ = 2;      // per output sample: 4 float, 1 for 8-bit, else 2
    uint32_t frameBytes_ = 4;    // per output frame
    std::vector<int32_t> unpacked_;
    uint64_t length_ = 0;        // bytes, 0 = unknown
    // the DSD route
    TONAL_Handle inner_ = 0;
    double ratio_ = 1;           // WavPack samples (DSD bytes) per output frame
    std::vector<int32_t> dsdUnpacked_;
};

}  // namespace tonal::wv
