// The decode step: runs a channel's source (stream procedure, push queue, decoder or add-on),
// cuts reads at position syncs, fires end and position events, loops, and runs the DSP chain.
// Every refill and every TONAL_ChannelGetData of a decoding channel goes through it.
#include "AudioLibrary/core/FileObject.h"
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/tonal_addon.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tonal {

namespace {

double cpuNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint32_t readPush(PushQueue& q, uint8_t* dst, uint32_t want) {
    std::lock_guard lk(q.m);
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(want, q.data.size()));
    if (dst) std::copy(q.data.begin(), q.data.begin() + n, dst);
    q.data.erase(q.data.begin(), q.data.begin() + n);
    if (q.data.empty() && q.ended) {
        q.data.shrink_to_fit();
        return n | TONAL_STREAMPROC_END;
    }
    return n;
}

// One call to the channel's source; the result follows the stream-procedure convention.
uint32_t callSource(Channel& ch, uint8_t* dst, uint32_t want) {
    if (ch.isDeviceStream) return want;
    if (ch.push) return readPush(*ch.push, dst, want);
    if (!ch.decoder && !ch.proc) return 0;
    uint32_t got = 0;
    // A decoder asks to go on without data while it turns to the next logical stream; a few
    // such turns in a row are plenty.
    int emptyTurns = 0;
    for (;;) {
        uint32_t r = ch.decoder ? ch.decoder->read(dst + got, want - got) : ch.proc(ch.handle, dst + got, want - got, ch.user);
        uint32_t n = r & 0x3FFFFFFFu;
        if (n > want - got) return got | TONAL_STREAMPROC_END;
        got += n;
        if (r & TONAL_STREAMPROC_END) return got | TONAL_STREAMPROC_END;
        if ((r & TONAL_STREAMPROC_MORE) && got < want && (n > 0 || (ch.decoder && ++emptyTurns < 4))) continue;
        return got;
    }
}

// How much of a growing file must be written beyond the read position before the channel's
// source may read on. A decoder reads whole frames, blocks or pages, some into buffers of
// their own; one that met the written edge inside them would take it for the end or lose its
// place, so the channel waits here instead, whatever the format: three seconds of the coded
// data, at least twice the most one call of the source has read, and never less than 64 KiB.
uint64_t readAheadBytes(Channel& ch) {
    const double pcmPerSecond = static_cast<double>(ch.freq) * ch.frameBytes();
    if (ch.fileBytesPerSecond <= 0) {
        uint64_t pcm = 0;
        if (ch.funcs && ch.funcs->getLength) pcm = ch.funcs->getLength(ch.user, TONAL_POS_BYTE);
        else if (ch.decoder) pcm = ch.decoder->length();
        const uint64_t coded = ch.file->length();
        if (pcm && pcm != ~0ull && coded) ch.fileBytesPerSecond = static_cast<double>(coded) * pcmPerSecond / static_cast<double>(pcm);
    }
    // Unknown: as many bytes as the decoded sound takes, more than any coded format needs.
    const double perSecond = ch.fileBytesPerSecond > 0 ? ch.fileBytesPerSecond : pcmPerSecond;
    return std::max({uint64_t{64} << 10, static_cast<uint64_t>(perSecond * 3), 2 * ch.largestFileRead});
}

std::vector<SyncEntry*> snapshotSyncs(Channel& ch) {
    std::lock_guard lk(ch.syncLock);
    return ch.syncs;
}

bool isActive(const SyncEntry* e, uint32_t type) { return e->type.load() == type; }

}  // namespace

uint64_t decodePosition(Channel& ch) {
    uint64_t out = 0;
    std::lock_guard pl(ch.posLock);
    if (!translateCount(ch, ch.decoded.load(), 0, out)) return ch.decoded.load();
    return out;
}

uint32_t decodeStep(Channel& ch, uint8_t* dst, uint32_t size, bool toRing) {
    if (size == 0) return 0;
    std::lock_guard lk(ch.mainLock);
    const double t0 = cpuNow();
    const uint32_t fb = ch.frameBytes();
    const bool addonOwn = ch.funcs && (ch.funcs->flags & TONAL_ADDON_OWN_POSITIONS);
    const bool blockDsp = ch.blockFrames.load() != 0;
    uint32_t produced = 0;
    int emptyEndRounds = 0;
    bool gone = false;
    while (produced < size && !gone) {
        uint32_t want = size - produced;
        bool cut = false;
        if (ch.hasSyncs.load() && !addonOwn) {
            uint64_t P = decodePosition(ch);
            bool justSet = ch.hasState(kPositionJustSet);
            for (SyncEntry* e : snapshotSyncs(ch)) {
                if (!isActive(e, TONAL_SYNC_POS)) continue;
                uint64_t T = e->param;
                if (T - P > want) continue;
                if (T > P) {
                    want = static_cast<uint32_t>(T - P);
                    cut = true;
                } else if (justSet) {
                    std::lock_guard sl(ch.syncLock);
                    ch.syncCleanup.fetch_add(2);
                    gone = fireSync(ch, *e, ch.decoded.load(), 0);
                    ch.syncCleanup.fetch_sub(2);
                    if (gone) break;
                }
            }
            if (gone) break;
        }
        ch.clearState(kPositionJustSet);
        if (ch.endState.load() != 0) break;

        // A file still being written: the source reads only where the download has gone far
        // enough ahead, and otherwise the channel stalls until it has.
        // (Asking also takes a length the application shortened.)
        const bool growing = ch.file && !ch.push && !ch.isDeviceStream && ch.file->growing();
        const bool edgeSafe = ch.decoder && ch.decoder->readsToAnyEdge();
        if (growing && !edgeSafe && !ch.file->hasDataAhead(readAheadBytes(ch))) break;
        const uint64_t fileBefore = growing ? ch.file->position() : 0;
        uint32_t r = callSource(ch, dst + produced, want);
        if (growing && ch.file->position() > fileBefore)
            ch.largestFileRead = std::max(ch.largestFileRead, ch.file->position() - fileBefore);
        bool end = (r & TONAL_STREAMPROC_END) != 0;
        uint32_t n = r & 0x3FFFFFFFu;
        if (n > want) {
            end = true;
            n = 0;
        }
        n -= n % fb;
        if (!end && n < want && ch.file && ch.decoder && !ch.funcs && ch.file->atEnd()) end = true;
        if (n == 0 && !end) break;

        if (n) {
            if (!blockDsp) runDspChain(ch, dst + produced, n);
            std::lock_guard pl(ch.posLock);
            ch.decoded.fetch_add(n);
            if (toRing && ch.buffer) {
                refreshMirrors(*ch.buffer, ch.writePos, n);
                ch.writePos += n;
                if (ch.writePos >= ch.buffer->size) ch.writePos -= ch.buffer->size;
                if (!blockDsp) ch.buffer->writePos.store(ch.writePos, std::memory_order_release);
            }
        }
        produced += n;

        if ((cut || end) && !addonOwn) {
            uint64_t M = decodePosition(ch);
            if (end) {
                ch.endCount.store(ch.decoded.load());
                ch.endState.store(1);
                if (ch.decoder) ch.decoder->setLength(M);
            }
            std::lock_guard sl(ch.syncLock);
            ch.syncCleanup.fetch_add(2);
            for (SyncEntry* e : std::vector<SyncEntry*>(ch.syncs)) {
                uint32_t t = e->type.load();
                bool fire = (end && t == TONAL_SYNC_END) || (n > 0 && t == TONAL_SYNC_POS && e->param == M);
                if (!fire) continue;
                if (fireSync(ch, *e, ch.decoded.load(), 0)) {
                    gone = true;
                    break;
                }
            }
            ch.syncCleanup.fetch_sub(2);
            if (gone) break;
        } else if (end) {
            ch.endCount.store(ch.decoded.load());
            ch.endState.store(1);
        }

        if (end) {
            bool loops = (ch.flags.load() & TONAL_SAMPLE_LOOP) && (ch.decoder || ch.funcs);
            if (!loops) break;
            if (n == 0 && ++emptyEndRounds > 1) break;
            if (!setPositionLocked(ch, 0, 0)) break;
            ch.clearState(kPositionJustSet);
            continue;
        }
        if (n < want) break;
    }
    if (blockDsp && produced) {
        runDspChain(ch, dst, produced);
        if (toRing && ch.buffer) {
            std::lock_guard pl(ch.posLock);
            refreshMirrors(*ch.buffer, static_cast<uint32_t>(dst - ch.buffer->ring), produced);
            ch.buffer->writePos.store(ch.writePos, std::memory_order_release);
        }
    }
    if (produced) {
        double D = static_cast<double>(produced) / (ch.rate.load() * fb);
        double W = cpuNow() - t0;
        float prev = ch.cpu.load();
        ch.cpu.store(static_cast<float>(D >= 1 ? W * 100 / D : (1 - D) * prev + W * 100));
    }
    if (!gone) cleanupSyncs(ch);
    return produced;
}

}  // namespace tonal
