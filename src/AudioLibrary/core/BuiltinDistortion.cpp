// The built-in distortion (type 2): a one-pole pre-lowpass, a piecewise-linear logarithmic
// waveshaper on the sample's magnitude, a gain and a band-pass post-equaliser, per channel.
#include "AudioLibrary/core/BuiltinEffects.h"

#include "AudioLibrary/core/Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tonal {

namespace {

// Runs each sample through the low-pass, the shaper and the resonator in turn, with the filter
// memory held per channel in state_. Until setParameters() succeeds the gain is 0 and the output
// silent.
class BuiltinDistortion final : public BuiltinEffect {
public:
    BuiltinDistortion(uint32_t rate, uint32_t chans, uint32_t width)
        : BuiltinEffect(rate, chans, width), state_(static_cast<size_t>(chans)) {
        // the sample scaled to 31 bits of magnitude
        scale_ = width == 2 ? 32768.0 : width == 1 ? 8388608.0 : 1073741824.0;
    }

    bool setParameters(const void* params) override {
        TONAL_FXBuiltinDistortionParams p;
        std::memcpy(&p, params, sizeof(p));
        // Written as a negated comparison so that NaN is rejected too.
        if (!std::isfinite(p.fGain) || !builtinWithin(p.fEdge, 0, 100) || !(p.fPostEQCenterFrequency >= 100) ||
            !(p.fPostEQBandwidth >= 100) || !(p.fPreLowpassCutoff >= 100) || !std::isfinite(p.fPostEQCenterFrequency) ||
            !std::isfinite(p.fPostEQBandwidth) || !std::isfinite(p.fPreLowpassCutoff))
            return fail(TONAL_ERROR_ILLPARAM, false);
        params_ = p;
        const double fs = rate();
        // Frequencies are capped at a third of the sample rate rather than rejected: at 12000 Hz,
        // a cutoff of 8000 becomes 4000.
        const double third = fs / 3;
        const double cutoff = std::min<double>(p.fPreLowpassCutoff, third);
        const double centre = std::min<double>(p.fPostEQCenterFrequency, third);
        const double bandwidth = std::min<double>(p.fPostEQBandwidth, third);
        const double b = 0.4 * std::cos(2 * std::numbers::pi * cutoff / fs);
        // The squares of the two factors add up to 1. With the capped cutoff, b lies between -0.2
        // and 0.4, so the feedback stays below 1 and the filter settles.
        lpIn_ = std::sqrt(0.4 - b);
        lpFeedback_ = std::sqrt(0.6 + b);
        // Edge 0 gives 2 shifts and 100 gives 31; bits_ is the number of binary digits in that
        // count, here 2 and 5.
        edge_ = static_cast<int>(std::floor(p.fEdge * 0.29 + 2.5));
        bits_ = 0;
        for (int e = edge_; e; e >>= 1) ++bits_;
        // Combines the decibel gain, a make-up factor for the edge, and the division that undoes
        // scale_. The make-up is 1 for edge_ 31 and the square root of 2 for edge_ 2.
        gain_ = std::pow(10.0, p.fGain / 20.0) * 0.21233221888542175 *
                std::exp2(static_cast<double>((1 << bits_) - edge_ - 1) / (1 << (bits_ - 1))) / scale_;
        eqR_ = -std::cos(2 * std::numbers::pi * centre / fs);
        const double t = std::tan(std::numbers::pi * bandwidth / fs);
        eqA_ = (1 - t) / (1 + t);
        return ok(true);
    }

    void getParameters(void* params) const override { std::memcpy(params, &params_, sizeof(params_)); }

    void reset() override { std::fill(state_.begin(), state_.end(), State{}); }

    void processFrames(float* s, uint32_t frames) override {
        const uint32_t n = chans();
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            for (uint32_t c = 0; c < n; ++c) {
                State& st = state_[c];
                st.lp = lpIn_ * s[c] + lpFeedback_ * st.lp;
                // Together with the next two lines this is a two-pole resonator around the centre
                // frequency; a narrower bandwidth brings eqA_ nearer to 1. s1 needs the previous
                // s2, so s2 is stored last.
                const double u = gain_ * shape(st.lp * scale_) - eqR_ * st.s2 - eqA_ * st.s1;
                st.s1 = eqR_ * u + st.s2;
                st.s2 = u;
                s[c] = static_cast<float>(u);
            }
        }
    }

private:
    // The magnitude is normalised by up to `edge` left shifts; the shift count becomes the top
    // bits of the result and the bits below the leading one its lower bits.
    double shape(double v) const {
        const bool negative = v < 0;
        const double mag = std::min(std::fabs(v), 2147483647.0);
        // NaN passes through the min above and has no defined integer value, so it is shaped as 0.
        uint64_t m = std::isnan(mag) ? 0 : static_cast<uint64_t>(mag);
        constexpr uint64_t kTop = 1ull << 30;
        // left shifts until bit 30 is set, at most `edge`
        const int room = m ? 30 - (63 - __builtin_clzll(m)) : 31;
        // A zero magnitude has room 31, which is at least edge_, so it takes the full shift count
        // and comes out as 0.
        const int shifts = room < edge_ ? room : edge_;
        m <<= shifts;
        const bool reached = (m & kTop) != 0;
        const uint64_t exponent = static_cast<uint64_t>(edge_ - shifts + (reached ? 1 : 0));
        // With edge_ 2 and bits_ 2, a magnitude of 2^28 gives 2^29, 2^29 gives 2 * 2^29 and 2^30
        // gives 3 * 2^29: each doubling adds the same step. The lower field stays below the
        // exponent's lowest bit, so the two do not overlap.
        const uint64_t r = (exponent << (31 - bits_)) | ((m & (kTop - 1)) >> bits_);
        return negative ? -static_cast<double>(r) - 1 : static_cast<double>(r);
    }

    struct State {
        double lp = 0, s1 = 0, s2 = 0;
    };

    std::vector<State> state_;
    TONAL_FXBuiltinDistortionParams params_{};
    double scale_ = 1, lpIn_ = 0, lpFeedback_ = 0, gain_ = 0, eqR_ = 0, eqA_ = 0;
    int edge_ = 2, bits_ = 2;
};

}  // namespace

std::unique_ptr<BuiltinEffect> makeBuiltinDistortion(uint32_t rate, uint32_t chans, uint32_t width) {
    return std::make_unique<BuiltinDistortion>(rate, chans, width);
}

}  // namespace tonal
