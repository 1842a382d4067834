// The built-in volume effect (type 9): a gain with linear or logarithmic fades.
#include "AudioLibrary/core/Internal.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace tonal {

namespace {

struct VolumeFx {
    float current = 1.0f, target = 1.0f, step = 0;
    // The gain changes once every interval frames; counter counts the frames since the last
    // change.
    uint32_t interval = 1, counter = 0;
    uint64_t stepsLeft = 0;
    bool fading = false;
    bool logCurve = false;
    uint32_t rate, chans, bps;
    TONAL_FXVolumeParams9 params{1.0f, 1.0f, 0, 0};
};

void freeFx(void* inst) { delete static_cast<VolumeFx*>(inst); }

TONAL_Bool setParams(void* inst, const void* p) {
    auto& v = *static_cast<VolumeFx*>(inst);
    if (!p) return fail(TONAL_ERROR_ILLPARAM, 0);
    TONAL_FXVolumeParams9 in;
    std::memcpy(&in, p, sizeof(in));
    // Written as a negated comparison so that NaN is refused along with negative values.
    if (!(in.target >= 0) || !(in.time >= 0)) return fail(TONAL_ERROR_ILLPARAM, 0);
    v.params = in;
    // A negative current means that the fade starts from the gain in effect now.
    if (in.current >= 0) v.current = in.current;
    v.target = in.target;
    v.logCurve = in.curve != 0;
    // Length of the fade in frames: 0.5 seconds at 44100 gives 22050. Less than one frame sets the
    // target at once.
    const uint64_t n = static_cast<uint64_t>(static_cast<double>(in.time) * v.rate);
    if (n == 0) {
        v.current = v.target;
        v.fading = false;
        return ok(1);
    }
    // Long fades change the gain less often, which keeps each step large enough for float
    // precision. 480000 frames give an interval of 3 and 160000 steps.
    v.interval = n > 262143 ? static_cast<uint32_t>(n / 131072) : 1;
    const double steps = static_cast<double>(n / v.interval);
    if (v.logCurve) {
        // A logarithmic curve can't start or end at 0, so 0.001 stands in for it.
        double from = v.current == 0 ? 0.001 : v.current;
        double to = v.target == 0 ? 0.001 : v.target;
        // The step is a factor here, not an amount: from 1 to 0.001 in 3 steps it is 0.1.
        v.step = static_cast<float>(std::pow(10.0, std::log10(to / from) / steps));
        // Multiplying a gain of 0 would leave it at 0 for the whole fade.
        if (v.current == 0) v.current = 0.001f;
    } else {
        v.step = static_cast<float>((static_cast<double>(v.target) - v.current) / steps);
    }
    v.counter = 0;
    v.stepsLeft = static_cast<uint64_t>(steps);
    v.fading = v.current != v.target;
    return ok(1);
}

TONAL_Bool getParams(void* inst, void* p) {
    auto& v = *static_cast<VolumeFx*>(inst);
    if (!p) return fail(TONAL_ERROR_ILLPARAM, 0);
    TONAL_FXVolumeParams9 out = v.params;
    // Reports the gain reached so far, not the one the fade was started with.
    out.current = v.current;
    std::memcpy(p, &out, sizeof(out));
    return ok(1);
}

TONAL_Bool resetFx(void*) { return 1; }

// Advances the fade by one frame.
inline void tick(VolumeFx& v) {
    if (!v.fading) return;
    if (++v.counter < v.interval) return;
    v.counter = 0;
    float next = v.logCurve ? v.current * v.step : v.current + v.step;
    // Tests in the direction of the fade. A logarithmic fade to 0 normally doesn't get there by
    // multiplying, so the step count ends it.
    bool passed = v.target >= v.current ? next >= v.target : next <= v.target;
    // the last step lands on the target exactly, whatever rounding did on the way
    if (passed || --v.stepsLeft == 0) {
        v.current = v.target;
        v.fading = false;
    } else {
        v.current = next;
    }
}

}  // namespace

const TONAL_EffectFunctions kVolumeEffectFunctions = {&freeFx, &setParams, &getParams, &resetFx};

// The instance belongs to the caller, who releases it through freeFx().
void* createVolumeEffect(uint32_t rate, uint32_t chans, uint32_t bps) {
    auto* v = new VolumeFx();
    v->rate = rate;
    v->chans = chans;
    v->bps = bps;
    return v;
}

void volumeEffectProcess(uint32_t, uint32_t, void* buffer, uint32_t length, void* user) {
    auto& v = *static_cast<VolumeFx*>(user);
    // Unity gain leaves the samples as they are. A running fade must still go on, even if its gain
    // happens to be 1, or it would stall.
    if (v.current == 1.0f && !v.fading) return;
    const uint32_t frames = length / (v.chans * v.bps);
    auto* p = static_cast<uint8_t*>(buffer);
    for (uint32_t f = 0; f < frames; ++f) {
        // Read once per frame, so all channels of a frame get the same gain.
        const float g = v.current;
        for (uint32_t c = 0; c < v.chans; ++c) {
            const size_t i = static_cast<size_t>(f) * v.chans + c;
            if (v.bps == 4) {
                float x;
                // Copied with memcpy because the buffer need not be aligned for the sample type.
                // Float samples are not clamped.
                std::memcpy(&x, p + 4 * i, 4);
                x *= g;
                std::memcpy(p + 4 * i, &x, 4);
            } else if (v.bps == 2) {
                int16_t x;
                std::memcpy(&x, p + 2 * i, 2);
                long y = std::lround(x * g);
                // Clamped so that loud samples don't wrap: 30000 at a gain of 1.5 is 45000 and
                // becomes 32767.
                x = static_cast<int16_t>(y > 32767 ? 32767 : y < -32768 ? -32768 : y);
                std::memcpy(p + 2 * i, &x, 2);
            } else {
                // 8-bit samples are unsigned with silence at 128, so the gain applies to the
                // distance from there. 200 at a gain of 2 gives 72 * 2 + 128 = 272, clamped to
                // 255.
                long y = std::lround((static_cast<int>(p[i]) - 128) * g) + 128;
                p[i] = static_cast<uint8_t>(y > 255 ? 255 : y < 0 ? 0 : y);
            }
        }
        tick(v);
    }
}

}  // namespace tonal
