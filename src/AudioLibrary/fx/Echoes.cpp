// The echoes: the cross echo and cross reverb (stereo sides feeding each other, delay in
// frames), the echo with feedback and the simple echo (a per-sample ring), and the stereo echo
// (a per-frame ring that may cross the sides of each channel pair).
#include "AudioLibrary/fx/EffectTypes.h"
#include "AudioLibrary/fx/tonal_fx.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tonalfx {

namespace {

// Makes `ring` hold `length` zeroed floats; false with error 1 when memory runs out.
bool reallocRing(std::vector<float>& ring, size_t length) {
    // The new ring is built before the swap, so a failed allocation leaves the old ring whole; the
    // caller then returns at once and keeps its old parameters and index too.
    try {
        std::vector<float>(length).swap(ring);
    } catch (const std::bad_alloc&) {
        return fail(TONAL_ERROR_MEM, false);
    }
    return true;
}

// Frames of a delay in seconds, whole and at least one, times the channels.
size_t delaySamples(float seconds, uint32_t rate, uint32_t chans) {
    // The product is formed in double and cut to whole frames before the channels come in, so the
    // length is a multiple of the channel count and a slot keeps its channel on every lap. 0.8 s
    // at 44100 Hz on two channels gives 35280 frames, 70560 floats; 0.00001 s gives 0.441 frames,
    // raised to 1.
    return std::max<size_t>(1, static_cast<size_t>(static_cast<double>(seconds) * rate)) * chans;
}

// The cross echo (stores its dry input) and the cross reverb (stores its output).
class CrossDelay final : public Effect {
public:
    CrossDelay(const TONAL_ChannelInfo& info, bool reverb) : Effect(info), reverb_(reverb) {}

    bool applyDefaults() override {
        TONAL_FXCrossEchoParams p{0.5f, 7000};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXCrossEchoParams>(params);
        // The negated test refuses NaN as well. The default of 7000 frames lies under both upper
        // limits, so one set of defaults serves echo and reverb.
        if (!(p.fLevel >= 0) || !std::isfinite(p.fLevel) || p.lDelay < 1200 || p.lDelay > (reverb_ ? 10000 : 30000))
            return fail(TONAL_ERROR_ILLPARAM, false);
        // The stored delay starts at 0, which the check above refuses, so the first set always
        // allocates. A change of level alone keeps the ring and the echoes in it.
        if (p.lDelay != params_.lDelay) {
            if (!reallocRing(ring_, static_cast<size_t>(p.lDelay) * chans())) return false;
            index_ = 0;
        }
        // Stored only once the ring has its new size: process() wraps index_ at params_.lDelay, so
        // the two must agree.
        params_ = p;
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    void reset() override { std::fill(ring_.begin(), ring_.end(), 0.0f); }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        const float level = params_.fLevel;
        const auto delay = static_cast<uint32_t>(params_.lDelay);
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            float* d = &ring_[static_cast<size_t>(index_) * n];
            if (n == 1) {
                const float y = s[0] + level * d[0];
                // Storing the output makes the echo repeat: at level 0.5 an impulse of 1 comes
                // back as 0.5, 0.25, 0.125. Storing the input gives the 0.5 once.
                d[0] = reverb_ ? y : s[0];
                s[0] = y;
            } else if (reverb_) {
                const float yl = s[0] + level * d[1];
                d[0] = yl;
                // The right side takes the left output of this same frame, the left side the right
                // output of lDelay frames ago. With level 0.5 an input of (1, 0) gives (1, 0.5),
                // and one delay later (0.25, 0.125).
                const float yr = s[1] + level * yl;
                d[1] = yr;
                s[0] = yl, s[1] = yr;
            } else {
                // Both outputs are computed from the old slot before it is overwritten, and the
                // slot takes the dry input before the outputs replace it in s.
                const float yl = s[0] + level * d[1], yr = s[1] + level * d[0];
                d[0] = s[0], d[1] = s[1];
                s[0] = yl, s[1] = yr;
            }
            index_ = index_ + 1 == delay ? 0 : index_ + 1;
        }
    }

private:
    const bool reverb_;
    TONAL_FXCrossEchoParams params_{0, 0};
    std::vector<float> ring_;
    uint32_t index_ = 0;
};

// The echo with feedback, and without it the simple echo: each channel hears itself `delay`
// seconds ago.
class SampleEcho final : public Effect {
public:
    SampleEcho(const TONAL_ChannelInfo& info, bool feedback) : Effect(info), withFeedback_(feedback) {}

    bool applyDefaults() override {
        if (withFeedback_) {
            TONAL_FXEchoFeedbackParams p{0.999f, 0.999f, -0.3f, 0.8f, -1};
            return setParameters(&p);
        }
        TONAL_FXEchoSimpleParams p{0.5f, 0.699f, 0.9f, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        // Both records end up in the fuller one, the simple echo with feedback 0, so the checks
        // and process() need no second path.
        TONAL_FXEchoFeedbackParams p;
        if (withFeedback_) {
            p = readParams<TONAL_FXEchoFeedbackParams>(params);
        } else {
            const auto e = readParams<TONAL_FXEchoSimpleParams>(params);
            p = {e.fDryMix, e.fWetMix, 0, e.fDelay, e.lChannel};
        }
        if (!within(p.fDryMix, -2, 2) || !within(p.fWetMix, -2, 2) || !within(p.fFeedback, -1, 1) ||
            !(p.fDelay > 0) || !std::isfinite(p.fDelay) || p.lChannel < -1)
            return fail(TONAL_ERROR_ILLPARAM, false);
        if (p.fDelay != params_.fDelay || ring_.empty()) {
            if (!reallocRing(ring_, delaySamples(p.fDelay, rate(), chans()))) return false;
            index_ = 0;
        }
        params_ = p;
        return ok(true);
    }

    bool getParameters(void* params) override {
        if (withFeedback_) return writeParams(params, params_);
        return writeParams(params, TONAL_FXEchoSimpleParams{params_.fDryMix, params_.fWetMix, params_.fDelay,
                                                             params_.lChannel});
    }

    void reset() override { std::fill(ring_.begin(), ring_.end(), 0.0f); }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        const size_t len = ring_.size();
        const float dry = params_.fDryMix, wet = params_.fWetMix, fb = params_.fFeedback;
        for (uint32_t i = 0; i < frames * n; ++i) {
            // The index moves on for unselected channels too; otherwise the samples after them
            // would land in another channel's slots.
            if (selects(params_.lChannel, i % n)) {
                const float x = s[i], d = ring_[index_];
                // The ring takes input plus feedback, untouched by the dry and wet mix. With
                // feedback -0.3 and wet 0.999 an impulse of 1 returns as 0.999, then as -0.2997.
                ring_[index_] = x + fb * d;
                s[i] = dry * x + wet * d;
            }
            index_ = index_ + 1 == len ? 0 : index_ + 1;
        }
    }

private:
    const bool withFeedback_;
    TONAL_FXEchoFeedbackParams params_{0, 0, 0, 0, -1};
    std::vector<float> ring_;
    size_t index_ = 0;
};

// Each channel is written to the ring whatever the mask says, so an unselected side still feeds
// its partner; the mask only decides which channels change in the output.
class StereoEcho final : public Effect {
public:
    using Effect::Effect;

    bool applyDefaults() override {
        TONAL_FXStereoEchoParams p{0.999f, 0.999f, 0, 0.8f, 0, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXStereoEchoParams>(params);
        // Crossing needs an even channel count: with three channels c ^ 1 would turn 2 into 3,
        // past the end of the frame.
        if (!within(p.fDryMix, -2, 2) || !within(p.fWetMix, -2, 2) || !within(p.fFeedback, -1, 1) ||
            !(p.fDelay > 0) || !std::isfinite(p.fDelay) || (p.bStereo && chans() % 2 != 0) || p.lChannel < -1)
            return fail(TONAL_ERROR_ILLPARAM, false);
        if (p.fDelay != params_.fDelay || ring_.empty()) {
            if (!reallocRing(ring_, delaySamples(p.fDelay, rate(), chans()))) return false;
            pos_ = 0;
        }
        params_ = p;
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    void reset() override { std::fill(ring_.begin(), ring_.end(), 0.0f); }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        const size_t len = ring_.size();
        const float dry = params_.fDryMix, wet = params_.fWetMix, fb = params_.fFeedback;
        const bool cross = params_.bStereo != 0;
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            float* w = &ring_[pos_];
            if (fb == 0) {
                std::copy(s, s + n, w);
            } else if (cross) {
                for (uint32_t c = 0; c + 1 < n; c += 2) {
                    // Both old values are saved because w[c] is overwritten before the right side
                    // needs it. With feedback 0.5 and wet 1 an impulse of 1 on the left returns on
                    // the right at 1, on the left at 0.5, on the right at 0.25.
                    const float oldL = w[c], oldR = w[c + 1];
                    w[c] = s[c] + fb * oldR;
                    w[c + 1] = s[c + 1] + fb * oldL;
                }
            } else {
                for (uint32_t c = 0; c < n; ++c) w[c] = s[c] + fb * w[c];
            }
            // The position moves on before the read, so r is the oldest frame in the ring. The
            // ring holds whole frames, so pos_ meets len exactly.
            pos_ += n;
            if (pos_ == len) pos_ = 0;
            const float* r = &ring_[pos_];
            for (uint32_t c = 0; c < n; ++c)
                if (selects(params_.lChannel, c)) s[c] = dry * s[c] + wet * r[cross ? c ^ 1u : c];
        }
    }

private:
    TONAL_FXStereoEchoParams params_{0, 0, 0, 0, 0, -1};
    std::vector<float> ring_;
    size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Effect> makeCrossEcho(const TONAL_ChannelInfo& info) {
    // process() touches only samples 0 and 1 of a frame, so a wider format is refused here.
    if (info.chans > 2) return fail<std::unique_ptr<Effect>>(TONAL_ERROR_FORMAT, nullptr);
    return std::make_unique<CrossDelay>(info, false);
}
std::unique_ptr<Effect> makeCrossReverb(const TONAL_ChannelInfo& info) {
    if (info.chans > 2) return fail<std::unique_ptr<Effect>>(TONAL_ERROR_FORMAT, nullptr);
    return std::make_unique<CrossDelay>(info, true);
}
std::unique_ptr<Effect> makeEchoFeedback(const TONAL_ChannelInfo& info) {
    return std::make_unique<SampleEcho>(info, true);
}
std::unique_ptr<Effect> makeEchoSimple(const TONAL_ChannelInfo& info) {
    return std::make_unique<SampleEcho>(info, false);
}
std::unique_ptr<Effect> makeStereoEcho(const TONAL_ChannelInfo& info) { return std::make_unique<StereoEcho>(info); }

}  // namespace tonalfx
