// The built-in reverb (type 8): a feedback network of six delay lines, two of them all-pass
// pairs cross-coupled with the other four, with damped feedback. Line gains put the tail 60 dB
// down after the reverb time.
#include "AudioLibrary/core/BuiltinEffects.h"

#include "AudioLibrary/core/Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonal {

namespace {

constexpr double kReverbLineSeconds[6] = {0.012563, 0.014938, 0.032438, 0.051105, 0.038584, 0.060792};
constexpr double kReverbCoupling = 0.618;

class BuiltinReverb final : public BuiltinEffect {
public:
    BuiltinReverb(uint32_t rate, uint32_t chans, uint32_t width) : BuiltinEffect(rate, chans, width) {
        for (int i = 0; i < 6; ++i) {
            // Lengths are in frames: at 44100 Hz the first line gets 554. The minimum of 1 keeps
            // position 0 valid at very low rates.
            length_[i] = std::max<uint32_t>(1, static_cast<uint32_t>(kReverbLineSeconds[i] * rate));
            lines_[i].assign(static_cast<size_t>(length_[i]) * (i < 2 ? 2 : 1), 0.0f);  // lines 1, 2 hold pairs
        }
    }

    bool setParameters(const void* params) override {
        TONAL_FXBuiltinReverbParams p;
        std::memcpy(&p, params, sizeof(p));
        // Keeping the mix at or below 0 dB holds m at or below 1, so the square root of 1 - m
        // stays real.
        if (std::isnan(p.fInGain) || p.fInGain > 0 || std::isnan(p.fReverbMix) || p.fReverbMix > 0 ||
            !(p.fReverbTime >= 0.001f) || !std::isfinite(p.fReverbTime) || !builtinWithin(p.fHighFreqRTRatio, 0.001f, 0.999f))
            return fail(TONAL_ERROR_ILLPARAM, false);
        params_ = p;
        for (int i = 0; i < 6; ++i)
            gain_[i] = std::pow(10.0, -3000.0 * length_[i] / (static_cast<double>(p.fReverbTime) * rate()));
        // Maps the accepted ratios to 0.5005..0.9995. A lower value smooths more, so high
        // frequencies fade sooner.
        damping_ = p.fHighFreqRTRatio * 0.5 + 0.5;
        const double in = std::pow(10.0, p.fInGain / 20.0);
        // The mix is a power ratio, so the squares of the dry and wet shares are split as 1 - m
        // and m. At 0 dB m is 1 and no dry signal remains.
        const double m = std::pow(10.0, p.fReverbMix / 10.0);
        dry_ = std::sqrt(1 - m) * in;
        wet_ = 0.7619047619047619 * std::sqrt(m) * in;
        return ok(true);
    }

    void getParameters(void* params) const override { std::memcpy(params, &params_, sizeof(params_)); }

    void reset() override {
        for (int i = 0; i < 6; ++i) {
            std::fill(lines_[i].begin(), lines_[i].end(), 0.0f);
            pos_[i] = 0;
            lowpass_[i] = 0;
        }
    }

    void processFrames(float* s, uint32_t frames) override {
        const bool stereo = chans() == 2;
        for (uint32_t f = 0; f < frames; ++f) {
            const double L = s[0];
            // A mono channel feeds its one sample to both sides of the network.
            const double R = stereo ? s[1] : L;
            double A[2], B[2];
            for (int j = 0; j < 2; ++j) {
                // Each position of the first two lines holds two neighbouring floats, so the index
                // is doubled while pos_ still counts frames.
                float* pair = &lines_[j][2 * static_cast<size_t>(pos_[j])];
                const double P = lines_[2 + 2 * j][pos_[2 + 2 * j]];
                const double Q = lines_[3 + 2 * j][pos_[3 + 2 * j]];
                A[j] = kReverbCoupling * Q + gain_[j] * pair[0];
                B[j] = gain_[j] * pair[1] - kReverbCoupling * P;
                // A[j] and B[j] must both be computed before this point, because these two stores
                // overwrite the values they read.
                pair[0] = static_cast<float>(kReverbCoupling * B[j] + P);
                pair[1] = static_cast<float>(Q - kReverbCoupling * A[j]);
            }
            lines_[2][pos_[2]] = static_cast<float>(L + gain_[2] * lowpass(2, A[0]));
            lines_[3][pos_[3]] = static_cast<float>(R + gain_[3] * lowpass(3, B[0]));
            lines_[4][pos_[4]] = static_cast<float>(gain_[4] * lowpass(4, A[1]) - R);
            lines_[5][pos_[5]] = static_cast<float>(L + gain_[5] * lowpass(5, B[1]));
            // Each line wraps at its own length, so the positions drift apart and cannot share one
            // counter.
            for (int i = 0; i < 6; ++i) pos_[i] = pos_[i] + 1 == length_[i] ? 0 : pos_[i] + 1;
            const double left = dry_ * L + wet_ * (A[0] + A[1]);
            const double right = dry_ * R + wet_ * (B[0] + B[1]);
            if (stereo) {
                s[0] = static_cast<float>(left);
                s[1] = static_cast<float>(right);
                s += 2;
            } else {
                // Mono output is the mean of the two sides, which keeps the dry part at the same
                // level as in stereo.
                s[0] = static_cast<float>((left + right) / 2);
                s += 1;
            }
        }
    }

private:
    // One-pole smoother that moves its state towards x by the damping fraction: from 0 with x = 1
    // and damping 0.75 it returns 0.75, then 0.9375.
    double lowpass(int i, double x) {
        lowpass_[i] += (x - lowpass_[i]) * damping_;
        return lowpass_[i];
    }

    std::vector<float> lines_[6];
    uint32_t length_[6]{}, pos_[6]{};
    double gain_[6]{}, lowpass_[6]{};
    // With both output gains at 0 the effect puts out silence until setParameters has succeeded
    // once.
    double damping_ = 0, dry_ = 0, wet_ = 0;
    TONAL_FXBuiltinReverbParams params_{};
};

}  // namespace

std::unique_ptr<BuiltinEffect> makeBuiltinReverb(uint32_t rate, uint32_t chans, uint32_t width) {
    // processFrames knows only one or two samples per frame, so wider channels are refused before
    // an instance exists.
    if (chans > 2) return fail<std::unique_ptr<BuiltinEffect>>(TONAL_ERROR_FORMAT, nullptr);
    return std::make_unique<BuiltinReverb>(rate, chans, width);
}

}  // namespace tonal
