#pragma once
// The channel record and its playback buffer. A channel belongs to the channel table from
// creation until it is freed; see ChannelTable.h for how callers hold it.
//
// Locks: mainLock serialises decoding, refills, seeks and state changes; posLock guards the
// decode counter, the buffer's write position, the position marks and the render history
// (the render takes it only to record history); syncLock guards the sync list. Order:
// device render mutex, then mainLock, then posLock or syncLock.

#include "AudioLibrary/core/FileObject.h"
#include "AudioLibrary/core/Runtime.h"
#include "AudioLibrary/tonal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct TONAL_ChannelFunctions;

namespace tonal {

struct Device;
class ResampleTable;

// Channel state bits.
enum : uint32_t {
    kStarted = 0x1,
    kRefilling = 0x2,
    kStalled = 0x4,
    kPaused = 0x8,
    kPositioning = 0x20,
    kPausedDevice = 0x40,
    kPositionJustSet = 0x80,
};

// Buffer flags (mixing side).
enum : uint32_t {
    kBufPlaying = 0x1,
    kBufSilentMix = 0x2,
    kBufRamp = 0x4,
    kBufJump = 0x8,
    kBufNoRamp = 0x10,
    kBufStarving = 0x400,
    kBufRewound = 0x1000,  // the ring was reset: the render drops its fraction and accumulator
    kBufTailSilent = 0x800,  // silence follows the last data: the interpolator may read past it
};

struct RenderHistory {
    double stamp = 0;
    uint32_t frames = 0;
    uint32_t bytes = 0;
    double rate = 0;  // output rate of that pass (a route change may alter it afterwards)
};

struct PositionMark {
    uint64_t count = 0;
    uint64_t position = 0;
};

// The playback ring of a playing channel. Laid out with a margin of 31 frames before and 32
// after, mirroring the other end so an interpolator may read across the seam.
struct Buffer {
    std::vector<uint8_t> storage;
    uint8_t* ring = nullptr;
    uint32_t size = 0;        // bytes
    uint32_t frameBytes = 0;  // channels x bytes per sample
    uint32_t chans = 0;
    uint32_t bps = 0;
    std::atomic<uint32_t> readPos{0};
    std::atomic<uint32_t> writePos{0};  // copied from the channel after each write
    std::atomic<uint32_t> flags{0};
    std::atomic<uint32_t> lastFullPass{0};
    std::atomic<bool> mixedLastPass{false};
    // resampler state: touched only by the render pass (and by set-up under the render mutex)
    uint32_t fraction = 0;
    double accumulator = 0;
    std::atomic<int> quality{0};
    // swapped whole by API threads, read once per pass by the render
    std::atomic<std::shared_ptr<ResampleTable>> table;
    // gains: targets written by API threads, applied by the render
    std::atomic<float> targetVolume{1.0f};
    std::atomic<float> targetPan{0.0f};
    uint32_t firstOut = 0;
    bool monoBoth = true;
    float gain[8] = {};
    float step[8] = {};
    float target[8] = {};
    uint32_t rampLeft = 0;

    uint8_t* frameAt(uint32_t bytePos) { return ring + bytePos; }
};

struct SyncEntry {
    uint32_t handle = 0;
    std::atomic<uint32_t> type{0};  // low 24 bits of the caller's type; 0xFFFFFFFF once removed
    uint32_t flags = 0;             // top 8 bits
    uint64_t param = 0;
    TONAL_SyncProc proc = nullptr;
    void* user = nullptr;
};

struct DspNode {
    std::atomic<uint32_t> handle{0};  // 0 once removed
    TONAL_DspProc proc = nullptr;
    void* user = nullptr;
    int32_t priority = 0;
    const TONAL_EffectFunctions* fx = nullptr;
    bool freed = false;
};

struct PushQueue {
    std::mutex m;
    std::deque<uint8_t> data;
    bool ended = false;
};

// Source of a channel's data other than a stream procedure: the built-in decoders over a file
// object. Called under the channel's main lock.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Stream-procedure result: bytes | 0x80000000 at the end.
    virtual uint32_t read(void* buffer, uint32_t length) = 0;
    // Seeks to a byte position of the decoded data; returns the position reached or -1.
    virtual int64_t seek(uint64_t pos) = 0;
    virtual uint64_t length() const = 0;  // 0 = unknown
    virtual void setLength(uint64_t bytes) = 0;
    virtual uint32_t ctype() const = 0;
    virtual const char* tags(uint32_t type) { return nullptr; }
    // Bytes the decoder holds beyond what it has returned (for file position mode 0).
    virtual int64_t fileHeldBytes() const { return 0; }
    // The byte rate of the coded data, for sizing a download's buffer; 0 when not known.
    virtual uint32_t byteRate() const { return 0; }
    // A whole-file download ended: its audio data (from the start offset) as it stands.
    virtual void downloadFinished(const uint8_t* /*data*/, uint64_t /*size*/) {}
    // Whether a read that meets the written edge of a growing file is safe anywhere: true of
    // plain samples, which have no frames to be cut; the others read only well inside it.
    virtual bool readsToAnyEdge() const { return false; }
};

struct Channel {
    uint32_t handle = 0;
    std::atomic<Device*> device{nullptr};
    std::unique_ptr<Buffer> buffer;

    uint32_t freq = 0, chans = 0, bps = 0;
    TONAL_StreamProc proc = nullptr;
    void* user = nullptr;
    bool isDeviceStream = false;
    std::unique_ptr<PushQueue> push;
    std::unique_ptr<Decoder> decoder;
    std::unique_ptr<FileObject> file;
    const TONAL_ChannelFunctions* funcs = nullptr;  // add-on record, with user as its instance
    // Of a channel over a growing file (under mainLock): the coded bytes per second of sound,
    // 0 until known, and the most the source read of the file in one call.
    double fileBytesPerSecond = 0;
    uint64_t largestFileRead = 0;
    uint32_t origres = 0;
    uint32_t plugin = 0;

    std::atomic<uint32_t> flags{0};
    std::atomic<float> rate{0}, volume{1.0f}, pan{0};
    std::atomic<int> quality{1};
    std::atomic<float> bufferLength{0.5f};
    float bufferLengthMax = 0.5f;
    std::atomic<uint32_t> blockFrames{0};
    std::atomic<bool> noRamp{false};
    std::atomic<float> cpu{0};

    std::atomic<uint64_t> decoded{0};  // written under posLock
    std::atomic<uint64_t> endCount{0};
    std::atomic<int32_t> endState{0};
    std::atomic<bool> bufferInit{false};
    std::atomic<uint32_t> state{0};
    uint32_t writePos = 0;  // under posLock

    std::array<PositionMark, 256> marks{};
    uint8_t markIndex = 0;
    std::array<RenderHistory, 4> history{};
    uint32_t historyIndex = 0;
    uint32_t historyCount = 0;

    std::vector<SyncEntry*> syncs;  // newest first, under syncLock
    std::atomic<uint32_t> syncCleanup{0};  // bit 0: entries removed; +2 per firing in progress
    std::atomic<bool> hasSyncs{false};
    std::vector<DspNode*> dsps;  // by priority, highest first; changed under the table write lock
    std::atomic<bool> dspRemoved{false};
    std::atomic<bool> hasDsp{false};

    RecursiveLock mainLock;
    std::recursive_mutex posLock;
    std::recursive_mutex syncLock;
    // Holders of the record, plus kDoomed once it was freed from inside its own processing (the
    // last holder then destroys it). One word, so that a release decides with one atomic step and
    // reads nothing of a record a waiting free may destroy the moment the count reaches zero.
    static constexpr int kDoomed = 1 << 30;
    std::atomic<int> busy{0};
    std::atomic<bool> removed{false};

    uint32_t frameBytes() const { return chans * bps; }
    bool decoding() const { return buffer == nullptr; }
    bool hasState(uint32_t bits) const { return (state.load() & bits) != 0; }
    void setState(uint32_t bits) { state.fetch_or(bits); }
    void clearState(uint32_t bits) { state.fetch_and(~bits); }
    bool isStream() const { return true; }

    void pushMark(uint64_t count, uint64_t position);
};

}  // namespace tonal
