// Per-channel mixing into a device's float output: gain targets and ramps, the fixed-point
// resampler with an exact long-term rate, and linear or windowed-sinc interpolation.
// Runs on the render thread with the device's render mutex held; never allocates.
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/core/ResampleTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonal {

namespace {

// Positions are fixed-point with 24 fraction bits, so pos >> 24 is the source frame and the low
// bits are the place between two frames.
constexpr uint64_t kOne = 1ull << 24;
constexpr float kSilentGain = 0.0001f;

// Frame numbers wrap round the ring in both directions, because the sinc window can reach before
// frame 0. Values come back in the sample format's own units (8-bit centred on 0, 16-bit as
// stored); the gains carry the scaling to full scale.
inline float sampleAt(const Buffer& b, int64_t frame, uint32_t c) {
    const int64_t frames = b.size / b.frameBytes;
    frame %= frames;
    if (frame < 0) frame += frames;
    const uint8_t* p = b.ring + frame * b.frameBytes;
    switch (b.bps) {
        case 1: return static_cast<float>(static_cast<int>(p[c]) - 128);
        case 2: {
            int16_t v;
            std::memcpy(&v, p + 2 * c, 2);
            return v;
        }
        default: {
            float v;
            std::memcpy(&v, p + 4 * c, 4);
            return v;
        }
    }
}

// Tells a start that is already quiet from one that would click. Quiet means below 1/128 of full
// scale: 256 of 32768 for 16-bit, exactly the midpoint for 8-bit.
bool firstFrameSilent(const Buffer& b, int64_t frame) {
    for (uint32_t c = 0; c < b.chans; ++c) {
        float v = sampleAt(b, frame, c);
        if (b.bps == 2 && std::fabs(v) >= 256) return false;
        if (b.bps == 1 && v != 0) return false;
        if (b.bps == 4 && std::fabs(v) >= 1.0f / 128) return false;
    }
    return true;
}

// A mono source sent to both outputs needs two gains for its one channel. The cap of 8 matches the
// gain arrays.
uint32_t gainSlots(const Buffer& b) { return (b.chans == 1 && b.monoBoth) ? 2 : std::min<uint32_t>(b.chans, 8); }

void computeTargets(Buffer& b, bool playing, float* t) {
    float M = playing ? b.targetVolume.load() : 0.0f;
    // The format's scale is folded into the gain here, which saves a division per sample in the
    // mixing loop.
    if (b.bps == 1) M /= 128.0f;
    else if (b.bps == 2) M /= 32768.0f;
    const uint32_t n = gainSlots(b);
    if (n == 2 && (b.chans == 2 || b.monoBoth)) {
        // Panning only lowers the far side: at p = 0.5 the left gain is M * 0.5 and the right
        // stays M; at p = -0.25 the left stays M and the right is M * 0.75.
        float p = b.targetPan.load();
        t[0] = p > 0 ? M * (1 - p) : M;
        t[1] = p <= 0 ? M * (1 + p) : M;
    } else {
        for (uint32_t i = 0; i < n; ++i) t[i] = M;
    }
}

bool allSilent(const Buffer& b) {
    for (uint32_t i = 0; i < gainSlots(b); ++i)
        if (std::fabs(b.gain[i]) > kSilentGain / 32768.0f && std::fabs(b.gain[i]) > 0) {
            // gains are pre-scaled: compare in full-scale units
            float full = b.bps == 2 ? b.gain[i] * 32768.0f : b.bps == 1 ? b.gain[i] * 128.0f : b.gain[i];
            if (std::fabs(full) > kSilentGain) return false;
        }
    return true;
}

}  // namespace

// Without a table the mixer falls back to linear interpolation. A pass already running keeps its
// own shared reference.
void releaseResampler(Buffer& b) { b.table.store(nullptr); }

void buildResampler(Channel& ch) {
    if (!ch.buffer) return;
    Buffer& b = *ch.buffer;
    Device* d = ch.device.load();
    const int q = ch.quality.load();
    b.quality = q;
    if (q <= 0 || !d) {
        b.table.store(nullptr);
        return;
    }
    b.table.store(ResampleTable::acquire(q, ch.rate.load(), d->rate.load()));
}

uint32_t mixChannel(Device& d, Channel& ch, float* out, uint32_t frames, double stamp) {
    Buffer& b = *ch.buffer;
    if (b.flags.load() & kBufRewound) {
        b.flags.fetch_and(~kBufRewound);
        b.fraction = 0;
        b.accumulator = 0;
    }
    const uint32_t bf = b.flags.load();
    const bool playing = bf & kBufPlaying;
    const bool unbuffered = ch.bufferLength.load() == 0;
    const bool starving = bf & kBufStarving;
    const double outRate = d.rate.load();
    const uint32_t outChans = d.chans.load();
    // A stopped channel is still mixed until its gains have faded out. An unbuffered channel that
    // starves skips this branch, since the refill further down may bring it data.
    if (!playing && !(unbuffered && starving)) {
        if ((bf & kBufNoRamp) || allSilent(b)) {
            b.mixedLastPass.store(false);
            return 0;
        }
        // The fade-out lasts at most 5 ms, for example 240 frames at 48000 Hz. The ramp flag set
        // below makes the gain step compute targets of 0.
        frames = std::min<uint32_t>(frames, std::max<uint32_t>(1, static_cast<uint32_t>(outRate * 0.005)));
        b.flags.fetch_or(kBufRamp);
    }
    const bool start = playing && !b.mixedLastPass.load();
    const uint32_t fb = b.frameBytes;
    const int64_t ringFrames = b.size / fb;
    const uint32_t read = b.readPos.load();
    const int64_t readFrame = read / fb;

    // resampler step
    double ratio = std::min(127.0, static_cast<double>(ch.rate.load()) / outRate);
    // The step is rounded down, and one unit is added while the accumulated error is positive. For
    // 44100 to 48000 the exact step is 15414067.2 units: a pass at ...067 lags by 0.2 per frame, a
    // pass at ...068 leads by 0.8, so one long pass makes up for four short ones of equal length.
    uint64_t s = static_cast<uint64_t>(std::floor(ratio * kOne));
    if (b.accumulator > 0) ++s;
    if (s < 1) s = 1;
    const std::shared_ptr<ResampleTable> table = b.table.load();
    const bool sinc = table && b.quality.load() > 0 && !(s == kOne && b.fraction == 0);
    const bool exact = s == kOne && b.fraction == 0;
    const int64_t taps = sinc ? table->taps : 0;
    // Source frames needed beyond the current one: none for a plain copy, the next frame for
    // linear, half the window for sinc.
    const int64_t ahead = exact ? 0 : sinc ? taps / 2 : 1;

    if (start) {
        // Gains start from zero so that the first ramp rises out of silence; with kBufNoRamp they
        // jump to the target instead.
        for (uint32_t i = 0; i < 8; ++i) b.gain[i] = 0;
        b.rampLeft = 0;
        b.flags.fetch_or((bf & kBufNoRamp) ? kBufJump : kBufRamp);
    }

    auto available = [&]() -> int64_t {
        uint32_t w = b.writePos.load(std::memory_order_acquire);
        uint32_t r = b.readPos.load();
        // Equal positions count as an empty ring. With a size of 4000, a write position of 400 and
        // a read position of 3600, 800 bytes are available.
        return static_cast<int64_t>(w >= r ? w - r : w + b.size - r) / fb;
    };
    int64_t avail = available();
    // Rounded up to whole frames, plus the look-ahead: three outputs at a step of 1.5 cover 4.5
    // frames, so 5 are needed, and 6 with linear interpolation.
    auto needFor = [&](uint64_t n) { return static_cast<int64_t>((b.fraction + s * n + kOne - 1) >> 24) + ahead; };
    if (unbuffered && avail < needFor(frames) && ch.endState.load() == 0) {
        std::lock_guard lk(ch.mainLock);
        refill(ch, static_cast<uint32_t>((needFor(frames) - avail) * fb), kFillRender);
        avail = available();
    }
    // The look-ahead is held back so that interpolation does not read past the written data. With
    // kBufTailSilent set it is released, which lets the last frames play out.
    int64_t usable = avail - ((b.flags.load() & kBufTailSilent) ? 0 : ahead);
    if (usable < 0) usable = 0;
    uint64_t n = frames;
    if (needFor(n) - ahead > usable) {
        const uint64_t room = static_cast<uint64_t>(usable) * kOne;
        if (room <= b.fraction) {
            n = 0;
        } else {
            n = (room - b.fraction) / s;
            // The division finds how many steps fit into the room; one more output is possible if
            // its end still falls within the last usable frame. With 4 usable frames and a step of
            // 1.5 the division gives 2, but the third output starts at 3.0 and ends at 4.5, whose
            // whole part is 4, so n becomes 3.
            if (((b.fraction + s * (n + 1)) >> 24) <= static_cast<uint64_t>(usable)) ++n;
            n = std::min<uint64_t>(n, frames);
        }
    }
    if (n == 0) {
        if (!playing) b.mixedLastPass.store(false);
        return 0;
    }

    // gains
    const uint32_t slots = gainSlots(b);
    uint32_t rf = b.flags.load();
    if (rf & (kBufRamp | kBufJump)) {
        // The flags are cleared before the targets are read, so a change flagged after that is
        // picked up by the next pass.
        b.flags.fetch_and(~(kBufRamp | kBufJump));
        float t[8] = {};
        computeTargets(b, playing, t);
        uint32_t L = static_cast<uint32_t>(n);
        if ((rf & kBufJump) || (rf & kBufNoRamp)) L = 0;
        else if (start) {
            // A volume change ramps over the whole pass, a start over 5 ms at most, and a start on
            // a quiet frame needs no ramp.
            L = std::min<uint32_t>(L, static_cast<uint32_t>(outRate * 0.005));
            if (firstFrameSilent(b, readFrame)) L = 0;
        }
        for (uint32_t i = 0; i < slots; ++i) {
            b.target[i] = t[i];
            if (L == 0) {
                b.gain[i] = t[i];
                b.step[i] = 0;
            } else {
                b.step[i] = (t[i] - b.gain[i]) / static_cast<float>(L);
            }
        }
        b.rampLeft = L;
    }

    bool anyGain = b.rampLeft > 0;
    for (uint32_t i = 0; i < slots && !anyGain; ++i) anyGain = b.gain[i] != 0;
    const bool noOutput = b.firstOut >= outChans || (d.kind == DeviceKind::None && !d.hasOutput.load());
    // Nothing would be heard, so sampling is skipped, but the ramp is moved on in one go and the
    // read position still advances below, keeping the channel in time.
    if (noOutput || !anyGain) {
        b.flags.fetch_or(kBufSilentMix);
        if (b.rampLeft) {
            uint32_t adv = static_cast<uint32_t>(std::min<uint64_t>(b.rampLeft, n));
            for (uint32_t i = 0; i < slots; ++i) b.gain[i] += b.step[i] * adv;
            b.rampLeft -= adv;
            if (!b.rampLeft)
                for (uint32_t i = 0; i < slots; ++i) b.gain[i] = b.target[i];
        }
    } else {
        b.flags.fetch_and(~kBufSilentMix);
        const uint32_t chans = b.chans;
        const bool mono2 = chans == 1 && b.monoBoth;
        const uint32_t first = b.firstOut;
        float in[8];
        uint64_t pos = b.fraction;
        for (uint64_t i = 0; i < n; ++i, pos += s) {
            const int64_t f = readFrame + static_cast<int64_t>(pos >> 24);
            if (exact) {
                for (uint32_t c = 0; c < chans && c < 8; ++c) in[c] = sampleAt(b, f, c);
            } else if (!sinc) {
                const float fr = static_cast<float>(pos & (kOne - 1)) / static_cast<float>(kOne);
                for (uint32_t c = 0; c < chans && c < 8; ++c) {
                    float a = sampleAt(b, f, c), z = sampleAt(b, f + 1, c);
                    in[c] = a + (z - a) * fr;
                }
            } else {
                const uint32_t frac = static_cast<uint32_t>(pos & (kOne - 1));
                // The top 7 bits of the fraction pick one of 128 phases, the low 17 bits blend
                // within it: a fraction of 9502720 is 72.5 * 131072, giving phase 72 and w = 0.5.
                // Coefficients lie in pairs of a base value and the change to add in proportion to
                // w.
                const float* ph = table->phase(frac >> 17);
                const float w = static_cast<float>(frac & 0x1FFFF) * (1.0f / 131072.0f);
                for (uint32_t c = 0; c < chans && c < 8; ++c) {
                    float acc = 0;
                    for (int64_t k = 0; k < taps; ++k) {
                        float coef = ph[2 * k] + ph[2 * k + 1] * w;
                        // The window runs from f - taps/2 + 1 to f + taps/2, which is where the
                        // look-ahead of taps/2 comes from.
                        acc += coef * sampleAt(b, f - taps / 2 + 1 + k, c);
                    }
                    in[c] = acc;
                }
            }
            float* o = out + i * outChans;
            if (mono2) {
                if (first < outChans) o[first] += in[0] * b.gain[0];
                if (first + 1 < outChans) o[first + 1] += in[0] * b.gain[1];
            } else {
                for (uint32_t c = 0; c < chans && c < 8; ++c)
                    if (first + c < outChans) o[first + c] += in[c] * b.gain[c];
            }
            if (b.rampLeft) {
                for (uint32_t c = 0; c < slots; ++c) b.gain[c] += b.step[c];
                // Setting the exact target at the end removes the rounding error of the repeated
                // additions.
                if (--b.rampLeft == 0)
                    for (uint32_t c = 0; c < slots; ++c) b.gain[c] = b.target[c];
            }
        }
    }

    // advance the read position
    const uint64_t total = b.fraction + s * n;
    const uint64_t consumed = total >> 24;
    b.fraction = static_cast<uint32_t>(total & (kOne - 1));
    // Records, in source frames, how far this pass fell behind or ran ahead of the true ratio; the
    // next pass picks its step from the sign.
    b.accumulator += (ratio - static_cast<double>(s) / kOne) * static_cast<double>(n);
    const uint32_t taken = static_cast<uint32_t>(consumed * fb);
    uint32_t newRead = read + taken;
    while (newRead >= b.size) newRead -= b.size;
    (void)ringFrames;
    {
        std::lock_guard pl(ch.posLock);
        // the ring was reset meanwhile: this pass is void
        if (b.readPos.load() != read || (b.flags.load() & kBufRewound)) return 0;
        b.readPos.store(newRead);
        // The last four passes are kept in a ring with historyIndex at the newest; posLock keeps
        // them in step with the read position.
        ch.historyIndex = (ch.historyIndex + 1) & 3;
        ch.history[ch.historyIndex] = {stamp, static_cast<uint32_t>(n), taken, outRate};
        if (ch.historyCount < 4) ++ch.historyCount;
    }
    // Stays true after a stop until the gains are silent, so the fade-out can span several passes.
    b.mixedLastPass.store(playing || !allSilent(b));
    return static_cast<uint32_t>(n);
}

}  // namespace tonal
