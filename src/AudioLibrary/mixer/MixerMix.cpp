// The mixing procedure: pulls every source, resamples it to the mixer's rate, applies its gains
// and sums it into the mixer's buffer. Runs with the mixer channel's lock held by the core.
#include "AudioLibrary/mixer/MixerInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonal::mix {

namespace {

// A failed count comes back as all ones; it is taken as 0 so that record positions are not built
// on that huge number.
uint64_t coreCount(Mixer& m) {
    uint64_t c = svc().getCount(m.handle, 0);
    return c == ~0ull ? 0 : c;
}

// Adds k frames to out, so several sources can share one buffer. Frame i is scaled by the current
// gain plus i steps; the stored gains stay as they are until advanceGains moves them on by the
// same k.
void kernel(Mixer& m, Source& s, const float* in, float* out, uint32_t k) {
    const uint32_t mc = m.chans, sc = s.schans;
    if (s.matrix) {
        float g = s.mCur;
        for (uint32_t i = 0; i < k; ++i, g += s.mDelta) {
            const float* f = in + static_cast<size_t>(i) * sc;
            float* o = out + static_cast<size_t>(i) * mc;
            for (uint32_t r = 0; r < mc; ++r) {
                float acc = 0;
                for (const MatrixTap& t : s.rows[r]) acc += f[t.in] * t.coef;
                o[r] += acc * g;
            }
        }
        return;
    }
    float* g = s.gCur.data();
    const float* d = s.gDelta.data();
    if (sc == 1) {
        const uint32_t off = s.outOffset;
        for (uint32_t i = 0; i < k; ++i) {
            float v = in[i];
            float* o = out + static_cast<size_t>(i) * mc + off;
            const float g0 = g[0] + d[0] * static_cast<float>(i);
            o[0] += v * g0;
            if (s.monoDup) o[1] += v * (g[1] + d[1] * static_cast<float>(i));
        }
        return;
    }
    // Channels that would run past the mixer's frame are dropped: six source channels on a stereo
    // mixer give n = 2. The inner min keeps an offset beyond the frame from wrapping the unsigned
    // subtraction.
    const uint32_t n = std::min(sc, mc - std::min(mc, s.outOffset));
    if (sc == 2 && mc == 2 && s.outOffset == 0) {
        const float g0 = g[0], g1 = g[1], d0 = d[0], d1 = d[1];
        for (uint32_t i = 0; i < k; ++i) {
            const float fi = static_cast<float>(i);
            out[2 * i] += in[2 * i] * (g0 + d0 * fi);
            out[2 * i + 1] += in[2 * i + 1] * (g1 + d1 * fi);
        }
        return;
    }
    for (uint32_t i = 0; i < k; ++i) {
        const float* f = in + static_cast<size_t>(i) * sc;
        float* o = out + static_cast<size_t>(i) * mc + s.outOffset;
        for (uint32_t c = 0; c < n; ++c) o[c] += f[c] * (g[c] + d[c] * static_cast<float>(i));
    }
}

// Moves the gains on by k frames; at the end of a ramp they snap to their targets and, while an
// envelope runs, follow it to its next node.
void advanceGains(Source& s, uint32_t k) {
    if (s.ramp == 0) return;
    if (k < s.ramp) {
        for (size_t i = 0; i < s.gCur.size(); ++i) s.gCur[i] += s.gDelta[i] * static_cast<float>(k);
        s.mCur += s.mDelta * static_cast<float>(k);
        s.ramp -= k;
        return;
    }
    // Copying the targets removes the rounding error gathered over the steps. The next stretch of
    // an envelope is set up by mixChunks, which calls computeGains after this.
    s.gCur = s.gTarget;
    std::fill(s.gDelta.begin(), s.gDelta.end(), 0.0f);
    s.mCur = s.mTarget;
    s.mDelta = 0;
    s.ramp = 0;
}

void dropConsumed(Source& s) {
    // A large step can put the read position beyond the frames held. With pos = 10 and 8 frames, 8
    // are dropped and pos stays at 2, which skips frames still to be read. histStart grows by the
    // same amount, so histStart + pos still names the same input frame.
    uint64_t drop = s.pos;
    if (drop == 0) return;
    drop = std::min<uint64_t>(drop, s.histFrames);
    s.hist.erase(s.hist.begin(), s.hist.begin() + static_cast<ptrdiff_t>(drop * s.schans));
    s.histFrames -= static_cast<uint32_t>(drop);
    s.pos -= drop;
    s.histStart += static_cast<int64_t>(drop);
    if (s.draining) s.realEnd = s.realEnd > drop ? s.realEnd - static_cast<uint32_t>(drop) : 0;
}

// Appends frames read from the source; false when the source is gone (error 5).
bool readSource(Mixer& m, Source& s, uint64_t frames, uint32_t& got) {
    got = 0;
    const uint32_t sc = s.schans;
    const uint32_t fb = sc * s.sbps;
    uint64_t bytes64 = std::min<uint64_t>(frames * fb, 0x0FFFFFFFull);
    uint32_t bytes = static_cast<uint32_t>(bytes64 - bytes64 % fb);
    if (bytes == 0) return true;
    if (m.readBuf.size() * 4 < bytes) m.readBuf.resize((bytes + 3) / 4);
    uint32_t r = TONAL_ChannelGetData(s.handle, m.readBuf.data(), bytes);
    if (r == 0xFFFFFFFFu) {
        // An invalid handle means the source is gone. Any other failure counts as an empty read,
        // and mixChunks then checks whether the source has stopped.
        if (TONAL_ErrorGetCode() == TONAL_ERROR_HANDLE) return false;
        return true;
    }
    r -= r % fb;
    got = r / fb;
    if (!got) return true;
    const size_t samples = static_cast<size_t>(got) * sc;
    // With 8 taps, 3 copies go in front, which puts the first real frame under the filter's
    // centre. histStart becomes -3, so input frame 0 is the fourth frame of the history.
    const size_t pre = s.needPrePad ? static_cast<size_t>(s.taps / 2 - 1) : 0;
    const size_t at = s.hist.size();
    s.hist.resize(at + (pre + got) * sc);
    float* dst = s.hist.data() + at + pre * sc;
    if (s.sbps == 4) std::memcpy(dst, m.readBuf.data(), samples * 4);
    else svc().intToFloat(m.readBuf.data(), dst, static_cast<uint32_t>(samples), s.sbps);
    if (pre) {
        // a fresh start: the frames before the first one repeat it, so the filter starts smoothly
        for (size_t i = 0; i < pre; ++i) std::copy(dst, dst + sc, s.hist.data() + at + i * sc);
        s.histFrames += static_cast<uint32_t>(pre);
        s.histStart = -static_cast<int64_t>(pre);
        s.needPrePad = false;
    }
    s.histFrames += got;
    return true;
}

// Pads the history with L/2 copies of the last frame so the filter plays out what it holds.
void startDrain(Source& s) {
    s.draining = true;
    s.realEnd = s.histFrames;
    if (s.histFrames == 0) return;
    const uint32_t sc = s.schans;
    // Has to be a copy, since inserting into hist may move the storage that the frame lies in.
    std::vector<float> last(s.hist.end() - sc, s.hist.end());
    for (uint32_t i = 0; i < s.taps / 2; ++i) s.hist.insert(s.hist.end(), last.begin(), last.end());
    s.histFrames += s.taps / 2;
}

void readAttributes(Source& s, bool& gone) {
    float f = 0, v = 0, p = 0;
    if (!TONAL_ChannelGetAttribute(s.handle, TONAL_ATTRIB_FREQ, &f) ||
        !TONAL_ChannelGetAttribute(s.handle, TONAL_ATTRIB_VOL, &v) ||
        !TONAL_ChannelGetAttribute(s.handle, TONAL_ATTRIB_PAN, &p)) {
        gone = true;
        return;
    }
    if (f != s.freqAttr) {
        s.freqAttr = f;
        computeStep(s);
    }
    // attrsValid forces new gains when volume and pan are the same but an envelope was set or the
    // gains were reset. A change in mid-ramp starts a new ramp from the gains reached so far, so
    // there is no jump.
    if (!s.attrsValid || v != s.vol || p != s.pan) {
        s.vol = v;
        s.pan = p;
        s.attrsValid = true;
        computeGains(s, rampLength(s, s.starting));
    }
}

// Mixes up to frames frames of one source into out (NULL: advance only); returns the frames the
// source produced. Source mutex held.
uint32_t mixChunks(Mixer& m, Source& s, float* out, uint32_t frames, bool& ended, bool& gone) {
    uint32_t left = frames;
    float* o = out;
    while (left > 0) {
        if (s.state.load() & kPrime) primeHistory(s);
        uint32_t X = std::min<uint32_t>(left, 65536);
        // Gains must run in a straight line within a chunk, so it ends with the ramp or at the
        // next volume or pan node. Asked for 1000 frames with 220 left in a ramp, the loop takes
        // at most 220 first. A ramp needs no node test here because computeGains has already cut
        // it to the nearest node.
        if (s.ramp > 0) X = std::min(X, s.ramp);
        else
            for (int e = 1; e <= 2; ++e)
                if (uint64_t d = s.env[e].toNode()) X = static_cast<uint32_t>(std::min<uint64_t>(X, d));
        if (uint64_t d = s.env[0].toNode()) X = static_cast<uint32_t>(std::min<uint64_t>(X, d));
        // A sliding frequency is followed in chunks of at most 1/50 second, 882 frames at 44100
        // Hz, each with one fixed resampling step.
        if (s.env[0].changing()) {
            X = std::min(X, m.freq < 5050 ? 100u : m.freq / 50);
            computeStep(s);
        }
        X = std::min(X, framesPerRead(s));  // keep each read bounded

        uint32_t k = framesAvailable(s, X);
        uint32_t got = 0;
        if (k < X && !s.draining) {
            uint64_t need = inputNeeded(s, X);
            // The padding that readSource will put in front counts as held; otherwise a fresh
            // source would be asked for more frames than it needs.
            uint64_t have = s.histFrames + (s.needPrePad ? s.taps / 2 - 1 : 0);
            if (need > have) {
                if (!readSource(m, s, need - have, got)) {
                    gone = true;
                    break;
                }
                // A short read alone may be a stall, so the history is padded for the ending only
                // if the source has also stopped.
                if (got < need - have && TONAL_ChannelIsActive(s.handle) == TONAL_ACTIVE_STOPPED) startDrain(s);
            }
            k = framesAvailable(s, X);
            // A sync fired by the read may have set an envelope or attribute of this very
            // source: apply it to this chunk, or the envelope's clock would run a chunk ahead of
            // the gains and jump when they catch up.
            if (s.state.load() & kReadAttributes) {
                s.state.fetch_and(~kReadAttributes);
                readAttributes(s, gone);
                if (gone) break;
            }
        }
        if (k == 0) {
            if (s.draining) ended = true;
            break;
        }
        // A silent source skips resampling and mixing, but its position, gains and envelopes still
        // move on below, so it stays in time.
        const bool silent = s.ramp == 0 && (s.matrix ? s.mCur == 0 : std::all_of(s.gCur.begin(), s.gCur.end(),
                                                                                   [](float g) { return g == 0; }));
        if (o && !silent) kernel(m, s, resample(m, s, k), o, k);
        // Trimming the history has to wait until the kernel is done, because resample may return a
        // pointer straight into it.
        advanceResampler(s, k);
        dropConsumed(s);
        // gains and envelopes
        const bool rampEnds = s.ramp > 0 && k >= s.ramp;
        advanceGains(s, k);
        bool envNode = false;
        for (int e = 0; e < 3; ++e) {
            const size_t before = s.env[e].cur;
            const bool wasActive = s.env[e].active();
            // The source is not taken out here: the bit is acted on by the sweep at the end of
            // mixingProc.
            if (s.env[e].advance(k) && (s.env[e].type & TONAL_MIXER_ENV_REMOVE)) s.state.fetch_or(kRemoved);
            if (wasActive && (s.env[e].cur != before || !s.env[e].active())) {
                envNode = true;
                if (e == 0) computeStep(s);
            }
        }
        // By now the gains and the envelope clocks have both moved by k, so the new segment starts
        // from the value at the right moment. A ramp still running is left to finish first.
        if ((rampEnds || envNode) && (s.env[1].active() || s.env[2].active() || envNode) && s.ramp == 0)
            computeGains(s, 0);
        left -= k;
        if (o) o += static_cast<size_t>(k) * m.chans;
        if (k < X) {
            if (s.draining) {
                ended = true;
                break;
            }
            // A short chunk is tried again while reads still deliver data. A source that is itself
            // a mixer gets no second try in this call.
            if (got == 0 || (s.state.load() & kIsMixer)) break;
        }
    }
    return frames - left;
}

}  // namespace

// Takes the resampler back to a fresh start, so the next read pads the front again; the filter
// table and the step are kept. Clearing kPrime makes this happen once per request.
void primeHistory(Source& s) {
    s.state.fetch_and(~kPrime);
    s.hist.clear();
    s.histFrames = 0;
    s.histStart = 0;
    s.pos = 0;
    s.frac = 0;
    s.needPrePad = true;
    s.draining = false;
    s.realEnd = 0;
}

void addRecord(Source& s, uint64_t mixerPos) {
    if (s.mixer->window == 0) return;
    // The input frame under the filter's centre is the one the output stands for. Just after the
    // first read with 8 taps, histStart = -3 and pos = 0 give -3 + 0 + 4 - 1 = 0.
    int64_t centre = s.histStart + static_cast<int64_t>(s.pos) + s.taps / 2 - 1;
    PositionRecord r{mixerPos, static_cast<uint64_t>(std::max<int64_t>(centre, 0)) * s.schans * s.sbps};
    // The newest record goes in front. Those older than the window are dropped from the back, but
    // the last one left is kept whatever its age.
    s.records.push_front(r);
    while (s.records.size() > 1 && s.records.back().mixerPos + s.mixer->window < mixerPos) s.records.pop_back();
}

uint64_t audiblePosition(Mixer& m) {
    // For a decoding mixer the audible position is estimated as the decoded count less the
    // latency, and held at 0 until that much has been decoded.
    if (m.decoding()) {
        uint64_t c = coreCount(m);
        uint64_t lat = m.latency.load();
        return c > lat ? c - lat : 0;
    }
    uint64_t c = svc().getCount(m.handle, 1);
    return c == ~0ull ? 0 : c;
}

uint32_t mixingProc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
    Mixer& m = *static_cast<Mixer*>(user);
    m.mixing.store(true);
    const uint32_t fb = m.frameBytes();
    const uint32_t n = length / fb;
    const uint32_t samples = n * m.chans;
    float* mix = nullptr;
    if (buffer) {
        if (m.bps == 4) {
            mix = static_cast<float*>(buffer);
        } else {
            try {
                if (m.mixBuf.size() < samples) m.mixBuf.resize(samples);
            } catch (const std::bad_alloc&) {
                m.mixing.store(false);
                return 0;
            }
            mix = m.mixBuf.data();
        }
        // The kernel adds to what is there, so the buffer has to start out silent.
        std::fill(mix, mix + samples, 0.0f);
    }
    const uint64_t base = coreCount(m);
    uint32_t most = 0;
    bool present = false;
    // The most frames a source may make in this call. A stalled or paused source with the limit
    // flag lowers it for the sources after it in the list.
    uint32_t limitTo = n;
    bool stop = false;
    for (size_t idx = 0; idx < m.sources.size() && !stop; ++idx) {
        Source& s = *m.sources[idx];
        s.produced = 0;
        uint32_t st = s.state.load();
        if (st & kRemoved) continue;  // swept below
        if (st & (kUsedUp | kEnded)) {
            if ((st & kUsedUp) || (s.addFlags & TONAL_STREAM_AUTOFREE)) {
                // A finished source stays listed until the audible position reaches its newest
                // record, so it is not removed while its last output is still waiting to be heard.
                if (s.records.empty() || audiblePosition(m) >= s.records.front().mixerPos) s.state.fetch_or(kRemoved);
            }
            continue;
        }
        present = true;
        if (s.addFlags & TONAL_MIXER_CHAN_PAUSE) {
            std::lock_guard sl(s.m);
            // Zeroed gains let the source ramp in from silence once the pause is lifted.
            if (!(s.addFlags & TONAL_MIXER_CHAN_NORAMPIN) && s.vol != 0) resetGains(s);
            if (s.addFlags & TONAL_MIXER_CHAN_LIMIT) {
                limitTo = 0;
                stop = true;
            }
            continue;
        }
        uint32_t want = limitTo;
        uint32_t offset = 0;
        // Delay is silence that counts as output. With a delay of 1500 and calls of 1000 frames,
        // the first call leaves 500 and the second starts mixing at offset 500.
        if (s.delay >= want) {
            s.delay -= want;
            most = std::max(most, want);
            continue;
        }
        offset = static_cast<uint32_t>(s.delay);
        want -= offset;
        const uint32_t delayed = offset;
        s.delay = 0;

        std::unique_lock sl(s.m);
        s.state.fetch_or(kMixing);
        if (s.length && s.length < want) want = static_cast<uint32_t>(s.length);
        bool gone = false;
        if (s.state.load() & kReadAttributes) {
            s.state.fetch_and(~kReadAttributes);
            readAttributes(s, gone);
        }
        bool ended = false;
        uint32_t P = 0;
        if (!gone) {
            addRecord(s, base + static_cast<uint64_t>(offset) * fb);
            float* out = mix ? mix + static_cast<size_t>(offset) * m.chans : nullptr;
            P = mixChunks(m, s, out, want, ended, gone);
        }
        if (gone) s.state.fetch_or(kRemoved);
        if (s.length) {
            // Counts the remaining frames down; a length of 0 from the outset means no limit,
            // which is why the outer test comes first.
            s.length -= std::min<uint64_t>(s.length, P);
            if (s.length == 0) s.state.fetch_or(kUsedUp);
        }
        if (ended) s.state.fetch_or(kEnded);
        const uint32_t total = P + delayed;
        s.produced = total;
        most = std::max(most, total);
        if (!(s.state.load() & kRemoved)) {
            if (P > 0) {
                addRecord(s, base + static_cast<uint64_t>(total) * fb);
                s.state.fetch_and(~kStalled);
            }
            if (P < want && !ended && !(s.state.load() & kUsedUp)) {
                s.state.fetch_or(kStalled);
                if (s.addFlags & TONAL_MIXER_CHAN_LIMIT) {
                    limitTo = total;
                    if (total == 0) stop = true;
                }
            }
        }
        s.state.fetch_and(~kMixing);
    }
    uint32_t F;
    const uint32_t mf = m.flags.load();
    // A limiting source with nothing to give holds back the whole mixer. Otherwise a nonstop mixer
    // normally fills up to limitTo with silence, while others return what the longest source made,
    // for example 300 of 1000 frames.
    if (stop && limitTo == 0) F = 0;
    else if (mf & TONAL_MIXER_NONSTOP) F = (!present && (mf & TONAL_MIXER_END)) ? most : limitTo;
    else F = std::min(most, limitTo);
    // Sources that made nothing while the mixer moved on are marked to drop their history and
    // start afresh. When no frames go out, nothing was missed and the history stays.
    if (F > 0) {
        for (Source* s : m.sources) {
            if (s->produced == 0 && !(s->state.load() & (kRemoved | kEnded | kUsedUp))) {
                std::lock_guard sl(s->m);
                s->state.fetch_or(kPrime);
            }
        }
    }
    // take out the sources removed during this call (their own callbacks may have asked)
    std::vector<Source*> gone;
    {
        std::lock_guard rl(registryLock());
        for (auto it = m.sources.begin(); it != m.sources.end();) {
            if ((*it)->state.load() & kRemoved) {
                (*it)->mixer = nullptr;
                gone.push_back(*it);
                it = m.sources.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done after the registry lock is released, with the sources already out of the list.
    for (Source* s : gone) queueFree(s);
    if (buffer && m.bps != 4) svc().floatToInt(mix, buffer, F * m.chans, m.bps);
    m.total += static_cast<uint64_t>(F) * fb;
    m.mixing.store(false);
    // The result is a byte count, with the end flag added to it when no source was present.
    uint32_t r = F * fb;
    if (!present && (mf & TONAL_MIXER_END)) r |= TONAL_STREAMPROC_END;
    return r;
}

}  // namespace tonal::mix
