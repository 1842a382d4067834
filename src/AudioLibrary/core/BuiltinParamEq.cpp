// The built-in parametric equaliser (type 7): one peaking filter per channel, bandwidth in
// semitones. A gain of 0 switches it off and clears its history.
#include "AudioLibrary/core/BuiltinEffects.h"

#include "AudioLibrary/core/Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tonal {

namespace {

class BuiltinParamEq final : public BuiltinEffect {
public:
    BuiltinParamEq(uint32_t rate, uint32_t chans, uint32_t width)
        : BuiltinEffect(rate, chans, width), history_(static_cast<size_t>(chans)) {}

    bool setParameters(const void* params) override {
        TONAL_FXBuiltinParamEqParams p;
        std::memcpy(&p, params, sizeof(p));
        // The negated comparisons also reject NaN. A centre strictly between 0 and half the rate
        // keeps sin(w) above zero, which the division for alpha relies on.
        if (!(p.fCenter > 0) || !(p.fCenter < rate() / 2.0f) || !(p.fBandwidth > 0) || !std::isfinite(p.fBandwidth) ||
            !builtinWithin(p.fGain, -15, 15))
            return fail(TONAL_ERROR_ILLPARAM, false);
        params_ = p;
        // The coefficients are left stale here, which is harmless because processFrames returns
        // early at gain 0 and any other gain recomputes them.
        if (p.fGain == 0) {
            reset();
            return ok(true);
        }
        const double w = 2 * std::numbers::pi * p.fCenter / rate();
        const double sn = std::sin(w);
        // The cap of 2.5 bounds sinh at about 6.05, so a very wide band cannot overflow alpha.
        const double alpha = sn * std::sinh(std::min(2.5, w * 0.028303509872864435 * p.fBandwidth / sn));
        // The gain at the centre is A squared, hence 40 rather than 20: 12 dB gives A of about
        // 1.995 and a peak factor of about 3.98.
        const double A = std::pow(10.0, p.fGain / 40.0);
        // Dividing by n scales the leading feedback coefficient to 1, so it needs no field.
        const double n = 1 + alpha / A;
        b0_ = (1 + alpha * A) / n;
        // Also serves as the first feedback coefficient, which is why processFrames applies it to
        // x1 - y1 and there is no a1_.
        b1_ = -2 * std::cos(w) / n;
        b2_ = (1 - alpha * A) / n;
        a2_ = (1 - alpha / A) / n;
        return ok(true);
    }

    void getParameters(void* params) const override { std::memcpy(params, &params_, sizeof(params_)); }

    void reset() override { std::fill(history_.begin(), history_.end(), History{}); }

    void processFrames(float* s, uint32_t frames) override {
        if (params_.fGain == 0) return;  // untouched, bit for bit
        const uint32_t n = chans();
        for (uint32_t c = 0; c < n; ++c) {
            // Works on a local copy that is stored back after the channel's last frame, so the
            // next call continues without a break.
            History h = history_[c];
            float* p = s + c;
            for (uint32_t f = 0; f < frames; ++f, p += n) {
                const double x = *p;
                const double y = b0_ * x + b1_ * (h.x1 - h.y1) + b2_ * h.x2 - a2_ * h.y2;
                // The older values must be shifted first, or x2 and y2 would receive the new
                // sample. The history keeps y in double, before it is rounded to float.
                h.x2 = h.x1, h.x1 = x, h.y2 = h.y1, h.y1 = y;
                *p = static_cast<float>(y);
            }
            history_[c] = h;
        }
    }

private:
    struct History {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    std::vector<History> history_;
    TONAL_FXBuiltinParamEqParams params_{};
    double b0_ = 1, b1_ = 0, b2_ = 0, a2_ = 0;
};

}  // namespace

std::unique_ptr<BuiltinEffect> makeBuiltinParamEq(uint32_t rate, uint32_t chans, uint32_t width) {
    return std::make_unique<BuiltinParamEq>(rate, chans, width);
}

}  // namespace tonal
