// The filling side of playback buffers: refill sizing, stalls and resumption, the first fill of
// a play, TONAL_ChannelUpdate, and the update thread with its worker pool.
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/core/NetFile.h"
#include "AudioLibrary/tonal_addon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonal {

// Keeps the copies beyond both ends of the ring in step with it, so that code reading a few frames
// around a position needs no wrapping at the seam. Call it after writing to the ring; bytes must
// not exceed b.size.
void refreshMirrors(Buffer& b, uint32_t from, uint32_t bytes) {
    const uint32_t fb = b.frameBytes;
    const uint32_t head = 32 * fb;  // ring start mirrored after the end
    const uint32_t tail = 31 * fb;  // ring end mirrored before the start
    uint32_t end = from + bytes;
    // the written range may wrap
    auto touches = [&](uint32_t lo, uint32_t hi) {
        // A wrapped range is tested as two pieces: with size 1000, from 900 and bytes 200, end is
        // 1100, so the pieces are 900 to 1000 and 0 to 100.
        if (end <= b.size) return from < hi && lo < end;
        return (from < hi && lo < b.size) || (lo < end - b.size);
    };
    if (touches(0, std::min(head, b.size))) std::memcpy(b.ring + b.size, b.ring, std::min(head, b.size));
    if (b.size >= tail && touches(b.size - tail, b.size)) std::memcpy(b.ring - tail, b.ring + b.size - tail, tail);
}

namespace {

// Holds kRefilling for the scope of a refill, so that each early return clears it as well.
struct RefillMark {
    Channel& ch;
    explicit RefillMark(Channel& c) : ch(c) { ch.setState(kRefilling); }
    ~RefillMark() { ch.clearState(kRefilling); }
};

// Equal positions count as empty, not full, so a fill must stop short of the read position. Size
// 1000, write 100 and read 900 give 200 bytes.
uint32_t bufferedBytes(const Channel& ch) {
    const Buffer& b = *ch.buffer;
    uint32_t w = b.writePos.load(), r = b.readPos.load();
    return w >= r ? w - r : w + b.size - r;
}

// Decodes up to bytes into the ring at the write position (in two pieces where the ring wraps).
uint32_t fillRingAtWritePos(Channel& ch, uint32_t bytes) {
    Buffer& b = *ch.buffer;
    uint32_t start = ch.writePos;
    uint32_t first = std::min(bytes, b.size - start);
    b.flags.fetch_and(~kBufTailSilent);
    uint32_t got = decodeStep(ch, b.ring + start, first, true);
    if (ch.removed.load()) return got;
    // The second piece is decoded only if the first came back full and the stream has not ended;
    // otherwise it would leave a gap before the wrap. A short count can also mean the channel was
    // removed, so callers test that first.
    if (got == first && bytes > first && ch.endState.load() == 0) got += decodeStep(ch, b.ring, bytes - first, true);
    return got;
}

// Puts 32 silent frames behind the last data without moving the write position. The fill limits in
// refill() leave at least these 32 frames free, so unread data is not overwritten. One-byte
// samples are unsigned, with silence at 128.
void writeTailSilence(Channel& ch) {
    Buffer& b = *ch.buffer;
    const uint32_t fb = b.frameBytes;
    const uint8_t fill = b.bps == 1 ? 128 : 0;
    uint32_t pos = ch.writePos;
    for (uint32_t i = 0; i < 32; ++i) {
        std::memset(b.ring + pos, fill, fb);
        refreshMirrors(b, pos, fb);
        pos += fb;
        if (pos >= b.size) pos = 0;
    }
    b.flags.fetch_or(kBufTailSilent);
}

}  // namespace

// Tops up the ring in three stages: decide whether a stalled channel may go on, work out how many
// bytes to decode, then decode and update the stall state. amount is in bytes for kFillRender and
// in milliseconds for the other kinds. The callers here hold ch.mainLock.
void refill(Channel& ch, uint32_t amount, int kind) {
    if (!ch.buffer) return;
    RefillMark mark(ch);
    if (ch.endState.load() != 0) return;
    Buffer& b = *ch.buffer;
    NetFile* net = ch.file ? asNetFile(ch.file.get()) : nullptr;
    if ((b.flags.load() & kBufStarving) && !ch.hasState(kStalled)) {
        ch.setState(kStalled);
        if (net) netStallBegins(*net);
        if (fireSyncs(ch, TONAL_SYNC_STALL, 0)) return;
    }
    // a download still short of what it must hold before playing (on)
    if (net && !netCanResume(*net)) {
        ch.setState(kStalled);
        return;
    }
    if (ch.hasState(kStalled) && ch.funcs && ch.funcs->canResume && !ch.funcs->canResume(ch.user)) return;

    const int64_t c = ch.frameBytes();
    const double rate = ch.rate.load();
    int64_t want = kind == kFillRender ? static_cast<int64_t>(amount)
                                        : c * static_cast<int64_t>(std::floor(amount * 0.001 * rate));
    // Free space from the write position up to the read position. Size 40000, read 10000 and write
    // 30000 give -20000, hence 20000; equal positions give the whole ring.
    int64_t f = static_cast<int64_t>(b.readPos.load()) - static_cast<int64_t>(ch.writePos);
    if (f <= 0) f += b.size;
    const int64_t guard = 32 * c;
    int64_t keep = 0;  // what the output needs buffered before the next fill
    if (kind == kFillRender) {
        keep = want + bufferedBytes(ch);
        f -= guard;
    } else {
        Device* d = ch.device.load();
        double outRate = d ? d->rate.load() : rate;
        if (outRate <= 0) outRate = rate;
        uint32_t frames = d ? d->lastFrames.load() : 0;
        uint32_t mult = (d && d->kind != DeviceKind::None) ? 2 : 1;
        // The output's need in whole milliseconds, rounded up: 480 frames with mult 2 at 48000 Hz
        // make 992 * 1000 / 48000, so 21 ms, which the next line turns into bytes at the channel's
        // own rate.
        double P = std::ceil((frames * mult + 32) * 1000.0 / outRate);
        keep = c * static_cast<int64_t>(std::floor(P * 0.001 * rate));
        // size - f is what is buffered, so this raises want to at least the shortfall against
        // keep: size 40000, f 38000 and keep 8064 need 6064 bytes.
        want = std::max(want, f + keep - static_cast<int64_t>(b.size));
        if (kind == kFillExplicit) {
            f -= guard;
        } else {
            // The part of the ring past the configured buffer length is treated as not free, so
            // ordinary fills stop at that length; an explicit fill may go on up to the guard.
            int64_t beyond = static_cast<int64_t>(b.size) -
                             c * static_cast<int64_t>(std::floor(ch.bufferLength.load() * ch.freq));
            f -= std::max(guard, beyond);
        }
    }
    if (ch.push) {
        std::lock_guard ql(ch.push->m);
        want = static_cast<int64_t>(ch.push->data.size());
        // An ended, empty queue still asks for one frame; with 0 the decode below would be
        // skipped.
        if (want == 0 && ch.push->ended) want = c;
    }
    if (uint32_t k = ch.blockFrames.load()) {
        int64_t g = c * k;
        // Rounds up to whole blocks, then down to the blocks that fit: with g 1024, want 1500
        // becomes 2048, and f 1800 cuts it to 1024.
        want = (want + g - 1) / g * g;
        want = std::min(want, f) / g * g;
    } else {
        want = std::min(want, f);
    }
    want -= want % c;

    if (want > 0) {
        uint32_t total = static_cast<uint32_t>(want);
        uint32_t got = fillRingAtWritePos(ch, total);
        if (ch.removed.load()) return;
        // A sync at the stream's end may have set its position again (a mixer that takes its next
        // source in as it ends): the stream goes on at once, as far as the output needs before the
        // next fill, or the output would run into silence at the join.
        if (got < total && ch.endState.load() == 0) {
            int64_t more = std::min<int64_t>(total - got, keep - static_cast<int64_t>(bufferedBytes(ch)));
            if (uint32_t k = ch.blockFrames.load()) {
                const int64_t g = c * k;
                more = std::min<int64_t>((more + g - 1) / g * g, total - got);
            }
            more -= more % c;
            if (more > 0) got += fillRingAtWritePos(ch, static_cast<uint32_t>(more));
            if (ch.removed.load()) return;
        }
        if (got < total || ch.endState.load() != 0) writeTailSilence(ch);
    }

    bool notStarted = !ch.hasState(kStarted);
    // Before the start only the flag is kept and no sync is fired; firstFill() reports the stall
    // once kStarted is set.
    if (kind == kFillPlay || notStarted) {
        if (bufferedBytes(ch) == 0 && ch.endState.load() == 0) ch.setState(kStalled);
        else ch.clearState(kStalled);
    } else if (ch.hasState(kStalled) && !ch.hasState(kPaused)) {
        // Resuming takes more than one buffered frame, unless the stream has ended and no more
        // will come.
        if (bufferedBytes(ch) > static_cast<uint32_t>(c) || ch.endState.load() != 0) {
            ch.clearState(kStalled);
            if (!ch.hasState(kPausedDevice)) startBuffer(ch);
            if (deliveriesQueuedFor(ch.handle)) wakeSyncThread();
            fireSyncs(ch, TONAL_SYNC_STALL, 1);
        }
    }
}

// Prepares the buffer if it is not initialised, fills it, and for kFillPlay marks the channel
// started. There is no return in between, so the thread's activity value is put back at the end.
void firstFill(Channel& ch, uint32_t amountMs, int kind) {
    ThreadState& ts = threadState();
    uint32_t prev = ts.activity;
    if (prev == 0) ts.activity = 2;
    std::lock_guard lk(ch.mainLock);
    if (ch.endState.load() == 0) {
        if (!ch.bufferInit.load()) {
            resetDsps(ch);
            if (ch.buffer) {
                Device* d = ch.device.load();
                if (ch.quality.load() > 0 && !ch.buffer->table.load() && d) buildResampler(ch);
                std::lock_guard pl(ch.posLock);
                // Both buffer positions and the channel's own write position go to 0 together
                // under posLock, so a holder of that lock does not see a half-reset ring.
                ch.buffer->readPos.store(0);
                ch.buffer->writePos.store(0);
                ch.buffer->flags.fetch_or(kBufRewound);
                ch.writePos = 0;
            }
            ch.setState(kPositionJustSet);
            ch.bufferInit.store(true);
        }
        if (ch.buffer && (kind == kFillExplicit || ch.bufferLength.load() > 0)) {
            uint32_t buffered;
            {
                const Buffer& b = *ch.buffer;
                uint32_t w = b.writePos.load(), r = b.readPos.load();
                buffered = w >= r ? w - r : w + b.size - r;
            }
            // A play with data still buffered goes on from that data instead of decoding more
            // first.
            if (kind != kFillPlay || buffered == 0) {
                uint32_t period = config().updatePeriodMs.load();
                uint32_t amount = amountMs ? amountMs : (period ? 2 * period : 200);
                refill(ch, amount, kind == kFillPlay ? kFillPlay : kFillExplicit);
            }
        }
        if (kind == kFillPlay) {
            ch.clearState(kPaused | kPausedDevice);
            ch.setState(kStarted);
            if (ch.hasState(kStalled)) fireSyncs(ch, TONAL_SYNC_STALL, 0);
        }
    }
    ts.activity = prev;
}

}  // namespace tonal

using namespace tonal;

extern "C" TONAL_Bool TONAL_ChannelUpdate(TONAL_Handle handle, uint32_t length) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
    Channel& ch = *ref;
    if (ch.decoding()) return fail(TONAL_ERROR_NOTAVAIL, 0);
    if (ch.endState.load() != 0) return fail(TONAL_ERROR_ENDED, 0);
    std::lock_guard lk(ch.mainLock);
    // firstFill() locks mainLock again below, so the lock has to be re-entrant; a call from inside
    // a refill on the same thread therefore gets this far and is turned away here.
    if (ch.hasState(kRefilling)) return fail(TONAL_ERROR_ALREADY, 0);
    uint32_t period = config().updatePeriodMs.load();
    uint32_t amount = length ? length : (period ? 2 * period : 200);
    if (!ch.bufferInit.load()) firstFill(ch, amount, kFillExplicit);
    else refill(ch, amount, kFillExplicit);
    return ok(1);
}
