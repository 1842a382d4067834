#pragma once
// One Musepack channel: libmpcdec's demuxer over the core's file object, float frames out as
// float or 16-bit samples. While a download runs, a frame is decoded only once 4352 bytes
// (the most a frame can take) are downloaded ahead of the reading position, so the decoder
// never waits for the network: the channel stalls instead.
//
// Threads: the opener runs on the thread that creates the stream; the stream procedure on the
// thread that decodes the channel; the channel functions on callers' threads. A mutex makes
// every use of the demuxer and the file object atomic.

#include "AudioLibrary/addon/AddonFile.h"

#include <mpc/mpcdec.h>

#include <memory>
#include <mutex>
#include <vector>

namespace tonal::mpc {

// The network buffering rate in bytes/s: the stream's average rate (20000 when it gives
// none), but at least enough that a buffer of bufferMs holds 4352 bytes.
uint32_t mpcBufferingRate(double averageBitRate, uint32_t bufferMs);

class MpcStream {
public:
    static TONAL_Handle open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags);
    ~MpcStream();
    MpcStream(const MpcStream&) = delete;
    MpcStream& operator=(const MpcStream&) = delete;

private:
    MpcStream(const TONAL_AddonFunctions& svc, TONAL_File file);
    uint32_t read(uint8_t* out, uint32_t length);
    // Whether a download in progress has brought the file up to position + ahead (always true
    // for local files and finished downloads).
    bool downloaded(uint64_t position, uint64_t ahead) const;

    static mpc_int32_t readerRead(mpc_reader* r, void* ptr, mpc_int32_t size);
    static mpc_bool_t readerSeek(mpc_reader* r, mpc_int32_t offset);
    static mpc_int32_t readerTell(mpc_reader* r);
    static mpc_int32_t readerSize(mpc_reader* r);
    static mpc_bool_t readerCanSeek(mpc_reader* r);

    static const TONAL_ChannelFunctions kFunctions;
    static uint32_t streamProc(TONAL_Handle, void* buffer, uint32_t length, void* self);
    static void freeInst(void* self);
    static uint64_t getLength(void* self, uint32_t mode);
    static void getInfo(void* self, TONAL_ChannelInfo* info);
    static TONAL_Bool canSetPosition(void* self, uint64_t pos, uint32_t mode);
    static uint64_t setPosition(void* self, uint64_t pos, uint32_t mode);

    struct DemuxDeleter {
        void operator()(mpc_demux* d) const { mpc_demux_exit(d); }
    };

    const TONAL_AddonFunctions& svc_;
    addon::AddonFile file_;
    std::mutex mutex_;
    mpc_reader reader_{};
    std::unique_ptr<mpc_demux, DemuxDeleter> demux_;
    mpc_streaminfo info_{};
    bool float_ = false;
    uint32_t chans_ = 0, sampleBytes_ = 2;
    std::vector<MPC_SAMPLE_FORMAT> frame_;
    size_t fill_ = 0, readAt_ = 0;  // samples of frame_
    bool aheadOfDownload_ = false;  // the demuxer sought past the downloaded part, to here
    uint64_t aheadPosition_ = 0;
    uint64_t length_ = 0;           // bytes
};

}  // namespace tonal::mpc
