// The per-source gains with their ramps, the envelopes, and the channel routing (speaker
// placement and matrices).
#include "AudioLibrary/mixer/MixerInternal.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tonal::mix {

// Sets up the next start from silence. Clearing attrsValid and raising kReadAttributes makes the
// mixing procedure run computeGains again even when volume and pan read back unchanged.
void resetGains(Source& s) {
    std::fill(s.gCur.begin(), s.gCur.end(), 0.0f);
    std::fill(s.gDelta.begin(), s.gDelta.end(), 0.0f);
    s.mCur = s.mDelta = 0;
    s.ramp = 0;
    s.starting = true;
    s.state.fetch_or(kReadAttributes);
    s.attrsValid = false;
}

// A ramp lasts 1/200 second, for example 220 frames at 44100 Hz, with a fixed 10 frames for rates
// under 2200. Zero makes the gains jump at once.
uint32_t rampLength(const Source& s, bool starting) {
    if (starting && (s.addFlags & TONAL_MIXER_CHAN_NORAMPIN)) return 0;
    return s.mixer->freq < 2200 ? 10 : s.mixer->freq / 200;
}

namespace {

void setTargets(Source& s, uint64_t ahead) {
    float v = s.env[1].valueAhead(ahead) * s.vol;
    // The negated test catches NaN as well as zero and negative volumes, and turns them all into
    // silence.
    if (!(v > 0)) v = 0;
    else if (options().logVolume.load()) v = std::pow(10.0f, 5.0f * v - 5.0f);
    if (s.matrix) {
        s.mTarget = v;
        return;
    }
    float g = s.env[2].valueAhead(ahead) + s.pan;
    if (g != g) g = -1;
    g = std::clamp(g, -1.0f, 1.0f);
    // Full left and full right bypass the curve so that they mute the other side exactly; the
    // formula alone would stop at 0.99999. A pan of 0.1 becomes about 0.68.
    if (options().logPan.load() && std::fabs(g) < 1)
        g = (g < 0 ? -1.0f : 1.0f) * (1.0f - std::pow(10.0f, -5.0f * std::fabs(g)));
    // A mono source played on two speakers has two gains and pans like stereo. Panning lowers the
    // far side and leaves the near one at v: g = 0.25 gives left 0.75v and right v.
    const uint32_t n = s.schans + (s.monoDup ? 1 : 0);
    if (n == 2 && s.mixer->chans > 1) {
        s.gTarget[0] = g <= 0 ? v : v * (1 - g);
        s.gTarget[1] = g <= 0 ? v * (1 + g) : v;
    } else {
        std::fill(s.gTarget.begin(), s.gTarget.end(), v);
    }
}

// Moves from the current gains to the targets in b equal steps. A starting source has its current
// gains zeroed first, so it fades in, unless b is 0.
void applyRamp(Source& s, uint32_t b) {
    if (s.starting) {
        std::fill(s.gCur.begin(), s.gCur.end(), 0.0f);
        s.mCur = 0;
    }
    if (b == 0) {
        s.gCur = s.gTarget;
        std::fill(s.gDelta.begin(), s.gDelta.end(), 0.0f);
        s.mCur = s.mTarget;
        s.mDelta = 0;
        s.ramp = 0;
    } else {
        for (size_t i = 0; i < s.gCur.size(); ++i) s.gDelta[i] = (s.gTarget[i] - s.gCur[i]) / b;
        s.mDelta = (s.mTarget - s.mCur) / b;
        s.ramp = b;
    }
    s.starting = false;
}

}  // namespace

// b: ramp frames asked for (0 = at once). A ramp never runs past the next volume or pan node,
// and with no ramp the gains follow the envelope's straight segment up to that node.
void computeGains(Source& s, uint32_t b) {
    // c becomes the distance to the nearest volume or pan node, or 0 when neither lies ahead. With
    // b = 220 and a node 100 frames away, the ramp is cut to 100.
    uint64_t c = 0;
    for (int e = 1; e <= 2; ++e) {
        uint64_t d = s.env[e].toNode();
        if (d > 0) c = c ? std::min(c, d) : d;
    }
    uint64_t bb = b;
    if (c > 0) bb = std::min<uint64_t>(bb, c);
    setTargets(s, bb);
    applyRamp(s, static_cast<uint32_t>(bb));
    // The first pass has set the gains to their present values and cleared `starting`, so this
    // second ramp runs from there along the segment to the node. The cap keeps the length within
    // `ramp`'s 32 bits.
    if (bb == 0 && c > 0) {
        bb = std::min<uint64_t>(c, 0x7FFFFFFF);
        setTargets(s, bb);
        applyRamp(s, static_cast<uint32_t>(bb));
    }
}

// Looks no further than the current node: a point beyond it gives that node's value, which is why
// computeGains caps the distance first. Past the last node its value is held.
float Envelope::valueAhead(uint64_t n) const {
    if (nodes.empty()) return base;
    if (cur >= nodes.size()) return nodes.back().value;
    const uint64_t t = clock + n;
    const EnvNode& to = nodes[cur];
    if (t >= to.pos) return to.value;
    uint64_t p0 = 0;
    float v0 = base;
    if (cur > 0) {
        p0 = nodes[cur - 1].pos;
        v0 = nodes[cur - 1].value;
    }
    // Stops a division by zero when two nodes share a position. Between value 1 at 100 and value 0
    // at 200, t = 150 gives 0.5.
    if (to.pos <= p0 || t <= p0) return v0;
    double f = static_cast<double>(t - p0) / static_cast<double>(to.pos - p0);
    return static_cast<float>(v0 + (to.value - v0) * f);
}

// Returns true just in the call that passes the last node of an envelope that does not loop; later
// calls leave at the first test, so the end is reported once.
bool Envelope::advance(uint64_t frames) {
    if (cur >= nodes.size()) return false;
    clock += frames;
    for (;;) {
        while (cur < nodes.size() && nodes[cur].pos <= clock) ++cur;
        if (cur < nodes.size()) return false;
        // A loop carries the overshoot over: with the last node at 1000, a clock of 1030 restarts
        // at 30 and the scan repeats. With a last node at 0 the clock would not fall and the scan
        // would not end.
        if ((type & TONAL_MIXER_ENV_LOOP) && nodes.back().pos > 0) {
            clock -= nodes.back().pos;
            cur = 0;
            continue;
        }
        return true;
    }
}

bool Envelope::changing() const {
    if (cur >= nodes.size()) return false;
    float prev = cur > 0 ? nodes[cur - 1].value : 1.0f;
    return nodes[cur].value != prev;
}

void setEnvelope(Source& s, uint32_t type, const TONAL_MixerNode* nodes, uint32_t count) {
    const uint32_t kind = type & 0xFFFF;
    Envelope& e = s.env[kind - 1];
    e.nodes.clear();
    e.cur = 0;
    e.clock = 0;
    e.type = type;
    const uint32_t fb = s.mixer->frameBytes();
    if (nodes && count) {
        const auto* base = reinterpret_cast<const uint8_t*>(nodes);
        for (uint32_t i = 0; i < count; ++i) {
            const auto* n = reinterpret_cast<const TONAL_MixerNode*>(base + static_cast<size_t>(i) * 16);
            EnvNode en;
            // Positions come in as bytes of mixer output and are kept in frames, the unit of the
            // envelope's clock.
            en.pos = n->pos / fb;
            en.value = n->value;
            if (kind != TONAL_MIXER_ENV_PAN && !(en.value > 0)) en.value = 0;
            e.nodes.push_back(en);
        }
        // Passes nodes at position 0 straight away, so that the first segment starts from their
        // value and not from base.
        e.advance(0);
    }
    if (kind == TONAL_MIXER_ENV_FREQ) s.freqAttr = -1;  // the step is worked out again
    s.attrsValid = false;
    s.state.fetch_or(kReadAttributes);
}

namespace {

uint32_t speakerPair(uint32_t flags, uint32_t mixerChans, uint32_t initFlags) {
    uint32_t n = (flags >> 24) & 0xF;
    if (mixerChans >= 5 && mixerChans <= 8 && !(initFlags & TONAL_DEVICE_KEEP_SPEAKER_ORDER)) {
        if (n == 2) n = 3;
        else if (n == 3) n = 2;
    }
    return n;
}

// Downmix weights, each 1/sqrt 2 (3 dB) below the one before.
constexpr float kA = 0.8284271f;   // 2(sqrt 2 - 1)
constexpr float kB = 0.5857864f;   // 2 - sqrt 2
constexpr float kC = 0.41421354f;  // sqrt 2 - 1

}  // namespace

// Besides the routing, this sizes the gain vectors that computeGains and the mixing kernel index,
// so it has to run before them.
int buildRouting(Source& s, uint32_t initFlags) {
    const uint32_t mc = s.mixer->chans;
    const uint32_t sc = s.schans;
    const uint32_t spk = s.addFlags & kSpeakerMask;
    const uint32_t pairBits = (s.addFlags >> 24) & 0xF;
    if (s.matrix) {
        // The number of outputs to fold the source into: one for a single speaker of a pair, two
        // for a whole pair, otherwise all mixer channels.
        uint32_t t = pairBits ? ((spk & (TONAL_SPEAKER_LEFT | TONAL_SPEAKER_RIGHT)) ? 1 : 2) : mc;
        const uint32_t rowsN = std::max<uint32_t>(std::max(mc, t), 2);
        std::vector<std::vector<float>> mx(rowsN, std::vector<float>(sc, 0.0f));
        if (!(s.addFlags & TONAL_MIXER_CHAN_DOWNMIX) || sc <= t) {
            for (uint32_t i = 0; i < std::min(sc, t); ++i) mx[i][i] = 1;
        } else {
            auto set = [&](uint32_t r, uint32_t c, float v) {
                if (c < sc) mx[r][c] = v;
            };
            switch (sc) {
                case 2: set(0, 0, 1); set(1, 1, 1); break;
                case 3: set(0, 0, kA); set(0, 2, kB); set(1, 1, kA); set(1, 2, kB); break;
                case 4: set(0, 0, kA); set(0, 2, kB); set(1, 1, kA); set(1, 3, kB); break;
                case 5:
                    set(0, 0, kB); set(0, 2, kC); set(0, 3, kC);
                    set(1, 1, kB); set(1, 2, kC); set(1, 4, kC);
                    break;
                default:
                    set(0, 0, kB); set(0, 2, kC); set(0, 3, kB); set(0, 4, kC);
                    set(1, 1, kB); set(1, 2, kC); set(1, 3, kB); set(1, 5, kC);
                    if (sc >= 8) {
                        set(0, 6, kB);
                        set(1, 7, kB);
                    }
                    break;
            }
            if (t == 1) {
                for (uint32_t c = 0; c < sc; ++c) {
                    mx[0][c] = (mx[0][c] + mx[1][c]) / 2;
                    mx[1][c] = 0;
                }
            }
        }
        if (pairBits) {
            if (mc < 2 * pairBits) return TONAL_ERROR_SPEAKER;
            uint32_t n = speakerPair(s.addFlags, mc, initFlags);
            // The pair is laid out in rows 0 and 1 first, with the unused side silenced or mono
            // copied to both, and then moved as a block: pair 3 ends up in rows 4 and 5.
            if (spk & TONAL_SPEAKER_RIGHT) {
                mx[1] = mx[0];
                std::fill(mx[0].begin(), mx[0].end(), 0.0f);
            } else if (spk & TONAL_SPEAKER_LEFT) {
                std::fill(mx[1].begin(), mx[1].end(), 0.0f);
            } else if (sc == 1) {
                mx[1] = mx[0];
            }
            if (n > 1) {
                uint32_t to = 2 * (n - 1);
                mx[to] = mx[0];
                mx[to + 1] = mx[1];
                std::fill(mx[0].begin(), mx[0].end(), 0.0f);
                std::fill(mx[1].begin(), mx[1].end(), 0.0f);
            }
        }
        s.rows.assign(mc, {});
        s.usedMask = 0;
        for (uint32_t r = 0; r < mc; ++r)
            for (uint32_t c = 0; c < sc; ++c)
                if (mx[r][c] != 0) {
                    s.rows[r].push_back({c, mx[r][c]});
                    if (c < 32) s.usedMask |= 1u << c;
                }
        s.gCur.assign(2, 0.0f);
        s.gDelta.assign(2, 0.0f);
        s.gTarget.assign(2, 0.0f);
        return 0;
    }
    s.outOffset = 0;
    s.monoDup = sc == 1 && mc > 1;
    // Without a matrix, speaker flags take effect for mono and stereo sources; those with more
    // channels start at output 0.
    if (pairBits && sc <= 2) {
        if (mc < 2 * pairBits) return TONAL_ERROR_SPEAKER;
        if ((spk & (TONAL_SPEAKER_LEFT | TONAL_SPEAKER_RIGHT)) && sc != 1) return TONAL_ERROR_SPEAKER;
        uint32_t n = speakerPair(s.addFlags, mc, initFlags);
        s.outOffset = 2 * (n - 1);
        if (sc == 1 && (spk & TONAL_SPEAKER_RIGHT)) s.outOffset += 1;
        s.monoDup = sc == 1 && !(spk & (TONAL_SPEAKER_LEFT | TONAL_SPEAKER_RIGHT));
    }
    const size_t n = std::max<uint32_t>(sc + (s.monoDup ? 1 : 0), 2);
    s.gCur.assign(n, 0.0f);
    s.gDelta.assign(n, 0.0f);
    s.gTarget.assign(n, 0.0f);
    return 0;
}

}  // namespace tonal::mix
