// Channel creation, destruction and the channel operations of the API: play, stop, state,
// information, flags, attributes, device, tags, file positions and locking.
#include "AudioLibrary/core/FileObject.h"
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/core/NetFile.h"
#include "AudioLibrary/tonal_addon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace tonal {

// The 8-bit index wraps from 255 to 0, so the marks form a ring in which new entries overwrite the
// oldest. The index moves before the write and therefore points at the newest mark: after
// creation, which fills slot 0, the first push lands in slot 1.
void Channel::pushMark(uint64_t count, uint64_t position) {
    markIndex = static_cast<uint8_t>(markIndex + 1);
    marks[markIndex] = {count, position};
}

namespace {

// Registers destroyChannel with the channel table from a static constructor, so the table can
// destroy channels without naming that function itself.
struct DestroyerInstall {
    DestroyerInstall() { ChannelTable::instance().setDestroyer(&destroyChannel); }
} g_destroyerInstall;

// Works out which device outputs the buffer feeds. Pair n covers outputs 2n - 2 and 2n - 1,
// counted from 0, and pair 0 means no special placement. The buffer's fields are written before
// the checks, so after a false return they no longer hold the earlier layout and a caller that
// goes on using the buffer has to assign it again.
bool assignSpeakers(Device& d, Channel& ch, uint32_t flags) {
    Buffer& b = *ch.buffer;
    uint32_t pair = (flags >> 24) & 0xF;
    b.firstOut = 0;
    b.monoBoth = ch.chans == 1;
    if (pair == 0) return true;
    if (ch.chans > 2) return false;
    uint32_t devChans = d.chans.load();
    if (pair * 2 > devChans) return false;
    if ((flags & (TONAL_SPEAKER_LEFT | TONAL_SPEAKER_RIGHT)) && ch.chans != 1) return false;
    // Pairs 2 and 3 trade places on these devices unless the device keeps its speaker order. With
    // 6 outputs, pair 2 starts at output 4, while with 4 outputs it starts at 2.
    if (devChans >= 5 && devChans <= 8 && !(d.initFlags.load() & TONAL_DEVICE_KEEP_SPEAKER_ORDER)) {
        if (pair == 2) pair = 3;
        else if (pair == 3) pair = 2;
    }
    b.firstOut = 2 * pair - 2;
    // A mono channel can go to one side of the pair: right moves one output up, left stays on the
    // first. With neither flag monoBoth sends it to both.
    if (ch.chans == 1 && (flags & TONAL_SPEAKER_RIGHT)) b.firstOut += 1;
    b.monoBoth = ch.chans == 1 && !(flags & (TONAL_SPEAKER_LEFT | TONAL_SPEAKER_RIGHT));
    return true;
}

}  // namespace

// Combines the channel's volume with the global stream volume and leaves the result as a target
// for the buffer. The target is stored before kBufRamp is raised, so a reader that sees the flag
// finds the new value. A channel without a buffer keeps just its stored volume.
void applyVolume(Channel& ch) {
    if (!ch.buffer) return;
    float v = ch.volume.load() * config().streamVolume.load();
    float target;
    // Zero needs its own case: the logarithmic curve would give 0.00001 there, not silence. On
    // that curve 1 stays 1 and 0.5 becomes about 0.003.
    if (v <= 0) target = 0;
    else if (config().logVolume.load()) target = std::pow(10.0f, 5.0f * v - 5.0f);
    else target = v;
    ch.buffer->targetVolume.store(target);
    ch.buffer->flags.fetch_or(kBufRamp);
}

void applyPan(Channel& ch) {
    if (!ch.buffer) return;
    float p = ch.pan.load();
    // The curve keeps the sign and bends the amount: 0.2 becomes 1 - 10^-1 = 0.9. Full left and
    // right skip it, as they would come out at 0.99999.
    if (config().logPan.load() && std::fabs(p) < 1.0f)
        p = (p < 0 ? -1.0f : 1.0f) * (1.0f - std::pow(10.0f, -5.0f * std::fabs(p)));
    ch.buffer->targetPan.store(p);
    ch.buffer->flags.fetch_or(kBufRamp);
}

// Reapplies the volume to the channels in the table after the global factor has changed. Each
// channel that next() returns must be given back with release().
void applyStreamVolume() {
    int64_t cursor = -1;
    while (Channel* c = ChannelTable::instance().next(cursor)) {
        applyVolume(*c);
        ChannelTable::release(c);
    }
}

// Checks the request, fills in a channel and hands it to the table. A caller may pass a prepared
// channel that already carries a push queue or the device-stream mark, so these are in place
// before the handle exists. Until insert() the channel belongs to a unique_ptr, so a failure
// return simply deletes it.
uint32_t createChannel(Device* d, uint32_t freq, uint32_t chans, uint32_t flags, TONAL_StreamProc proc, void* user,
                       std::unique_ptr<Channel> prepared) {
    if (freq == 0 || chans == 0 || freq > 10000000) return fail(TONAL_ERROR_FORMAT, 0u);
    if (!d) return fail(TONAL_ERROR_INIT, 0u);
    // Counted before the device's state is read: TONAL_Free marks the device closing, then
    // waits for the creations it may have missed.
    struct CreationInFlight {
        Device* device;
        explicit CreationInFlight(Device* dev) : device(dev) { device->creating.fetch_add(1); }
        ~CreationInFlight() { device->creating.fetch_sub(1); }
    } inFlight(d);
    if (d->initState.load() != 1) return fail(TONAL_ERROR_INIT, 0u);
    if ((flags & TONAL_SAMPLE_3D) && !(d->initFlags.load() & TONAL_DEVICE_3D)) return fail(TONAL_ERROR_NO3D, 0u);
    if ((flags & TONAL_SPEAKER_PAIRMASK) && (flags & (TONAL_STREAM_DECODE | TONAL_SAMPLE_3D)))
        return fail(TONAL_ERROR_SPEAKER, 0u);
    if ((flags & TONAL_STREAM_DECODE) && (flags & TONAL_STREAM_AUTOFREE)) return fail(TONAL_ERROR_NOTAVAIL, 0u);

    std::unique_ptr<Channel> ch = prepared ? std::move(prepared) : std::make_unique<Channel>();
    ch->device.store(d);
    ch->freq = freq;
    ch->chans = chans;
    // Float wins over 8-bit when both flags are given; with neither, samples are 16-bit.
    ch->bps = (flags & TONAL_SAMPLE_FLOAT) ? 4 : (flags & TONAL_SAMPLE_8BITS) ? 1 : 2;
    ch->proc = proc;
    ch->user = user;
    uint32_t kept = 0;
    // A block stream cannot loop, so the loop flag is dropped. The decode flag is not kept here
    // either; fillInfo adds it back from the channel's state.
    if (flags & TONAL_STREAM_BLOCK) kept |= TONAL_STREAM_BLOCK;
    else kept |= flags & TONAL_SAMPLE_LOOP;
    kept |= flags & (TONAL_SAMPLE_8BITS | TONAL_SAMPLE_FLOAT | TONAL_SAMPLE_3D | TONAL_STREAM_RESTRATE);
    kept |= flags & (TONAL_SPEAKER_PAIRMASK | TONAL_SPEAKER_LEFT | TONAL_SPEAKER_RIGHT);
    ch->rate.store(static_cast<float>(freq));
    ch->quality.store(static_cast<int>(config().resampleQuality.load()));

    if (!(flags & TONAL_STREAM_DECODE)) {
        float len = static_cast<float>(config().bufferMs.load()) / 1000.0f;
        ch->bufferLength.store(len);
        ch->bufferLengthMax = len;
        auto b = std::make_unique<Buffer>();
        uint32_t fb = ch->frameBytes();
        // The buffer length plus 25 ms and 32 frames of headroom. For 0.5 s at 44100 Hz that is
        // 22050 + 1102 + 32 = 23184 frames.
        uint64_t frames = static_cast<uint64_t>(std::floor(len * freq)) + static_cast<uint64_t>(freq * 0.025) + 32;
        uint64_t bytes = frames * fb;
        // Keeps the ring size within a signed 32-bit value.
        if (bytes > 0x7FFFFFFFull) return fail(TONAL_ERROR_MEM, 0u);
        try {
            // Silence is 128 for unsigned 8-bit samples and 0 for the other formats. The 63 extra
            // frames lie around the ring.
            b->storage.assign((frames + 63) * fb, ch->bps == 1 ? 128 : 0);
        } catch (const std::bad_alloc&) {
            return fail(TONAL_ERROR_MEM, 0u);
        }
        // Leaves 31 spare frames in front of the ring and 32 behind it, so code may read a little
        // past either end without leaving the storage.
        b->ring = b->storage.data() + 31 * fb;
        b->size = static_cast<uint32_t>(bytes);
        b->frameBytes = fb;
        b->chans = chans;
        b->bps = ch->bps;
        ch->buffer = std::move(b);
        if (!assignSpeakers(*d, *ch, flags)) return fail(TONAL_ERROR_SPEAKER, 0u);
        kept |= flags & TONAL_STREAM_AUTOFREE;
        applyVolume(*ch);
        applyPan(*ch);
        // Must follow applyVolume and applyPan: both raise kBufRamp, and a new buffer starts with
        // no ramp pending.
        ch->buffer->flags.store(0);
    }
    ch->flags.store(kept);
    ch->marks[0] = {0, 0};
    ch->markIndex = 0;
    // Ownership passes to the table here. The channel has to be complete by now, since other
    // threads can reach it through its handle from this point.
    uint32_t h = ChannelTable::instance().insert(ch.release());
    return ok(h);
}

// Takes the channel apart in a fixed order. The resampler goes while the buffer it belongs to
// still exists, and the decoder, which can hold bytes taken from the file, goes before the file.
// An add-on's free function runs while the file is still there.
void destroyChannel(Channel* ch) {
    uint32_t handle = ch->handle;
    if (ch->buffer) releaseResampler(*ch->buffer);
    ch->buffer.reset();
    ch->decoder.reset();
    if (ch->funcs && ch->funcs->free) ch->funcs->free(ch->user);
    ch->file.reset();
    ch->push.reset();
    freeDsps(*ch);
    dropDeliveriesOf(handle);
    // Comes after dropDeliveriesOf, which would otherwise discard whatever this call queues, and
    // before freeSyncList, which removes the syncs to fire. By now buffer, decoder and file are
    // gone.
    fireSyncs(*ch, TONAL_SYNC_FREE, 0);
    freeSyncList(*ch);
    delete ch;
}

// Empties the ring by putting both positions at 0 and raises kBufRewound to mark the jump. Takes
// posLock itself, so that positions and history change together for others that use the lock. Does
// nothing on a channel without a buffer.
void resetBuffer(Channel& ch) {
    if (!ch.buffer) return;
    std::lock_guard pl(ch.posLock);
    ch.buffer->readPos.store(0);
    ch.buffer->writePos.store(0);
    ch.buffer->flags.fetch_or(kBufRewound);
    ch.writePos = 0;
    ch.bufferInit.store(false);
    ch.historyCount = 0;
    ch.buffer->flags.fetch_and(~kBufStarving);
}

// Stops a channel in one of three ways. A decoding channel, or one stopped from inside its own
// refill, is just marked as ended. An auto-free channel is destroyed, so the caller must not count
// on ch afterwards. Any other channel has its buffer stopped, and is also rewound if it has
// neither a decoder nor add-on functions.
void stopChannel(Channel& ch) {
    ch.mainLock.lock();
    // The lock is recursive, so a callback that runs inside this thread's refill gets past it with
    // kRefilling still set. Stopping the buffer then would change it beneath the refill in
    // progress.
    bool insideRefill = ch.hasState(kRefilling) && ch.mainLock.heldByMe();
    if (ch.decoding() || insideRefill) {
        // The end is put at what has been decoded so far. The count is stored before the state, so
        // a thread that sees the end also finds where it is.
        ch.endCount.store(ch.decoded.load());
        ch.endState.store(1);
        if (ch.push) {
            // The queue has a mutex of its own because TONAL_StreamPutData appends to it without
            // taking mainLock.
            std::lock_guard ql(ch.push->m);
            ch.push->data.clear();
        }
        ch.mainLock.unlock();
        return;
    }
    if (ch.flags.load() & TONAL_STREAM_AUTOFREE) {
        // Unlocked first, because the lock is a member of the channel about to be destroyed.
        ch.mainLock.unlock();
        ChannelTable::instance().removeAndDestroy(ch.handle);
        return;
    }
    ch.clearState(kStarted | kStalled | kPaused | kPausedDevice);
    stopBuffer(ch);
    // A hand-off of this channel to an update worker still in the slot: the worker that takes it
    // locks the channel first, so the lock is let go while this waits. Held, the workers could
    // all come to wait on it (each given the channel by an earlier pass) with the channel back
    // in the slot, and the stop and the workers would wait on each other for good. The channel
    // is not refilled meanwhile (it is no longer started); a play from another thread in that
    // gap comes after this stop, which ends there.
    while (channelInHandOff(&ch)) {
        ch.mainLock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ch.mainLock.lock();
        if (ch.hasState(kStarted)) {
            ch.mainLock.unlock();
            return;
        }
    }
    // Such a channel gets its data from a callback or a push queue and has no source position to
    // keep, so its buffer, counters and marks return to the start and its queued deliveries are
    // dropped. A channel with a decoder or add-on functions keeps them.
    if (!ch.decoder && !ch.funcs) {
        resetBuffer(ch);
        {
            std::lock_guard pl(ch.posLock);
            ch.decoded.store(0);
            ch.marks[0] = {0, 0};
            ch.markIndex = 0;
        }
        ch.endState.store(0);
        ch.endCount.store(0);
        dropDeliveriesOf(ch.handle);
        if (ch.push) {
            std::lock_guard ql(ch.push->m);
            ch.push->data.clear();
        }
    }
    ch.mainLock.unlock();
}

}  // namespace tonal

using namespace tonal;

// Chooses between three kinds of stream. The device procs give the device's own stream, the push
// proc gives a stream fed through TONAL_StreamPutData, and other values, null included, are passed
// on as the callback. The special proc values are markers and are not stored in the channel.
extern "C" TONAL_Handle TONAL_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, TONAL_StreamProc proc,
                                           void* user) {
    Device* d = currentDevice();
    if (!d) return fail(TONAL_ERROR_INIT, 0u);
    // Callers cannot ask for a block stream here, so the flag is removed instead of refused.
    flags &= ~static_cast<uint32_t>(TONAL_STREAM_BLOCK);
    if (proc == TONAL_STREAMPROC_DEVICE || proc == TONAL_STREAMPROC_DEVICE_3D) {
        // Held over both the lookup and the creation, so two threads cannot each create a device
        // stream.
        std::lock_guard lk(d->renderMutex);
        uint32_t existing = d->deviceStream.load();
        // The remembered handle can outlive its channel, so it counts only while the table still
        // holds it.
        if (existing && ChannelTable::instance().contains(existing)) return ok(existing);
        auto ch = std::make_unique<Channel>();
        ch->isDeviceStream = true;
        // The caller's format and flags are ignored: this stream takes the device's rate and
        // channel count, in float, and is a decoding channel.
        uint32_t h = createChannel(d, static_cast<uint32_t>(d->rate.load()), d->chans.load(),
                                   TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, nullptr, nullptr, std::move(ch));
        if (h) d->deviceStream.store(h);
        return h;
    }
    if (proc == TONAL_STREAMPROC_PUSH) {
        auto ch = std::make_unique<Channel>();
        ch->push = std::make_unique<PushQueue>();
        return createChannel(d, freq, chans, flags, nullptr, nullptr, std::move(ch));
    }
    return createChannel(d, freq, chans, flags, proc, user);
}

// Appends data to a push stream and returns the number of bytes now queued. Just the queue's mutex
// is taken, so feeding does not wait for mainLock. Once the end has been flagged, later calls
// fail. A length of 0 adds nothing and serves to ask for the queued amount.
extern "C" uint32_t TONAL_StreamPutData(TONAL_Handle handle, const void* buffer, uint32_t length) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0xFFFFFFFFu);
    Channel& ch = *ref;
    if (!ch.push) return fail(TONAL_ERROR_NOTAVAIL, 0xFFFFFFFFu);
    std::lock_guard ql(ch.push->m);
    if (ch.push->ended) return fail(TONAL_ERROR_ENDED, 0xFFFFFFFFu);
    // The end marker shares the length argument with the byte count, so it is masked out before
    // the count is used.
    uint32_t n = length & ~TONAL_STREAMPROC_END;
    if (n && !buffer) return fail(TONAL_ERROR_ILLPARAM, 0xFFFFFFFFu);
    // Drops an incomplete last frame: with 4-byte frames, a length of 1003 queues 1000 bytes. The
    // rest is not kept for the next call.
    n -= n % ch.frameBytes();
    auto* p = static_cast<const uint8_t*>(buffer);
    ch.push->data.insert(ch.push->data.end(), p, p + n);
    if (length & TONAL_STREAMPROC_END) ch.push->ended = true;
    return ok(static_cast<uint32_t>(ch.push->data.size()));
}

extern "C" TONAL_Bool TONAL_StreamFree(TONAL_Handle handle) {
    {
        // The reference lives just in this block, so the call no longer holds one when it removes
        // the channel. If another thread frees the channel in between, the removal fails and the
        // result is the same handle error.
        ChannelRef ref(handle);
        if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
        if (ref->isDeviceStream) return fail(TONAL_ERROR_NOTAVAIL, 0);
    }
    if (!ChannelTable::instance().removeAndDestroy(handle)) return fail(TONAL_ERROR_HANDLE, 0);
    return ok(1);
}

extern "C" TONAL_Bool TONAL_MusicFree(TONAL_Handle) { return fail(TONAL_ERROR_HANDLE, 0); }

extern "C" TONAL_Bool TONAL_ChannelStop(TONAL_Handle handle) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
    // The device stream cannot be stopped; the call succeeds without doing anything.
    if (ref->isDeviceStream) return ok(1);
    stopChannel(*ref);
    return ok(1);
}

// Starts, resumes or restarts a channel. It rewinds first when a restart is asked for or the
// channel has played to its end, provided it can seek. A paused channel that has not ended goes on
// from where it is. Needs an initialised device whose output is not off.
extern "C" TONAL_Bool TONAL_ChannelPlay(TONAL_Handle handle, TONAL_Bool restart) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
    Channel& ch = *ref;
    if (ch.decoding()) return fail(TONAL_ERROR_DECODE, 0);
    Device* d = ch.device.load();
    if (!d || d->initState.load() != 1 || d->outputState.load() == 0) return fail(TONAL_ERROR_START, 0);
    std::lock_guard lk(ch.mainLock);
    // With the lock held, this state means the call comes from inside the channel's own refill,
    // where filling again would nest.
    if (ch.hasState(kRefilling)) return fail(TONAL_ERROR_NOTAVAIL, 0);
    bool canSeek = !(ch.flags.load() & TONAL_STREAM_BLOCK);
    bool playing = ch.hasState(kStarted) && !ch.hasState(kPaused | kPausedDevice);
    if (!restart || !canSeek) {
        // Already running and not at its end, so there is nothing to do. A block stream also comes
        // this way on a restart, as it cannot go back.
        if (playing && ch.endState.load() >= 0) return ok(1);
        if (ch.endState.load() < 0 && canSeek) {
            if (!setPositionLocked(ch, 0, 0)) return fail(TONAL_ERROR_UNKNOWN, 0);
        }
    } else {
        if (!setPositionLocked(ch, 0, 0)) return fail(TONAL_ERROR_UNKNOWN, 0);
    }
    firstFill(ch, 0, kFillPlay);
    // If the channel is still stalled after the first fill, the buffer is not started here.
    if (!ch.hasState(kStalled)) startBuffer(ch);
    if (deliveriesQueuedFor(ch.handle)) wakeSyncThread();
    wakeUpdateThread();
    return ok(1);
}

// Derives one answer from several flags, so the order of the tests matters: a channel that is both
// paused and stalled reports paused. No lock is taken, and the state is read once so that the
// tests on it agree with each other.
extern "C" uint32_t TONAL_ChannelIsActive(TONAL_Handle handle) {
    ChannelRef ref(handle);
    if (!ref) return 0;  // the thread's error code is left as it was
    Channel& ch = *ref;
    setError(0);
    if (ch.decoding()) return ch.endState.load() == 0 ? TONAL_ACTIVE_PLAYING : TONAL_ACTIVE_STOPPED;
    uint32_t s = ch.state.load();
    if (!(s & kStarted)) return TONAL_ACTIVE_STOPPED;
    if (s & kPaused) return TONAL_ACTIVE_PAUSED;
    if (s & kPausedDevice) return TONAL_ACTIVE_PAUSED_DEVICE;
    if (s & kStalled) return TONAL_ACTIVE_STALLED;
    // Tested before the buffer flags, so a channel whose position is being changed still reports
    // playing, whatever its buffer shows at that moment.
    if (s & kPositioning) return TONAL_ACTIVE_PLAYING;
    uint32_t bf = ch.buffer->flags.load();
    if (ch.endState.load() < 0) return TONAL_ACTIVE_STOPPED;
    if (bf & kBufPlaying) {
        Device* d = ch.device.load();
        // The buffer can still be marked as playing while the device's output is off; to the
        // caller that is a device pause.
        return (d && d->outputState.load() == 0) ? TONAL_ACTIVE_PAUSED_DEVICE : TONAL_ACTIVE_PLAYING;
    }
    if (bf & kBufStarving) return TONAL_ACTIVE_STALLED;
    return TONAL_ACTIVE_STOPPED;
}

// Builds the caller's view of a channel from its live parts. The decode and buffered flags are
// derived, not stored, and the file adds some of its own. An add-on's getInfo runs last, so it can
// replace any field set before.
static void fillInfo(Channel& ch, TONAL_ChannelInfo* info) {
    std::memset(info, 0, sizeof(*info));
    info->freq = ch.freq;
    info->chans = ch.chans;
    uint32_t f = ch.flags.load();
    if (ch.decoding()) f |= TONAL_STREAM_DECODE;
    else f |= TONAL_SAMPLE_BUFFERED;
    if (ch.file) f |= ch.file->flags() & (0x80000000u | 0x40000000u | TONAL_STREAM_BLOCK | TONAL_STREAM_RESTRATE);
    info->flags = f;
    if (ch.isDeviceStream) info->ctype = TONAL_CTYPE_STREAM_DEVICE;
    else if (ch.decoder) info->ctype = ch.decoder->ctype();
    else if (!ch.proc && !ch.push && !ch.funcs) info->ctype = TONAL_CTYPE_STREAM_NOPROC;
    else info->ctype = TONAL_CTYPE_STREAM;
    info->origres = ch.origres;
    info->plugin = ch.plugin;
    info->filename = ch.file ? ch.file->displayName() : nullptr;
    if (ch.funcs && ch.funcs->getInfo) ch.funcs->getInfo(ch.user, info);
}

extern "C" TONAL_Bool TONAL_ChannelGetInfo(TONAL_Handle handle, TONAL_ChannelInfo* info) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
    if (!info) return fail(TONAL_ERROR_ILLPARAM, 0);
    fillInfo(*ref, info);
    return ok(1);
}

// Changes the flags selected by mask and returns the resulting set. With mask 0 nothing is
// selected, so the call serves as a query. Flags outside the groups merged below, such as the
// sample format, keep their stored value even when selected.
extern "C" uint32_t TONAL_ChannelFlags(TONAL_Handle handle, uint32_t flags, uint32_t mask) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0xFFFFFFFFu);
    Channel& ch = *ref;
    TONAL_ChannelInfo info;
    fillInfo(ch, &info);
    // Bits 24 to 29 are changed as a group: selecting one selects them all, so part of an old
    // speaker choice cannot mix with a new one.
    if (mask & 0x3F000000u) mask |= 0x3F000000u;
    uint32_t old = info.flags;
    uint32_t nf = (flags & mask) | (old & ~mask);
    {
        std::lock_guard lk(ch.mainLock);
        if ((nf & 0x3F000000u) && (old & 0x3F000000u) && ch.buffer) {
            Device* d = ch.device.load();
            if (!assignSpeakers(*d, ch, nf)) {
                // The failed attempt has already overwritten the buffer's layout fields, so the
                // old flags are applied again to restore them.
                assignSpeakers(*d, ch, old);
                return fail(TONAL_ERROR_SPEAKER, 0xFFFFFFFFu);
            }
            ch.buffer->flags.fetch_or(kBufRamp);
        }
        // An add-on may alter the merged flags before they are stored.
        if (ch.funcs && ch.funcs->setFlags) nf = ch.funcs->setFlags(ch.user, nf);
        uint32_t cur = ch.flags.load();
        if (!(cur & TONAL_STREAM_BLOCK)) cur = (cur & ~static_cast<uint32_t>(TONAL_SAMPLE_LOOP)) | (nf & TONAL_SAMPLE_LOOP);
        cur = (cur & ~0x3F000000u) | (nf & 0x3F000000u);
        cur = (cur & ~static_cast<uint32_t>(TONAL_STREAM_RESTRATE)) | (nf & TONAL_STREAM_RESTRATE);
        if (ch.buffer) {
            bool wasAuto = cur & TONAL_STREAM_AUTOFREE;
            cur = (cur & ~static_cast<uint32_t>(TONAL_STREAM_AUTOFREE)) | (nf & TONAL_STREAM_AUTOFREE);
            // The channel has already reached its end, so the automatic free has to be armed here.
            if (!wasAuto && (nf & TONAL_STREAM_AUTOFREE) && ch.endState.load() < 0) armAutoFree();
        }
        ch.flags.store(cur);
    }
    fillInfo(ch, &info);
    return ok(info.flags);
}

// Sets one attribute. Cases that succeed break out of the switch to fire the attribute sync;
// failures return from inside it and fire nothing.
extern "C" TONAL_Bool TONAL_ChannelSetAttribute(TONAL_Handle handle, uint32_t attrib, float value) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
    Channel& ch = *ref;
    switch (attrib) {
        case TONAL_ATTRIB_FREQ:
            // Written as a negated test so that NaN is refused along with negative values. The
            // same form is used in the cases below.
            if (!(value >= 0)) return fail(TONAL_ERROR_ILLPARAM, 0);
            // Zero means the rate the channel was created with.
            ch.rate.store(value == 0 ? static_cast<float>(ch.freq) : value);
            if (ch.buffer && ch.buffer->table.load()) buildResampler(ch);
            // Queued deliveries are looked at again now that the playing speed has changed.
            if (deliveriesQueuedFor(ch.handle)) wakeSyncThread();
            break;
        case TONAL_ATTRIB_VOL:
            if (!(value >= 0)) return fail(TONAL_ERROR_ILLPARAM, 0);
            ch.volume.store(value);
            applyVolume(ch);
            break;
        case TONAL_ATTRIB_PAN:
            if (!(value >= -1 && value <= 1)) return fail(TONAL_ERROR_ILLPARAM, 0);
            ch.pan.store(value);
            applyPan(ch);
            break;
        case TONAL_ATTRIB_EAXMIX: return fail(TONAL_ERROR_NOEAX, 0);
        case TONAL_ATTRIB_NOBUFFER:
        case TONAL_ATTRIB_BUFFER: {
            if (!ch.buffer) return fail(TONAL_ERROR_NOTAVAIL, 0);
            if (!(value >= 0)) return fail(TONAL_ERROR_ILLPARAM, 0);
            float before = ch.bufferLength.load();
            float len;
            // Zero turns buffering back on at the creation length, with 64 as the upper limit. The
            // plain buffer attribute is held to the creation length as well, because the ring was
            // sized for it.
            if (attrib == TONAL_ATTRIB_NOBUFFER) len = value != 0 ? 0.0f : std::min(ch.bufferLengthMax, 64.0f);
            else len = std::min(value, ch.bufferLengthMax);
            ch.bufferLength.store(len);
            // Leaving the unbuffered mode while started: the ring is filled at once instead of at
            // the next update pass. Skipped when automatic updates are off.
            if (before == 0 && len > 0 && ch.hasState(kStarted) && config().updatePeriodMs.load() &&
                config().updateThreads.load()) {
                std::lock_guard lk(ch.mainLock);
                refill(ch, config().updatePeriodMs.load(), kFillExplicit);
                wakeUpdateThread();
            }
            break;
        }
        case TONAL_ATTRIB_VBR:
        case TONAL_ATTRIB_CPU: return fail(TONAL_ERROR_NOTAVAIL, 0);
        case TONAL_ATTRIB_SRC:
            // Not clamped here. ResampleTable::acquire gives no table for 0 or less, and values
            // above 4 get the same 64 taps as 4.
            ch.quality.store(static_cast<int>(value));
            if (ch.buffer) buildResampler(ch);
            break;
        case TONAL_ATTRIB_NET_RESUME:
            if (!(value >= 0) || value > 100) return fail(TONAL_ERROR_ILLPARAM, 0);
            if (!ch.file || !ch.file->rebufferShare(&value, true)) return fail(TONAL_ERROR_NOTAVAIL, 0);
            break;
        case TONAL_ATTRIB_NORAMP:
            if (!ch.buffer) return fail(TONAL_ERROR_NOTAVAIL, 0);
            ch.noRamp.store(value != 0);
            if (value != 0) ch.buffer->flags.fetch_or(kBufNoRamp);
            else ch.buffer->flags.fetch_and(~kBufNoRamp);
            break;
        case TONAL_ATTRIB_GRANULE:
            if (!(value >= 0)) return fail(TONAL_ERROR_ILLPARAM, 0);
            ch.blockFrames.store(static_cast<uint32_t>(value));
            break;
        default: {
            if (ch.funcs && ch.funcs->attribute) {
                // Cleared first so that an older error is not mistaken for the add-on's answer. An
                // unknown-type error lets the search go on to attributeEx; any other failure is
                // returned with the add-on's error code left in place.
                setError(0);
                float v = value;
                if (ch.funcs->attribute(ch.user, attrib, &v, 1)) break;
                if (threadState().error != TONAL_ERROR_ILLTYPE) return 0;
            }
            if (ch.funcs && (ch.funcs->flags & TONAL_ADDON_ATTRIBUTE_EX) && ch.funcs->attributeEx) {
                float v = value;
                if (ch.funcs->attributeEx(ch.user, attrib, &v, sizeof(v), 1)) break;
                return 0;
            }
            return fail(attrib == TONAL_ATTRIB_BITRATE ? TONAL_ERROR_NOTAVAIL : TONAL_ERROR_ILLTYPE, 0);
        }
    }
    if (fireSyncs(ch, TONAL_SYNC_ATTRIB, attrib)) return ok(1);
    return ok(1);
}

// Reads one attribute. Types not handled here go to the add-on first, then to attributeEx, and at
// last to the bitrate calculation.
extern "C" TONAL_Bool TONAL_ChannelGetAttribute(TONAL_Handle handle, uint32_t attrib, float* value) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
    if (!value) return fail(TONAL_ERROR_ILLPARAM, 0);
    Channel& ch = *ref;
    switch (attrib) {
        case TONAL_ATTRIB_FREQ: *value = ch.rate.load(); break;
        case TONAL_ATTRIB_VOL: *value = ch.volume.load(); break;
        case TONAL_ATTRIB_PAN: *value = ch.pan.load(); break;
        case TONAL_ATTRIB_EAXMIX: return fail(TONAL_ERROR_NOEAX, 0);
        case TONAL_ATTRIB_NOBUFFER:
            if (!ch.buffer) return fail(TONAL_ERROR_NOTAVAIL, 0);
            *value = ch.bufferLength.load() == 0 ? 1.0f : 0.0f;
            break;
        case TONAL_ATTRIB_VBR: return fail(TONAL_ERROR_NOTAVAIL, 0);
        case TONAL_ATTRIB_CPU: *value = ch.cpu.load(); break;
        case TONAL_ATTRIB_SRC: *value = static_cast<float>(ch.quality.load()); break;
        case TONAL_ATTRIB_NET_RESUME:
            if (!ch.file || !ch.file->rebufferShare(value, false)) return fail(TONAL_ERROR_NOTAVAIL, 0);
            break;
        case TONAL_ATTRIB_NORAMP:
            if (!ch.buffer) return fail(TONAL_ERROR_NOTAVAIL, 0);
            *value = ch.noRamp.load() ? 1.0f : 0.0f;
            break;
        case TONAL_ATTRIB_BUFFER:
            if (!ch.buffer) return fail(TONAL_ERROR_NOTAVAIL, 0);
            *value = ch.bufferLength.load();
            break;
        case TONAL_ATTRIB_GRANULE: *value = static_cast<float>(ch.blockFrames.load()); break;
        default: {
            if (ch.funcs && ch.funcs->attribute) {
                setError(0);
                if (ch.funcs->attribute(ch.user, attrib, value, 0)) return ok(1);
                if (threadState().error != TONAL_ERROR_ILLTYPE) return 0;
            }
            if (ch.funcs && (ch.funcs->flags & TONAL_ADDON_ATTRIBUTE_EX) && ch.funcs->attributeEx) {
                if (ch.funcs->attributeEx(ch.user, attrib, value, sizeof(float), 0)) return ok(1);
                return 0;
            }
            if (attrib == TONAL_ATTRIB_BITRATE) {
                if (!ch.file) return fail(TONAL_ERROR_NOTAVAIL, 0);
                // A network stream that knows its byte rate answers directly: 16000 bytes per
                // second times 0.008 is 128 kbit/s.
                if (NetFile* nf = asNetFile(ch.file.get()); nf && netByteRate(*nf)) {
                    *value = static_cast<float>(netByteRate(*nf) * 0.008);
                    return ok(1);
                }
                double secs = 0;
                uint64_t len = ch.decoder ? ch.decoder->length() : 0;
                // Otherwise the average is taken from file size and playing time, the decoded
                // length divided by the bytes per second. A file of 4800000 bytes lasting 240 s
                // gives 4800000 / (240 * 125) = 160 kbit/s.
                if (len) secs = static_cast<double>(len) / (ch.freq * ch.frameBytes());
                if (secs <= 0) return fail(TONAL_ERROR_NOTAVAIL, 0);
                *value = static_cast<float>(static_cast<double>(ch.file->length()) / (secs * 125.0));
                return ok(1);
            }
            return fail(TONAL_ERROR_ILLTYPE, 0);
        }
    }
    return ok(1);
}

// Asks the add-on, then the decoder, then the file. A null answer passes the question on, so the
// first source that has the tag wins.
extern "C" const char* TONAL_ChannelGetTags(TONAL_Handle handle, uint32_t type) {
    ChannelRef ref(handle);
    if (!ref) return fail<const char*>(TONAL_ERROR_HANDLE, nullptr);
    Channel& ch = *ref;
    if (ch.funcs && ch.funcs->getTags) {
        if (const char* t = ch.funcs->getTags(ch.user, type)) return ok(t);
    }
    if (ch.decoder) {
        if (const char* t = ch.decoder->tags(type)) return ok(t);
    }
    if (ch.file) {
        if (const char* t = ch.file->tags(type)) return ok(t);
    }
    return fail<const char*>(TONAL_ERROR_NOTAVAIL, nullptr);
}

// Reports a position in the stream's file. An add-on is asked first, and all ones from it means no
// answer, which leaves the question to the file object.
extern "C" uint64_t TONAL_StreamGetFilePosition(TONAL_Handle handle, uint32_t mode) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, ~0ull);
    Channel& ch = *ref;
    if (ch.funcs && ch.funcs->getFilePosition) {
        uint64_t v = ch.funcs->getFilePosition(ch.user, mode);
        if (v != ~0ull) return ok(v);
    }
    if (!ch.file) return fail(ch.funcs ? TONAL_ERROR_NOTAVAIL : TONAL_ERROR_NOTFILE, ~0ull);
    // For these modes the file answers without mainLock, so the caller does not wait for a refill.
    // In mode 8 an all-ones value is passed on as a success.
    if (ch.file->positionWithoutLock(mode)) {
        uint64_t v = ch.file->filePosition(mode);
        return v == ~0ull && mode != 8 ? fail(TONAL_ERROR_NOTAVAIL, ~0ull) : ok(v);
    }
    std::lock_guard lk(ch.mainLock);
    uint64_t v = ch.file->filePosition(mode);
    if (v == ~0ull) return fail(TONAL_ERROR_NOTAVAIL, ~0ull);
    // The decoder may hold bytes it has read but not used, so they are taken off: 65536 read with
    // 4096 held gives 61440.
    if (mode == 0 && ch.decoder) v = static_cast<uint64_t>(static_cast<int64_t>(v) - ch.decoder->fileHeldBytes());
    return ok(v);
}

// Leaves mainLock held after the call returns, so the same thread has to unlock it, once for each
// lock.
extern "C" TONAL_Bool TONAL_ChannelLock(TONAL_Handle handle, TONAL_Bool lock) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
    if (lock) {
        ref->mainLock.lock();
    } else {
        // RecursiveLock::unlock does not check its owner, so a call from a thread that does not
        // hold the lock is refused here.
        if (!ref->mainLock.heldByMe()) return fail(TONAL_ERROR_NOTAVAIL, 0);
        ref->mainLock.unlock();
    }
    return ok(1);
}

// Moves a channel to another initialised device. For a decoding channel that is just a change of
// pointer. A playing channel needs both devices' rendering held off, a new resampler and a fresh
// look at whether the output is running.
extern "C" TONAL_Bool TONAL_ChannelSetDevice(TONAL_Handle handle, uint32_t device) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
    Channel& ch = *ref;
    if (ch.isDeviceStream) return fail(TONAL_ERROR_NOTAVAIL, 0);
    // This value detaches a decoding channel from its device; a channel with a buffer cannot be
    // without one.
    if (device == 0x20000) {
        if (!ch.decoding()) return fail(TONAL_ERROR_NOTAVAIL, 0);
        ch.device.store(nullptr);
        return ok(1);
    }
    Device* nd = deviceAt(static_cast<int>(device));
    if (!nd) return fail(TONAL_ERROR_DEVICE, 0);
    if (nd->initState.load() != 1) return fail(TONAL_ERROR_INIT, 0);
    Device* od = ch.device.load();
    if (od == nd) return fail(TONAL_ERROR_ALREADY, 0);
    if (ch.decoding()) {
        ch.device.store(nd);
        return ok(1);
    }
    // scoped_lock takes the two mutexes without deadlock, even if another thread moves a channel
    // the opposite way. The render mutexes come before mainLock, and that order has to stay.
    std::scoped_lock rl(od->renderMutex, nd->renderMutex);
    std::lock_guard lk(ch.mainLock);
    if ((ch.buffer->flags.load() & kBufPlaying) && nd->outputState.load() == 0) {
        // The new device's output is off, so the channel is marked as paused by the device. The
        // buffer is stopped while the channel still points to the old one.
        ch.setState(kPausedDevice);
        stopBuffer(ch);
    }
    // Has to come before buildResampler, which is given just the channel and finds the new device
    // through it.
    ch.device.store(nd);
    buildResampler(ch);
    {
        std::lock_guard pl(ch.posLock);
        ch.historyCount = 0;
    }
    // The opposite case: a channel paused along with its old device starts again when the new one
    // is running.
    if (ch.hasState(kPausedDevice) && nd->outputState.load() == 1) {
        ch.clearState(kPausedDevice);
        startBuffer(ch);
    }
    return ok(1);
}
