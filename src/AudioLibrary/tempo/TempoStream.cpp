// The tempo stream's processing, positions, seeking, attributes and flags.
#include "AudioLibrary/tempo/TempoStream.h"

#include "AudioLibrary/fx/tonal_fx.h"

// The setting numbers only: the processor is reached through SoundTouchProcessor.
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tonalfx {

namespace {

// In floats this is 4096 samples, the size of both work buffers, or 2048 stereo frames.
constexpr uint32_t kBlockBytes = 16384;  // source reads and conversions go in blocks of this size
constexpr uint32_t kAlgoBits = 0xE00;

// Float wins when both format bits are set; with neither, samples are 16-bit.
uint32_t sampleWidth(uint32_t flags) {
    if (flags & TONAL_SAMPLE_FLOAT) return 4;
    return (flags & TONAL_SAMPLE_8BITS) ? 1 : 2;
}

// Holds a channel's own lock for the scope, as the core does around decoding.
class ChannelLockGuard {
public:
    // Remembers whether the lock was obtained, so that the destructor gives back only a lock it
    // holds.
    explicit ChannelLockGuard(TONAL_Handle h) : h_(h), held_(TONAL_ChannelLock(h, 1) != 0) {}
    ~ChannelLockGuard() {
        if (held_) TONAL_ChannelLock(h_, 0);
    }
    ChannelLockGuard(const ChannelLockGuard&) = delete;
    ChannelLockGuard& operator=(const ChannelLockGuard&) = delete;

private:
    TONAL_Handle h_;
    bool held_;
};

}  // namespace

// Output keeps the source's sample format, so one frame size serves both sides: 16-bit stereo
// gives 2 * 2 = 4 bytes. The rate starts at the source's own, which setRate counts as a ratio of
// 1.
TempoStream::TempoStream(TONAL_Handle src, const TONAL_ChannelInfo& sourceInfo, uint32_t flags)
    : source(src),
      sourceInfo_(sourceInfo),
      createFlags_(flags),
      width_(sampleWidth(sourceInfo.flags)),
      frameBytes_(sampleWidth(sourceInfo.flags) * sourceInfo.chans),
      rate_(static_cast<float>(sourceInfo.freq)),
      keptFlags_(flags & (kAlgoBits | TONAL_FX_FREESOURCE)),
      loop_((flags & TONAL_SAMPLE_LOOP) != 0),
      inBlock_(kBlockBytes / 4),
      outBlock_(kBlockBytes / 4) {
    // Throws for a format the processor cannot take; the creator turns that into an error.
    st_.setSampleRate(sourceInfo.freq);
    st_.setChannels(sourceInfo.chans);
    // Neutral factors, matching the initial tempo_ and pitch_ of 0 and rate_ at the source's
    // frequency.
    st_.setTempo(1.0);
    st_.setPitch(1.0);
    st_.setRate(1.0);
}

TempoStream::~TempoStream() = default;

// The core's count is joined with the bytes made so far in the running call, which process()
// passes in; outside it the argument is 0.
uint64_t TempoStream::outputCount(uint64_t producedThisCall) const {
    return services()->getCount(handle, 0) + producedThisCall;
}

// Notes which source position the end of the ready output corresponds to. With an output count of
// 40000, 100 ready frames of 4 bytes, 65536 source bytes consumed and 500 frames unprocessed, the
// record maps 40400 to 65536 - 2000 = 63536.
void TempoStream::writeRecord(uint64_t producedThisCall) {
    const TONAL_AddonFunctions* svc = services();
    Record r;
    r.count = outputCount(producedThisCall) + static_cast<uint64_t>(st_.numSamples()) * frameBytes_;
    const uint64_t consumed = svc->getCount(source, 0);
    const uint64_t waiting = flushed_ ? 0 : static_cast<uint64_t>(st_.numUnprocessedSamples()) * frameBytes_;
    // The counts are unsigned, so a larger waiting amount must give 0 and not wrap.
    r.sourcePos = consumed > waiting ? consumed - waiting : 0;
    std::lock_guard lk(addonLock());
    // The 8-bit index wraps from 255 to 0, exactly the 256 entries of the ring, so the oldest
    // record is overwritten. Changing the array size would break this.
    records_[++newest_] = r;
    recordCount_ = std::min<uint32_t>(recordCount_ + 1, static_cast<uint32_t>(records_.size()));
}

// Turns an output count into a source position by walking back from the newest record to the first
// one not beyond the count, then interpolating towards its newer neighbour. With records 1000 to
// 2000 and 3000 to 6000, a count of 2000 gives 2000 + 4000 * 1000 / 2000 = 4000.
uint64_t TempoStream::position(uint64_t count, uint32_t mode) {
    uint64_t sourceCount;
    {
        std::lock_guard lk(addonLock());
        uint8_t i = newest_;
        uint32_t k = 0;
        while (k < recordCount_ && records_[i].count > count) --i, ++k;
        // No record is old enough, or none exists yet, so the position can't be told.
        if (k == recordCount_) return fail(TONAL_ERROR_UNKNOWN, ~0ull);
        const Record& r = records_[i];
        double pos = static_cast<double>(r.sourcePos);
        // With k at 0 the count is at or past the newest record, and that record's position is
        // used without extrapolating.
        if (k > 0) {
            const Record& next = records_[static_cast<uint8_t>(i + 1)];
            // Two records may share a count; this avoids dividing by zero.
            if (next.count > r.count) {
                // Taken in doubles because the source may have jumped back between records, which
                // makes the span negative.
                const double span = static_cast<double>(next.sourcePos) - static_cast<double>(r.sourcePos);
                pos += span * static_cast<double>(count - r.count) / static_cast<double>(next.count - r.count);
            }
        }
        sourceCount = pos > 0 ? static_cast<uint64_t>(pos) : 0;
        // Rounds down to a whole frame before the core converts it to the caller's unit.
        sourceCount -= sourceCount % frameBytes_;
    }
    const uint64_t out = services()->getPosition(source, sourceCount, mode);
    if (out == ~0ull) return fail(TONAL_ERROR_UNKNOWN, ~0ull);
    return out;
}

// Due events leave the list under the lock and are fired after it is released. With the output at
// 1000 and events at 800 and 1600, the first fires and 600 is returned; with nothing left pending
// the result is UINT64_MAX.
uint64_t TempoStream::fireDue(uint64_t producedThisCall) {
    const uint64_t now = outputCount(producedThisCall);
    std::vector<Pending> due;
    uint64_t room = UINT64_MAX;
    {
        std::lock_guard lk(addonLock());
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->position <= now) {
                due.push_back(*it);
                it = pending_.erase(it);
            } else {
                room = std::min(room, it->position - now);
                ++it;
            }
        }
    }
    for (const Pending& p : due) services()->triggerSync(handle, p.sync, p.position, 0);
    return room;
}

uint32_t TempoStream::take(uint8_t* dst, uint32_t bytes) {
    const uint32_t chans = sourceInfo_.chans;
    uint32_t frames = bytes / frameBytes_;
    // Float output needs no conversion and goes straight into the caller's buffer.
    if (width_ == 4) return st_.receiveSamples(reinterpret_cast<float*>(dst), frames) * frameBytes_;
    uint32_t done = 0;
    // Integer output passes through outBlock_, so each round is limited to the frames that fit
    // there.
    const uint32_t pieceFrames = std::max<uint32_t>(1, static_cast<uint32_t>(outBlock_.size()) / chans);
    while (frames) {
        const uint32_t n = st_.receiveSamples(outBlock_.data(), std::min(frames, pieceFrames));
        if (n == 0) break;
        // Converts single samples, not frames, hence the multiplication by the channel count.
        services()->floatToInt(outBlock_.data(), dst + done, n * chans, width_);
        done += n * frameBytes_;
        frames -= n;
    }
    return done;
}

int TempoStream::feed() {
    // Asks for floats whatever the source's own format, as the processor takes nothing else.
    const uint32_t got = TONAL_ChannelGetData(source, inBlock_.data(), TONAL_DATA_FLOAT | kBlockBytes);
    if (got == 0xFFFFFFFFu) return -1;
    // No data from a channel that isn't stopped is a stall, and more may come later; from a
    // stopped one it is the end.
    if (got == 0) return TONAL_ChannelIsActive(source) != TONAL_ACTIVE_STOPPED ? 0 : -1;
    // Bytes to frames: 16384 / 4 / 2 = 2048 for stereo.
    st_.putSamples(inBlock_.data(), got / 4 / sourceInfo_.chans);
    return 1;
}

// The inner loop fills the buffer, feeding the processor only when it has nothing ready. The outer
// loop goes round again only after a looping source has been restarted.
uint32_t TempoStream::process(void* buffer, uint32_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    length -= length % frameBytes_;
    uint32_t produced = 0;
    // The output offset of the last restart in this call; -1 matches no offset.
    int64_t restartedAt = -1;
    fireDue(0);
    for (;;) {
        bool ended = false;
        while (produced < length) {
            if (st_.numSamples() == 0) {
                if (flushed_) {
                    // the tail is out: silence carries the output on to the last mapped event
                    const uint64_t now = outputCount(produced);
                    if (lastEventPos_ <= now) {
                        ended = true;
                        break;
                    }
                    uint64_t n = std::min<uint64_t>(length - produced, lastEventPos_ - now);
                    // Silence also stops at the next pending event, so that the event fires at its
                    // own place.
                    n = std::min(n, fireDue(produced));
                    n -= n % frameBytes_;
                    if (n == 0) {
                        if (produced) return produced | TONAL_STREAMPROC_MORE;
                        fireDue(produced);
                        ended = true;
                        break;
                    }
                    // Silence in unsigned 8-bit samples is the midpoint 0x80; in the other formats
                    // it is zero.
                    std::memset(out + produced, width_ == 1 ? 0x80 : 0, n);
                    produced += static_cast<uint32_t>(n);
                    continue;
                }
                const int r = feed();
                if (r == 0) break;  // stalled: return what there is, without the end flag
                if (r < 0) {
                    // A looping source isn't flushed: what the processor still holds runs on into
                    // the restarted source without a gap.
                    if (loop_) {
                        ended = true;
                        break;
                    }
                    st_.flush();
                    // Set before the record is written, so that writeRecord counts no input as
                    // waiting.
                    flushed_ = true;
                    writeRecord(produced);
                    continue;
                }
                // One block may yield no output yet; the loop then feeds another, and a record is
                // made once there is something to map.
                if (st_.numSamples() > 0) writeRecord(produced);
                continue;
            }
            const uint64_t room = fireDue(produced);
            if (room < frameBytes_) {
                // an event lies inside this frame: hand on what is produced, it fires next call
                if (produced) return produced | TONAL_STREAMPROC_MORE;
                continue;
            }
            // Stops at the next event and at a whole frame: with 10 bytes of room and 4-byte
            // frames, 8 are taken.
            const auto want = static_cast<uint32_t>(std::min<uint64_t>(length - produced, room));
            const uint32_t got = take(out + produced, want - want % frameBytes_);
            if (got == 0) break;
            produced += got;
        }
        fireDue(produced);
        // A full buffer or a stall returns without the end flag, so the stream goes on with the
        // next call.
        if (produced == length || !ended) return produced;
        if (loop_ && !flushed_) {
            // a source that gives nothing after a restart would loop here for ever
            if (restartedAt == static_cast<int64_t>(produced)) return produced | TONAL_STREAMPROC_END;
            if (!TONAL_ChannelSetPosition(source, 0, TONAL_POS_BYTE)) return produced | TONAL_STREAMPROC_END;
            restartedAt = static_cast<int64_t>(produced);
            continue;
        }
        return produced | TONAL_STREAMPROC_END;
    }
}

// Answers by really moving the source, so the processor's samples are dropped first and a yes
// leaves the source at the new position.
bool TempoStream::canSetPosition(uint64_t pos, uint32_t mode) {
    st_.clear();
    return TONAL_ChannelSetPosition(source, pos, mode) != 0;
}

// The processor is emptied before the new record is written, so that no samples from the old place
// count in the mapping. Clearing flushed_ lets process() feed again after an end. If the source
// refuses, ~0 is returned with the processor already emptied.
uint64_t TempoStream::setPosition(uint64_t pos, uint32_t mode) {
    st_.clear();
    flushed_ = false;
    lastEventPos_ = 0;
    if (!TONAL_ChannelSetPosition(source, pos, mode)) return ~0ull;
    const uint64_t reached = TONAL_ChannelGetPosition(source, mode & 0xFF);
    writeRecord(0);
    {
        // Events still pending belong to output that will no longer be produced.
        std::lock_guard lk(addonLock());
        pending_.clear();
    }
    return reached;
}

// The value is a percentage change: 25 gives a factor of 1.25 and -50 gives 0.5. Exactly -100,
// which would be a factor of 0, is ignored and not refused.
int32_t TempoStream::setTempo(float v) {
    if (v == -100 || v == tempo_) return TONAL_OK;
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(v >= -95 && v <= 5000)) return TONAL_ERROR_ILLPARAM;
    tempo_ = v;
    st_.setTempo(1.0 + v / 100.0);
    return TONAL_OK;
}

int32_t TempoStream::setPitch(float v) {
    if (v == -100 || v == pitch_) return TONAL_OK;
    if (!(v >= -60 && v <= 60)) return TONAL_ERROR_ILLPARAM;
    pitch_ = v;
    // Semitones to a frequency factor: 12 gives 2.0 and -12 gives 0.5.
    st_.setPitch(std::pow(2.0, v / 12.0));
    return TONAL_OK;
}

// Takes a sample rate in Hz and hands on its ratio to the source's: 22050 over a 44100 source
// gives 0.5. Zero or less changes nothing, and for that source the accepted range is 2205 to
// 2205000.
int32_t TempoStream::setRate(float v) {
    if (v <= 0 || v == rate_) return TONAL_OK;
    const double ratio = static_cast<double>(v) / sourceInfo_.freq;
    if (!(ratio >= 0.05 && ratio <= 50)) return TONAL_ERROR_ILLPARAM;
    rate_ = v;
    st_.setRate(ratio);
    return TONAL_OK;
}

bool TempoStream::attribute(uint32_t attrib, float* value, bool set) {
    if (!set) {
        switch (attrib) {
            case TONAL_ATTRIB_TEMPO: *value = tempo_; break;
            case TONAL_ATTRIB_TEMPO_PITCH: *value = pitch_; break;
            case TONAL_ATTRIB_TEMPO_FREQ: *value = rate_; break;
            // The setting number is the attribute's distance from USE_AA_FILTER, so these
            // attributes must stay consecutive and in SoundTouch's order of settings.
            case TONAL_ATTRIB_TEMPO_OPTION_USE_AA_FILTER:
            case TONAL_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH:
            case TONAL_ATTRIB_TEMPO_OPTION_USE_QUICKALGO:
            case TONAL_ATTRIB_TEMPO_OPTION_SEQUENCE_MS:
            case TONAL_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS:
            case TONAL_ATTRIB_TEMPO_OPTION_OVERLAP_MS: {
                ChannelLockGuard lk(handle);  // the processor is not to be read mid-block
                *value = static_cast<float>(st_.getSetting(static_cast<int>(attrib - TONAL_ATTRIB_TEMPO_OPTION_USE_AA_FILTER)));
                break;
            }
            case TONAL_ATTRIB_TEMPO_OPTION_PREVENT_CLICK: *value = stretchFirst_ ? 1.0f : 0.0f; break;
            default: return fail(TONAL_ERROR_ILLTYPE, false);
        }
        return ok(true);
    }
    const float v = *value;
    int32_t error = TONAL_OK;
    {
        // the error is set after the lock is left: leaving it resets the thread's error code
        ChannelLockGuard lk(handle);
        switch (attrib) {
            case TONAL_ATTRIB_TEMPO: error = setTempo(v); break;
            case TONAL_ATTRIB_TEMPO_PITCH: error = setPitch(v); break;
            case TONAL_ATTRIB_TEMPO_FREQ: error = setRate(v); break;
            case TONAL_ATTRIB_TEMPO_OPTION_USE_AA_FILTER: st_.setSetting(SETTING_USE_AA_FILTER, v != 0); break;
            case TONAL_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH:
                // The upper bound is below 129, not at 128, because the fraction is cut off
                // afterwards.
                if (!(v >= 8 && v < 129)) {
                    error = TONAL_ERROR_ILLPARAM;
                } else {
                    const int n = static_cast<int>(v);
                    // Rounds down to a multiple of 8: 37.9 becomes 37 and then 32.
                    st_.setSetting(SETTING_AA_FILTER_LENGTH, n - n % 8);
                }
                break;
            case TONAL_ATTRIB_TEMPO_OPTION_USE_QUICKALGO: st_.setSetting(SETTING_USE_QUICKSEEK, v != 0); break;
            case TONAL_ATTRIB_TEMPO_OPTION_SEQUENCE_MS:
            case TONAL_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS:
            case TONAL_ATTRIB_TEMPO_OPTION_OVERLAP_MS:
                // the processor's "automatic" value is 0; a negative or absurd time is not a time
                if (!(v >= 0 && v <= 10000)) error = TONAL_ERROR_ILLPARAM;
                else st_.setSetting(static_cast<int>(attrib - TONAL_ATTRIB_TEMPO_OPTION_USE_AA_FILTER), static_cast<int>(v));
                break;
            case TONAL_ATTRIB_TEMPO_OPTION_PREVENT_CLICK: stretchFirst_ = v != 0; break;
            default: error = TONAL_ERROR_ILLTYPE; break;
        }
    }
    return error == TONAL_OK ? ok(true) : fail(error, false);
}

uint32_t TempoStream::setFlags(uint32_t flags) {
    constexpr uint32_t reported = kAlgoBits | TONAL_FX_FREESOURCE;
    if (flags & reported) keptFlags_ |= reported;
    else keptFlags_ &= ~reported;
    // Takes effect when the source next runs out, which is where process() looks at it.
    loop_ = (flags & TONAL_SAMPLE_LOOP) != 0;
    return flags;
}

void TempoStream::fillInfo(TONAL_ChannelInfo* info) const {
    info->ctype = TONAL_CTYPE_STREAM_TEMPO;
    // Adds to the flags already in the record and leaves the others as they were.
    info->flags |= keptFlags_;
    info->origres = sourceInfo_.origres;
}

}  // namespace tonalfx
