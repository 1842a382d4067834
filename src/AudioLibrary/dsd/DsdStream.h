#pragma once
// One DSD channel: DSF, DSDIFF or a raw source of interleaved DSD bytes, turned into PCM
// (float or 16-bit), passed through raw, or packed as DSD over PCM. While a download runs, a
// read that finds too few bytes stalls the channel; it never waits for the network.
//
// Threads: the opener runs on the thread that creates the stream; the stream procedure on the
// thread that decodes the channel; the channel functions on callers' threads. A mutex makes
// every use of the buffer, the tables and the file object atomic.

#include "AudioLibrary/addon/AddonFile.h"
#include "AudioLibrary/dsd/DsdContainer.h"
#include "AudioLibrary/dsd/DsdFilter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tonal::dsd {

// The add-on's options: the least PCM output rate and the conversion gain (dB, signed).
inline std::atomic<uint32_t> g_dsdLeastRate{44100};
inline std::atomic<int32_t> g_dsdGainDb{6};

class DsdStream {
public:
    // A DSF or DSDIFF file; targetRate is the least PCM output rate (0: the option's).
    static TONAL_Handle openFile(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags, uint32_t targetRate);
    // The whole file object as interleaved DSD bytes, most significant bit first.
    static TONAL_Handle openRaw(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t rate, uint32_t chans,
                                uint32_t flags, uint32_t targetRate);
    ~DsdStream();
    DsdStream(const DsdStream&) = delete;
    DsdStream& operator=(const DsdStream&) = delete;

private:
    enum class Mode { Pcm, Raw, Dop };
    enum class Fill { Ready, Stall, End };

    DsdStream(const TONAL_AddonFunctions& svc, TONAL_File file);
    static TONAL_Handle setUp(std::unique_ptr<DsdStream> s, uint32_t flags, uint32_t targetRate);
    void computeLength();
    Fill fill(uint32_t perChannel);
    Fill readGroup();
    bool downloading() const;
    uint32_t read(uint8_t* out, uint32_t length);
    uint64_t seekOffset(uint64_t pos) const;  // bytes of all channels from the data's start
    uint64_t reachedPosition(uint64_t offset) const;

    static const TONAL_ChannelFunctions kFunctions;
    static uint32_t streamProc(TONAL_Handle, void* buffer, uint32_t length, void* self);
    static void freeInst(void* self);
    static uint64_t getLength(void* self, uint32_t mode);
    static const char* getTags(void* self, uint32_t type);
    static uint64_t getFilePosition(void* self, uint32_t mode);
    static void getInfo(void* self, TONAL_ChannelInfo* info);
    static TONAL_Bool canSetPosition(void* self, uint64_t pos, uint32_t mode);
    static uint64_t setPosition(void* self, uint64_t pos, uint32_t mode);
    static uint32_t setFlags(void* self, uint32_t flags);
    static TONAL_Bool attribute(void* self, uint32_t attrib, float* value, TONAL_Bool set);

    const TONAL_AddonFunctions& svc_;
    addon::AddonFile file_;
    std::mutex mutex_;
    DsdContainer c_;
    Mode mode_ = Mode::Pcm;
    uint32_t factor_ = 1;        // DSD bytes per channel consumed per output frame
    uint32_t sampleBytes_ = 2;   // output bytes per sample
    bool dopAA_ = false;
    uint32_t marker_ = 0x00050000;
    float gainDb_ = 6;
    std::unique_ptr<DsdTables> tables_;
    std::vector<uint8_t> buf_;   // interleaved DSD bytes
    size_t have_ = 0, used_ = 0; // bytes in buf_, and consumed from its front
    std::vector<uint8_t> group_; // DSF: one block of each channel, as read
    uint32_t staged_ = 0;        // bytes of group_ read so far
    uint64_t dataEnd_ = ~0ull;   // file position where the data ends
    uint64_t length_ = 0;        // output bytes, 0 = unknown
    uint64_t outPos_ = 0;        // output bytes delivered since the start or the last seek
};

}  // namespace tonal::dsd
