// Lengths, positions, seeking, byte/second conversions and direct data reads.
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/tonal_addon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tonal {

// Counts the bytes that are decoded but not yet heard: those unread in the ring buffer and those
// the device has taken but not finished playing. It takes posLock itself. If asked, it also gives
// the ring position of the first unheard byte.
uint64_t bytesNotHeard(Channel& ch, uint32_t* ringPos) {
    if (!ch.buffer) return 0;
    std::lock_guard pl(ch.posLock);
    if (!ch.bufferInit.load()) return 0;
    Buffer& b = *ch.buffer;
    const uint32_t read = b.readPos.load();
    uint32_t w = ch.writePos;
    // The write position may have wrapped: with a size of 1000, read at 900 and write at 100, 200
    // bytes are waiting. Equal positions mean an empty ring.
    uint64_t u = w >= read ? w - read : w + b.size - read;
    uint64_t inflight = 0;
    const bool playing = ch.hasState(kStarted) && !ch.hasState(kStalled | kPaused);
    Device* d = ch.device.load();
    if (playing && d && ch.historyCount) {
        const double t = now();
        const uint32_t fb = ch.frameBytes();
        uint32_t idx = ch.historyIndex;
        // Steps backwards through the four history slots, since adding 3 and masking moves from 0
        // to 3. It stops at an unused or spent slot.
        for (uint32_t k = 0; k < ch.historyCount; ++k, idx = (idx + 3) & 3) {
            RenderHistory& h = ch.history[idx];
            if (h.frames == 0) break;
            // This block hasn't begun to sound, so all of it counts and the one before it is
            // looked at too.
            if (h.stamp > t) {
                inflight += h.bytes;
                continue;
            }
            // The share still to be played: for 480 frames at 48000 Hz holding 1920 bytes, 4 ms
            // after the stamp 192 frames are gone and 1152 bytes are left. The result is cut to
            // whole frames, and a finished block is marked with zero frames so that later walks
            // end there.
            double part = h.bytes * (1.0 - (t - h.stamp) * h.rate / h.frames);
            int64_t left = static_cast<int64_t>(part);
            left -= left % static_cast<int64_t>(fb);
            if (left <= 0) h.frames = 0;
            else inflight += static_cast<uint64_t>(left);
            break;
        }
    }
    uint64_t total = std::min<uint64_t>(u + inflight, b.size);
    if (ringPos) {
        // The device's bytes lie just behind the read position: read at 100 with 300 in flight and
        // a size of 1000 gives 800.
        int64_t p = static_cast<int64_t>(read) - static_cast<int64_t>(inflight);
        while (p < 0) p += b.size;
        *ringPos = static_cast<uint32_t>(p);
    }
    return total;
}

uint64_t playbackCount(Channel& ch) {
    if (!ch.buffer) return ch.decoded.load();
    uint64_t nh = bytesNotHeard(ch);
    uint64_t dec = ch.decoded.load();
    // Stops at zero, because the two counts are taken one after the other and the difference of
    // unsigned values would wrap.
    return dec > nh ? dec - nh : 0;
}

// posLock held or not needed; marks are written under it.
bool translateCount(Channel& ch, uint64_t count, uint32_t mode, uint64_t& out) {
    // Byte positions go to the add-on just when it keeps its own; other modes always do, and fail
    // below if it has no getPosition. The value ~0 is its failure sign.
    if (ch.funcs && ch.funcs->getPosition && ((mode & 0xFF) != 0 || (ch.funcs->flags & TONAL_ADDON_OWN_POSITIONS))) {
        out = ch.funcs->getPosition(ch.user, count, mode & 0xFF);
        return out != ~0ull;
    }
    if ((mode & 0xFF) != 0) return false;
    std::lock_guard pl(ch.posLock);
    // Searches from the newest mark backwards; the 8-bit index wraps from 0 to 255 by itself. The
    // first mark at or before the count applies: with marks {0, 0} and {5000, 100000}, count 6000
    // is position 101000 and count 4000 is still position 4000.
    uint8_t idx = ch.markIndex;
    for (int k = 0; k < 256; ++k, --idx) {
        const PositionMark& m = ch.marks[idx];
        if (m.count <= count) {
            out = m.position + (count - m.count);
            return true;
        }
    }
    return false;
}

// An add-on that asks for it also sees whether a decode-forward request was turned into a seek.
static uint32_t addonMode(const Channel& ch, uint32_t mode) {
    uint32_t m = mode & 0xFF;
    if (ch.funcs && (ch.funcs->flags & TONAL_ADDON_FULL_MODE)) m |= mode & TONAL_POS_DECODETO;
    if (ch.funcs && (ch.funcs->flags & TONAL_ADDON_INEXACT_SEEKS)) m |= mode & TONAL_POS_INEXACT;
    return m;
}

// The request is checked before mainLock is taken and anything is stopped, so one refused there
// leaves playback as it was. After that the order is: flush the buffer, move the source, set a
// mark, decode any remaining gap, fire the syncs, restart. A seek that fails in the source comes
// after the flush.
bool setPositionLocked(Channel& ch, uint64_t pos, uint32_t mode) {
    const uint32_t m = mode & 0xFF;
    const uint32_t fb = ch.frameBytes();
    if (ch.isDeviceStream || (!ch.proc && !ch.push && !ch.decoder && !ch.funcs)) return fail(TONAL_ERROR_NOTAVAIL, false);
    if (mode & TONAL_POS_RELATIVE) {
        uint64_t cur;
        if (!translateCount(ch, playbackCount(ch), m, cur)) return fail(TONAL_ERROR_NOTAVAIL, false);
        // Unsigned wrap-around makes backward steps work: -400 passed as a 64-bit value plus 1000
        // gives 600.
        pos += cur;
    }
    if ((mode & TONAL_POS_RESET) && pos != 0) return fail(TONAL_ERROR_POSITION, false);
    if (m == 0) pos -= pos % fb;
    const bool own = ch.funcs && (ch.funcs->flags & TONAL_ADDON_OWN_POSITIONS);
    bool decodeTo = (mode & TONAL_POS_DECODETO) != 0;
    if (decodeTo) {
        if (ch.endState.load() != 0) return fail(TONAL_ERROR_ENDED, false);
        // Some add-ons want decode-forward done as an ordinary seek. Others with positions of
        // their own can't have it, as the gap couldn't be counted in bytes.
        if (ch.funcs && (ch.funcs->flags & TONAL_ADDON_DECODETO_SEEKS)) decodeTo = false;
        else if (own) return fail(TONAL_ERROR_NOTAVAIL, false);
    }
    if (decodeTo) {
        if (m != 0) return fail(TONAL_ERROR_NOTAVAIL, false);
        // Decoding can only go forward from the decoder's position, which is ahead of what is
        // being heard.
        if (pos < decodePosition(ch)) return fail(TONAL_ERROR_POSITION, false);
    } else {
        if (ch.flags.load() & TONAL_STREAM_BLOCK) return fail(TONAL_ERROR_NOTAVAIL, false);
        if (ch.funcs && ch.funcs->canSetPosition && !ch.funcs->canSetPosition(ch.user, pos, addonMode(ch, mode)))
            return false;
        if (!ch.funcs) {
            if (m != 0) return fail(TONAL_ERROR_NOTAVAIL, false);
            if (pos != 0) {
                if (!ch.decoder) return fail(TONAL_ERROR_NOTFILE, false);
                uint64_t len = ch.decoder->length();
                // A length of 0 means unknown and isn't checked. The end itself is refused too, as
                // no sample starts there.
                if (len && pos >= len) return fail(TONAL_ERROR_POSITION, false);
            }
        }
    }

    std::lock_guard lk(ch.mainLock);
    ch.setState(kPositioning);
    bool flushed = false;
    bool wasPlaying = false;
    // During a refill the buffer is kept: what is already in it plays out, and the new mark takes
    // effect at the present decoded count. Decode-forward leaves the buffer alone as well.
    if (ch.buffer && !ch.hasState(kRefilling) && !decodeTo) {
        wasPlaying = (ch.buffer->flags.load() & kBufPlaying) != 0;
        stopBuffer(ch);
        resetBuffer(ch);
        dropDeliveriesOf(ch.handle);
        std::lock_guard pl(ch.posLock);
        // With the buffer empty, counting starts again at 0. The mark {0, 0} matches every count,
        // so older marks left in the array are never reached.
        ch.decoded.store(0);
        ch.markIndex = 0;
        ch.marks[0] = {0, 0};
        flushed = true;
    }
    uint64_t reached = pos;
    if (decodeTo) {
        reached = decodePosition(ch);
    } else {
        if (ch.push) {
            std::lock_guard ql(ch.push->m);
            ch.push->data.clear();
        }
        if (ch.funcs && ch.funcs->setPosition) {
            uint64_t r = ch.funcs->setPosition(ch.user, pos, addonMode(ch, mode));
            if (r == ~0ull) {
                ch.clearState(kPositioning);
                // The source's position is now unknown: a decoding channel is ended at its present
                // count, a playing one is no longer started.
                if (ch.decoding()) {
                    ch.endCount.store(ch.decoded.load());
                    ch.endState.store(1);
                } else {
                    ch.clearState(kStarted);
                }
                return fail(TONAL_ERROR_UNKNOWN, false);
            }
            reached = r;
        } else if (ch.decoder) {
            int64_t r = ch.decoder->seek(pos);
            if (r < 0) {
                ch.clearState(kPositioning);
                return fail(TONAL_ERROR_POSITION, false);
            }
            reached = static_cast<uint64_t>(r);
        }
    }
    {
        std::lock_guard pl(ch.posLock);
        // Output from this count on belongs to the position reached, while bytes decoded earlier
        // still translate through the older marks.
        ch.pushMark(ch.decoded.load(), reached);
    }
    ch.endState.store(0);
    if (ch.buffer) ch.buffer->flags.fetch_and(~kBufTailSilent);
    // Decode forward to the exact byte: the whole gap for decode-forward, up to a second after a
    // seek that landed early.
    uint64_t gap = pos > reached ? pos - reached : 0;
    const bool mayDecode = m == 0 && !(mode & TONAL_POS_INEXACT) && !(ch.funcs && (own || ch.funcs->setSync));
    // For 16-bit stereo at 44100 Hz the limit after a seek is 176400 bytes; a larger gap is left,
    // and the position stays where the seek landed. Decode-forward has no limit.
    if (gap && mayDecode && (decodeTo || gap < static_cast<uint64_t>(ch.freq) * fb)) {
        uint32_t piece = 16384;
        if (ch.buffer) piece = std::min(piece, ch.buffer->size);
        piece -= piece % fb;
        std::vector<uint8_t> scratch(piece);
        while (gap) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(gap, piece));
            uint32_t got = decodeStep(ch, scratch.data(), n, false);
            // The channel can be removed while decoding, and then nothing more may be done with
            // it.
            if (ch.removed.load()) return ok(true);
            gap -= got;
            // A short step means no more data for now; the rest of the gap stays and is taken off
            // the position in the mark below.
            if (got < n) break;
        }
        if (ch.buffer) {
            // what was discarded is not part of the playback buffer
            std::lock_guard pl(ch.posLock);
            ch.pushMark(ch.decoded.load(), pos - gap);
        }
    }
    ch.setState(kPositionJustSet);
    ch.clearState(kPositioning);
    // The syncs are told whether the buffer was flushed. A nonzero return ends the call before
    // playback is restarted.
    if (fireSyncs(ch, TONAL_SYNC_SETPOS, flushed ? 1 : 0)) return ok(true);
    if (wasPlaying) {
        // Filled before it starts, so that playback begins with data from the new position. If the
        // fill leaves the channel stalled, it isn't started here.
        firstFill(ch, 0, kFillExplicit);
        if (!ch.hasState(kStalled)) startBuffer(ch);
    }
    return ok(true);
}

}  // namespace tonal

using namespace tonal;

extern "C" uint64_t TONAL_ChannelGetLength(TONAL_Handle handle, uint32_t mode) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, ~0ull);
    Channel& ch = *ref;
    if (ch.funcs && ch.funcs->getLength) {
        setError(0);
        return ch.funcs->getLength(ch.user, mode);
    }
    // A decoder length of 0 means unknown and is reported as not available, not as an empty
    // stream.
    if ((mode & 0xFF) == 0 && ch.decoder && ch.decoder->length()) return ok(ch.decoder->length());
    return fail(TONAL_ERROR_NOTAVAIL, ~0ull);
}

extern "C" uint64_t TONAL_ChannelGetPosition(TONAL_Handle handle, uint32_t mode) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, ~0ull);
    if (auto probe = testProbe(kProbeGetPosition)) probe(handle);
    Channel& ch = *ref;
    uint64_t count = (mode & TONAL_POS_DECODE) ? ch.decoded.load() : playbackCount(ch);
    // Once the stream has ended, the position stops at the end count, even if the playback count
    // runs past it.
    if (ch.buffer && ch.endState.load() != 0) count = std::min(count, ch.endCount.load());
    uint64_t out;
    if (!translateCount(ch, count, mode & 0xFF, out)) return fail(TONAL_ERROR_NOTAVAIL, ~0ull);
    return ok(out);
}

extern "C" TONAL_Bool TONAL_ChannelSetPosition(TONAL_Handle handle, uint64_t pos, uint32_t mode) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
    return setPositionLocked(*ref, pos, mode) ? 1 : 0;
}

extern "C" double TONAL_ChannelBytes2Seconds(TONAL_Handle handle, uint64_t bytes) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, -1.0);
    Channel& ch = *ref;
    return ok(static_cast<double>(bytes) / (static_cast<double>(ch.freq) * ch.frameBytes()));
}

extern "C" uint64_t TONAL_ChannelSeconds2Bytes(TONAL_Handle handle, double seconds) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, ~0ull);
    Channel& ch = *ref;
    // Written this way round so that NaN gives 0 as well as negative times.
    if (!(seconds >= 0)) return ok(0ull);
    const double b = ch.frameBytes();
    // Rounds to the nearest byte first, so that a product such as 3.9999999 still counts as 4,
    // then cuts down to a whole frame.
    double v = std::floor(std::floor(seconds * ch.freq * b + 0.5) / b) * b;
    return ok(static_cast<uint64_t>(v));
}

// Copies what is about to be heard without consuming it, so repeated calls may return the same
// samples. mainLock is held from the measurement to the end of the copy.
static uint32_t readPlayingData(Channel& ch, uint8_t* dst, uint32_t want) {
    std::lock_guard lk(ch.mainLock);
    uint32_t ringPos = 0;
    uint64_t avail = bytesNotHeard(ch, &ringPos);
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(avail, want));
    n -= n % ch.frameBytes();
    Buffer& b = *ch.buffer;
    // The data may wrap round the ring's end: from position 900 of 1000, 300 bytes are copied as
    // 100 and then 200.
    uint32_t first = std::min(n, b.size - ringPos);
    std::memcpy(dst, b.ring + ringPos, first);
    if (n > first) std::memcpy(dst + first, b.ring, n - first);
    return n;
}

namespace tonal {

// A playing channel gives a copy of its buffered data, a decoding one really decodes and moves on.
// 0xFFFFFFFF means failure, with the error set.
uint32_t readChannelData(Channel& ch, uint8_t* dst, uint32_t want) {
    if (!ch.decoding()) {
        if (ch.endState.load() < 0) return fail(TONAL_ERROR_ENDED, 0xFFFFFFFFu);
        return readPlayingData(ch, dst, want);
    }
    std::lock_guard lk(ch.mainLock);
    if (ch.endState.load() != 0) return fail(TONAL_ERROR_ENDED, 0xFFFFFFFFu);
    if (!ch.bufferInit.load()) firstFill(ch, 0, kFillUpdate);
    const uint32_t got = decodeStep(ch, dst, want, false);
    // The end is an error only when nothing was decoded; a last short piece is returned as usual.
    if (got == 0 && ch.endState.load() != 0) return fail(TONAL_ERROR_ENDED, 0xFFFFFFFFu);
    return got;
}

}  // namespace tonal

extern "C" uint32_t TONAL_ChannelGetData(TONAL_Handle handle, void* buffer, uint32_t length) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0xFFFFFFFFu);
    Channel& ch = *ref;
    if (length & 0x20000000u) return fail(TONAL_ERROR_ILLPARAM, 0xFFFFFFFFu);
    if (ch.isDeviceStream) return fail(TONAL_ERROR_NOTAVAIL, 0xFFFFFFFFu);
    // The top bit makes this an FFT request, and the rest of the length is passed on for
    // fftRequest to interpret.
    if (length & 0x80000000u) {
        if (!buffer) return fail(TONAL_ERROR_ILLPARAM, 0xFFFFFFFFu);
        return fftRequest(ch, static_cast<float*>(buffer), length);
    }
    if (length == 0) {
        if (ch.decoding()) return fail(TONAL_ERROR_NOTAVAIL, 0xFFFFFFFFu);
        // A zero length asks how much is buffered and needs no destination.
        return ok(static_cast<uint32_t>(bytesNotHeard(ch)));
    }
    const bool toFloat = (length & TONAL_DATA_FLOAT) != 0;
    uint32_t count = length & 0x0FFFFFFFu;
    const uint32_t fb = ch.frameBytes();
    uint32_t want;
    if (toFloat) {
        // The caller counts in bytes of floats, so the amount to read is worked out from samples:
        // 4096 bytes for 16-bit stereo are 1024 samples, or 2048 bytes of channel data.
        uint32_t samples = count / 4;
        samples -= samples % ch.chans;
        want = samples * ch.bps;
    } else {
        want = count - count % fb;
    }
    if (!buffer) return fail(TONAL_ERROR_ILLPARAM, 0xFFFFFFFFu);
    auto* dst = static_cast<uint8_t*>(buffer);
    const uint32_t got = readChannelData(ch, dst, want);
    if (got == 0xFFFFFFFFu) return got;
    if (toFloat && ch.bps != 4) {
        uint32_t samples = got / ch.bps;
        // Widens the samples in the caller's own buffer, where the narrow ones fill just the
        // front. intToFloat must therefore cope with source and target overlapping.
        intToFloat(dst, reinterpret_cast<float*>(dst), samples, ch.bps);
        return ok(samples * 4);
    }
    return ok(got);
}
