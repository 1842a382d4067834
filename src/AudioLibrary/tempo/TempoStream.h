#pragma once
// A tempo stream: a channel of the effects add-on that reads a decoding source channel as floats,
// runs it through one SoundTouch processor and hands on the result, so the source plays faster
// or slower with its pitch and rate adjustable apart from the tempo.
//
// Threads: process() and the channel operations run with the tempo channel's lock held (the
// core takes it around decoding, seeks and attribute changes), so the processor is only ever
// used by one thread at a time. Syncs and pending events are also touched by the source's
// sync mapping, which runs inside process(); the add-on lock guards those lists, and pending
// events are fired with it released.

#include "AudioLibrary/fx/FxAddon.h"
#include "AudioLibrary/tempo/SoundTouchProcessor.h"

#include <array>
#include <memory>
#include <cstdint>
#include <vector>

namespace tonalfx {

class TempoStream {
public:
    TempoStream(TONAL_Handle source, const TONAL_ChannelInfo& sourceInfo, uint32_t flags);
    ~TempoStream();

    TONAL_Handle handle = 0;
    const TONAL_Handle source;

    // The stream procedure.
    uint32_t process(void* buffer, uint32_t length);

    // channel operations
    uint64_t position(uint64_t count, uint32_t mode);
    bool canSetPosition(uint64_t pos, uint32_t mode);
    uint64_t setPosition(uint64_t pos, uint32_t mode);
    bool attribute(uint32_t attrib, float* value, bool set);
    uint32_t setFlags(uint32_t flags);
    void fillInfo(TONAL_ChannelInfo* info) const;
    TONAL_Handle setSync(uint32_t type, uint64_t param, TONAL_SyncProc proc, void* user);
    void removeSync(TONAL_Handle sync);
    // Removes the syncs this stream set on its source; frees the source when it owns it.
    void release();

    void writeRecord(uint64_t producedThisCall);

    struct SyncLink {
        TempoStream* owner;
        TONAL_Handle addonSync;
        TONAL_Handle sourceSync;
        bool throughStream;  // fired by process() when the output reaches it
    };
    // Called by the source's sync with the event's decode count on the source.
    void sourceEvent(const SyncLink& link, uint32_t data, uint64_t sourcePos);

private:
    struct Record {
        uint64_t count;      // the tempo stream's decode count
        uint64_t sourcePos;  // the source's decode count that it corresponds to
    };
    struct Pending {
        TONAL_Handle sync;
        uint64_t position;
    };

    // Each returns the error code of the change (0 when done or when it changes nothing).
    int32_t setTempo(float value);
    int32_t setPitch(float value);
    int32_t setRate(float value);
    uint64_t outputCount(uint64_t producedThisCall) const;
    // Fires the pending events the output has reached; returns the bytes left before the next.
    uint64_t fireDue(uint64_t producedThisCall);
    // Takes up to `bytes` of ready output into dst in the stream's format; returns the bytes.
    uint32_t take(uint8_t* dst, uint32_t bytes);
    // Reads one block of the source into the processor: 1 data, 0 stalled, -1 ended.
    int feed();

    SoundTouchProcessor st_;
    const TONAL_ChannelInfo sourceInfo_;
    const uint32_t createFlags_;
    const uint32_t width_;       // bytes per output sample: 1, 2 or 4
    const uint32_t frameBytes_;
    float tempo_ = 0, pitch_ = 0, rate_;
    bool stretchFirst_ = false;
    uint32_t keptFlags_;
    bool loop_;
    bool flushed_ = false;
    uint64_t lastEventPos_ = 0;

    std::array<Record, 256> records_{};
    uint8_t newest_ = 0;
    uint32_t recordCount_ = 0;

    std::vector<std::unique_ptr<SyncLink>> syncs_;  // each link is the user of its source sync
    std::vector<Pending> pending_;
    std::vector<float> inBlock_, outBlock_;
};

}  // namespace tonalfx
