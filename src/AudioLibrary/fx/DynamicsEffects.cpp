// The dynamics effects: dynamic amplification, limiter-compressor, compressor and distortion.
#include "AudioLibrary/fx/EffectTypes.h"
#include "AudioLibrary/fx/tonal_fx.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tonalfx {

namespace {

// Raises a quiet signal towards a target level and pulls a loud one back at once.
class DynamicAmp final : public Effect {
public:
    using Effect::Effect;

    // Goes through setParameters so that the hold length is derived as well.
    bool applyDefaults() override {
        TONAL_FXDAmpParams p{0.92f, 0.025f, 0.02f, 1.0f, 0.5f, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXDAmpParams>(params);
        // The negated comparisons also turn down NaN, for which every ordered comparison is false.
        if (!(p.fTarget > 0 && p.fTarget <= 1) || !within(p.fQuiet, 0, 1) || !within(p.fRate, 0, 1) ||
            !(p.fDelay >= 0) || p.lChannel < -1)
            return fail(TONAL_ERROR_ILLPARAM, false);
        params_ = p;
        if (p.fGain >= 0) gain_ = p.fGain;  // a negative gain keeps the current one
        params_.fGain = gain_;
        // Counted in interleaved samples, as process() counts: 0.5 s of stereo at 44100 Hz is
        // 44100.
        hold_ = static_cast<int64_t>(static_cast<double>(p.fDelay) * rate() * chans());
        return ok(true);
    }

    bool getParameters(void* params) override {
        TONAL_FXDAmpParams p = params_;
        // process() keeps changing the gain, so the live value is reported, not the one last set.
        p.fGain = gain_;
        return writeParams(params, p);
    }

    // The gain reached so far is kept; only the hold time, the peak and the quiet run start over.
    void reset() override { holdCount_ = 0, peak_ = 0, quietCount_ = 0; }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        const float target = params_.fTarget, rate = params_.fRate;
        for (uint32_t i = 0; i < frames * n; ++i) {
            const float x = s[i];
            // Silent and unselected samples pass unchanged but still count, so the hold remains a
            // span of time whichever channels are selected.
            if (x == 0 || !selects(params_.lChannel, i % n)) {
                ++holdCount_;
                ++quietCount_;
                continue;
            }
            // Samples since the input, before the gain, last reached the quiet level.
            quietCount_ = std::fabs(x) >= params_.fQuiet ? 0 : quietCount_ + 1;
            const float y = x * gain_;
            if (std::fabs(y) >= target) {
                // The cut grows with the overshoot. With x 0.5, gain 2, target 0.8 and rate 0.02,
                // y is 1.0 and the gain falls by 0.05 to 1.95. The sample is then rendered again
                // with the new gain and may still exceed the target; later samples cut further.
                gain_ = std::max(gain_ - 2 * rate * std::fabs(y) / target, 0.01f);
                holdCount_ = 0;
                peak_ = 0;
                s[i] = x * gain_;
                continue;
            }
            peak_ = std::max(peak_, std::fabs(y));
            // A rise needs the whole hold time without reaching the target. The peak test also
            // protects the division below.
            if (++holdCount_ > hold_ && peak_ != 0) {
                // The lower the peak, the bigger the step: peak 0.4, target 0.8 and rate 0.02 add
                // 0.04. Input that has been quiet for half the hold time gets no rise, so
                // background noise isn't pumped up.
                if (quietCount_ < hold_ / 2) gain_ += rate * target / peak_;
                // Restarting halfway lets the next rise follow after about half the delay; only a
                // cut starts the full wait again.
                holdCount_ = hold_ / 2;
                peak_ = 0;
            }
            s[i] = y;
        }
    }

private:
    TONAL_FXDAmpParams params_{};
    float gain_ = 1.0f, peak_ = 0;
    int64_t hold_ = 0, holdCount_ = 0, quietCount_ = 0;
};

// A gain follower that drops by the attack factor while the output is above the threshold and
// recovers by the release factor below it.
class Limiter final : public Effect {
public:
    using Effect::Effect;

    bool applyDefaults() override {
        TONAL_FXLimiterParams p{0.9f, 10, 500, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXLimiterParams>(params);
        if (!within(p.fThreshold, 0, 1) || !(p.fAttack > 0 && p.fAttack <= 1000) ||
            !(p.fRelease > 0 && p.fRelease <= 5000) || p.lChannel < -1)
            return fail(TONAL_ERROR_ILLPARAM, false);
        // The factor is a tenth root spread over the attack time: 10 ms at 44100 Hz is 441 steps,
        // each multiplying the gain by about 0.9948, which together divide it by ten. Release is
        // the same with a growing factor.
        if (p.fAttack != params_.fAttack)
            attackFactor_ = static_cast<float>(1.0 / std::pow(10.0, 1.0 / (p.fAttack * 0.001 * rate())));
        if (p.fRelease != params_.fRelease)
            releaseFactor_ = static_cast<float>(std::pow(10.0, 1.0 / (p.fRelease * 0.001 * rate())));
        params_ = p;
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        const float threshold = params_.fThreshold;
        for (uint32_t i = 0; i < frames * n; ++i) {
            if (!selects(params_.lChannel, i % n)) continue;
            // One gain serves all selected channels and moves once per selected sample. The output
            // uses the gain from before this sample's update, so the start of a peak still passes
            // above the threshold.
            const float y = s[i] * gain_;
            s[i] = y;
            const float a = std::fabs(y);
            if (a > threshold) {
                const float g = gain_ * attackFactor_;
                // A step down to 1e-7 or less is not taken; at zero the multiplying release could
                // never bring the gain back.
                if (g > 1e-7f) gain_ = g;
            } else if (a < threshold && gain_ * releaseFactor_ < 1) {
                // Recovery stops short of 1, so a signal that never exceeds the threshold keeps
                // unity gain. An output exactly at the threshold holds the gain.
                gain_ *= releaseFactor_;
            }
        }
    }

private:
    // Attack and release start at 0, which setParameters rejects, so the first accepted call
    // always computes both factors.
    TONAL_FXLimiterParams params_{0, 0, 0, -1};
    float gain_ = 1.0f, attackFactor_ = 1.0f, releaseFactor_ = 1.0f;
};

// A feed-forward compressor on the loudest selected channel of each frame, in dB.
class Compressor final : public Effect {
public:
    using Effect::Effect;

    bool applyDefaults() override {
        TONAL_FXCompressorParams p{0, -15, 3, 10, 200, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXCompressorParams>(params);
        if (!within(p.fGain, -60, 60) || !within(p.fThreshold, -60, 0) || !(p.fRatio >= 1) ||
            !within(p.fAttack, 0.01f, 1000) || !within(p.fRelease, 0.01f, 5000) || p.lChannel < -1)
            return fail(TONAL_ERROR_ILLPARAM, false);
        params_ = p;
        const double fs = rate();
        // One-pole smoothing coefficients: the level uses a fixed 4 ms time constant, attack and
        // release their own in milliseconds. After one time constant about 37% of a difference
        // remains.
        powerCoef_ = std::exp(-250.0 / fs);
        attackCoef_ = std::exp(-1000.0 / (fs * p.fAttack));
        releaseCoef_ = std::exp(-1000.0 / (fs * p.fRelease));
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    void reset() override { power_ = 0, reduction_ = 0; }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        // Ratio 1 gives 0, no compression; ratio 3 gives -2/3; an infinite ratio gives -1, which
        // holds the level at the threshold.
        const double slope = 1.0 / params_.fRatio - 1.0;
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            float peak = 0;
            for (uint32_t c = 0; c < n; ++c)
                if (selects(params_.lChannel, c)) peak = std::max(peak, std::fabs(s[c]));
            // The tiny offset keeps the logarithm below finite in silence.
            const double p = static_cast<double>(peak) * peak + 1e-30;
            power_ = p + powerCoef_ * (power_ - p);
            // Decibels above the threshold, never negative; the factor is 10 because the level is
            // a squared amplitude.
            const double over = std::max(10 * std::log10(power_) - params_.fThreshold, 0.0);
            // Attack while the reduction has to grow, release while it shrinks.
            const double k = reduction_ < over ? attackCoef_ : releaseCoef_;
            reduction_ = over + k * (reduction_ - over);
            // With threshold -15, level -3, ratio 3 and no make-up gain, the settled excess is 12
            // dB, the change -8 dB and the factor about 0.398. All selected channels get the same
            // factor, which keeps their balance.
            const auto g = static_cast<float>(std::pow(10.0, (params_.fGain + slope * reduction_) * 0.05));
            for (uint32_t c = 0; c < n; ++c)
                if (selects(params_.lChannel, c)) s[c] *= g;
        }
    }

private:
    TONAL_FXCompressorParams params_{};
    // power_ is the smoothed squared peak; reduction_ is the smoothed excess in dB, before the
    // ratio is applied.
    double powerCoef_ = 0, attackCoef_ = 0, releaseCoef_ = 0, power_ = 0, reduction_ = 0;
};

// Adds each sample to a per-channel accumulator together with a table value whose sign follows the
// direction of the waveform, outputs the sum scaled by the volume and carries a fraction of it
// into the next sample.
class Distortion final : public Effect {
public:
    explicit Distortion(const TONAL_ChannelInfo& info) : Effect(info), prev_(info.chans), acc_(info.chans) {}

    bool applyDefaults() override {
        TONAL_FXDistortionParams p{0, -2.95f, -0.05f, -0.18f, 0.25f, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXDistortionParams>(params);
        if (!within(p.fDrive, 0, 5) || !within(p.fDryMix, -5, 5) || !within(p.fWetMix, -5, 5) ||
            !within(p.fFeedback, -1, 1) || !within(p.fVolume, 0, 2) || p.lChannel < -1)
            return fail(TONAL_ERROR_ILLPARAM, false);
        // Only drive and wet mix enter the table, so changes to the other parameters skip the 130
        // exponentials.
        const bool rebuild = !haveTable_ || p.fDrive != params_.fDrive || p.fWetMix != params_.fWetMix;
        params_ = p;
        if (rebuild) {
            for (size_t k = 0; k < table_.size(); ++k)
                table_[k] = static_cast<float>(std::exp(static_cast<double>(k) * p.fDrive) * p.fWetMix);
            haveTable_ = true;
        }
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    void reset() override {
        std::fill(prev_.begin(), prev_.end(), 0.0f);
        std::fill(acc_.begin(), acc_.end(), 0.0f);
    }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        for (uint32_t i = 0; i < frames * n; ++i) {
            const uint32_t c = i % n;
            const float x = s[i];
            // Near-silent samples pass unchanged and leave the channel's state alone. The negated
            // test also skips NaN, which index() could not convert.
            if (!selects(params_.lChannel, c) || !(std::fabs(x) >= 0.001f)) continue;
            float& a = acc_[c];
            float& p = prev_[c];
            const float t = table_[index(x)];
            // Rising input adds the table value and falling input subtracts it; a repeated value
            // adds nothing and outputs what the feedback left.
            if (x > p) a += params_.fDryMix * x + t;
            else if (x < p) a += params_.fDryMix * x - t;
            p = x;
            s[i] = a * params_.fVolume;
            // Scaled after the output is taken: a sum of 0.7 with volume 0.5 and feedback -0.5
            // outputs 0.35 and leaves -0.35 for the next sample.
            a *= params_.fFeedback;
        }
    }

private:
    // |x| is clamped before the conversion, so infinities and magnitudes of 129 or more use the
    // table's last entry instead of reading past it.
    static size_t index(float x) {
        const float m = std::min(std::fabs(x), 128.0f);
        // 0.5 gives 1, 2.7 gives 3 and 500 gives 129. Magnitudes below 1 all share entry 1, and
        // entry 0 is never used.
        return std::min<size_t>(static_cast<size_t>(m) + 1, 129);
    }

    TONAL_FXDistortionParams params_{};
    bool haveTable_ = false;
    std::array<float, 130> table_{};
    std::vector<float> prev_, acc_;
};

}  // namespace

// The factories only construct: parameters are still zero, so applyDefaults or setParameters has
// to run before process().
std::unique_ptr<Effect> makeDynamicAmp(const TONAL_ChannelInfo& info) { return std::make_unique<DynamicAmp>(info); }
std::unique_ptr<Effect> makeLimiter(const TONAL_ChannelInfo& info) { return std::make_unique<Limiter>(info); }
std::unique_ptr<Effect> makeCompressor(const TONAL_ChannelInfo& info) { return std::make_unique<Compressor>(info); }
std::unique_ptr<Effect> makeDistortion(const TONAL_ChannelInfo& info) { return std::make_unique<Distortion>(info); }

}  // namespace tonalfx
