// The swept effects: the chorus (a delay swept between two lengths), the flanger (a short
// interpolated delay that sweeps back and forth), and the phaser and auto-wah (chains of
// first-order all-pass sections whose corner frequency sweeps; the auto-wah's sweep follows its
// own output level).
#include "AudioLibrary/fx/EffectTypes.h"
#include "AudioLibrary/fx/tonal_fx.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace tonalfx {

namespace {

// Three classes change interleaved samples in place, frame by frame, each reading older samples or
// filter state through a sweep that moves a little as the frames go by. Settings arrive through
// setParameters, which rejects a bad record before it changes anything, and process then works
// from the stored copy. Sweep position and ring index are shared by all channels of an effect, so
// the channels move together, while the sample history is kept per channel. The chorus needs one
// successful setParameters before process, because that call sizes its rings and process divides
// by their length. A reset clears the history but leaves the sweep where it is.
class SweptChorus final : public Effect {
public:
    explicit SweptChorus(const TONAL_ChannelInfo& info) : Effect(info), last_(info.chans) {}

    bool applyDefaults() override {
        TONAL_FXChorusParams p{0.5f, 0.4f, 0.5f, 1.0f, 10, 5, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXChorusParams>(params);
        if (!within(p.fDryMix, -2, 2) || !within(p.fWetMix, -2, 2) || !within(p.fFeedback, -1, 1) ||
            !(p.fMinSweep > 0 && p.fMinSweep <= 6000) || !(p.fMaxSweep > 0 && p.fMaxSweep <= 6000) ||
            !(p.fRate > 0 && p.fRate <= 1000) || p.lChannel < -1)
            return fail(TONAL_ERROR_ILLPARAM, false);
        // Only a changed sweep moves the delay back to its start, so the mix or feedback can be
        // altered while the effect plays without a jump. haveParams_ forces this setup on the
        // first call.
        const bool sweepChanged = !haveParams_ || p.fMinSweep != params_.fMinSweep ||
                                  p.fMaxSweep != params_.fMaxSweep || p.fRate != params_.fRate;
        if (sweepChanged) {
            // The ring reaches the longest delay of the sweep plus one frame.
            const double fs = rate();
            // At 44100 Hz a longest sweep of 10 ms gives 441 + 1 = 442 frames per channel.
            const auto longest = static_cast<size_t>(std::max(p.fMinSweep, p.fMaxSweep) * fs / 1000) + 1;
            if (longest != ringLength_) {
                try {
                    // The new rings are built in a temporary and swapped in, so a failed
                    // allocation leaves the old rings, length and settings in use.
                    std::vector<float>(longest * chans()).swap(rings_);
                } catch (const std::bad_alloc&) {
                    return fail(TONAL_ERROR_MEM, false);
                }
                ringLength_ = longest;
                index_ = 0;
            }
            minimum_ = p.fMinSweep * fs / 1000;
            maximum_ = p.fMaxSweep * fs / 1000;
            // The delay changes by this many frames per frame: fRate 5 gives 0.005, so moving it
            // by one whole frame takes 200 frames. The upper limit of 1000 on fRate keeps the step
            // at or below 1.
            step_ = p.fRate * 0.001;
            delay_ = minimum_;
        }
        params_ = p;
        haveParams_ = true;
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    void reset() override {
        std::fill(rings_.begin(), rings_.end(), 0.0f);
        std::fill(last_.begin(), last_.end(), 0.0f);
    }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        const float dry = params_.fDryMix, wet = params_.fWetMix, fb = params_.fFeedback;
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            // The remainder is needed because the delay may pass its limit by one step before it
            // turns. A result of 0 reads the slot about to be overwritten, which holds the sample
            // from a full ring length ago.
            const size_t back = static_cast<size_t>(delay_) % ringLength_;
            const size_t read = (index_ + ringLength_ - back) % ringLength_;
            for (uint32_t c = 0; c < n; ++c) {
                if (!selects(params_.lChannel, c)) continue;
                float* ring = &rings_[c * ringLength_];
                // The ring stores outputs, not inputs, so the wet part is itself a recirculating
                // echo; the feedback part adds the output of the frame before.
                const float v = fb * last_[c] + wet * ring[read];
                const float y = dry * s[c] + v;
                last_[c] = y;
                ring[index_] = y;
                s[c] = y;
            }
            index_ = index_ + 1 == ringLength_ ? 0 : index_ + 1;
            delay_ += step_;
            // The ends are ordered here because fMinSweep may be larger than fMaxSweep; the sweep
            // then starts at its upper end.
            if (delay_ < std::min(minimum_, maximum_) || delay_ > std::max(minimum_, maximum_)) step_ = -step_;
        }
    }

private:
    TONAL_FXChorusParams params_{};
    bool haveParams_ = false;
    std::vector<float> rings_, last_;
    size_t ringLength_ = 0, index_ = 0;
    double minimum_ = 0, maximum_ = 0, step_ = 0, delay_ = 0;
};

// A fixed ring of 350 frames per channel is read at a fractional position that wanders between 0
// and 349. The read offset counts forward from the write slot, so a larger position means a
// shorter delay: position 175 is 175 frames back and position 349 is one frame back.
class SweptFlanger final : public Effect {
public:
    static constexpr uint32_t kLength = 350;

    explicit SweptFlanger(const TONAL_ChannelInfo& info) : Effect(info), rings_(kLength * info.chans) {}

    bool applyDefaults() override {
        TONAL_FXFlangerParams p{0.7f, 0.002f, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXFlangerParams>(params);
        // The negated comparison also turns away a NaN mix, which would pass a plain test for
        // being below 0.
        if (!(p.fWetMix >= 0) || !std::isfinite(p.fWetMix) || !within(p.fSpeed, 0, 0.09f) || p.lChannel < -1)
            return fail(TONAL_ERROR_ILLPARAM, false);
        params_ = p;
        speed_ = speed_ < 0 ? -p.fSpeed : p.fSpeed;  // a new speed keeps the current direction
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    void reset() override { std::fill(rings_.begin(), rings_.end(), 0.0f); }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        const float mix = params_.fWetMix;
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            const auto whole = static_cast<uint32_t>(position_);
            const float frac = position_ - static_cast<float>(whole);
            const uint32_t a = (index_ + whole) % kLength, b = a + 1 == kLength ? 0 : a + 1;
            for (uint32_t c = 0; c < n; ++c) {
                if (!selects(params_.lChannel, c)) continue;
                float* ring = &rings_[c * kLength];
                // Both reads come before the write below, so position 0 still finds the sample
                // from 350 frames ago.
                const float delayed = (1 - frac) * ring[a] + frac * ring[b];
                const float x = s[c];
                ring[index_] = x;
                // This works out as x + mix * delayed: the dry signal stays at full level and
                // fWetMix only scales the echo.
                s[c] = x * (1 - mix) + mix * (x + delayed);
            }
            index_ = index_ + 1 == kLength ? 0 : index_ + 1;
            position_ += speed_;
            // The step that crossed the limit is undone before the direction turns, so position_
            // never leaves 0 to 349. At exactly 349 the fraction is 0, which keeps slot b, by then
            // wrapped round to the oldest sample, out of the mix. At speed 0.002 one crossing
            // takes about 174500 frames.
            if (position_ < 0 || position_ > static_cast<float>(kLength - 1)) {
                position_ -= speed_;
                speed_ = -speed_;
            }
        }
    }

private:
    TONAL_FXFlangerParams params_{};
    std::vector<float> rings_;
    uint32_t index_ = 0;
    float position_ = 175.0f, speed_ = 0;
};

// The phaser (6 sections, a steady sweep) and the auto-wah (4 sections, swept by its output).
class AllPassSweep final : public Effect {
public:
    // The state holds two floats per section and channel. Its size uses sections_, so sections_
    // must stay declared before state_, as members are initialised in declaration order.
    AllPassSweep(const TONAL_ChannelInfo& info, bool wah)
        : Effect(info), wah_(wah), sections_(wah ? 4 : 6), state_(static_cast<size_t>(info.chans) * sections_ * 2),
          feedbackIn_(info.chans) {}

    bool applyDefaults() override {
        TONAL_FXSweepParams p = wah_ ? TONAL_FXSweepParams{0.5f, 1.5f, 0.5f, 2.0f, 4.3f, 50, -1}
                                     : TONAL_FXSweepParams{0.999f, -0.999f, -0.6f, 0.2f, 6.0f, 100, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXSweepParams>(params);
        if (!within(p.fDryMix, -2, 2) || !within(p.fWetMix, -2, 2) || !within(p.fFeedback, -1, 1) ||
            !(p.fRate > 0 && p.fRate < 10) || !(p.fRange > 0 && p.fRange < 10) || !(p.fFreq > 0 && p.fFreq < 1000) ||
            p.lChannel < -1)
            return fail(TONAL_ERROR_ILLPARAM, false);
        // Changing only the mix, the feedback or the channel mask leaves the sweep running from
        // where it is.
        if (!haveParams_ || p.fRate != params_.fRate || p.fRange != params_.fRange || p.fFreq != params_.fFreq) {
            const double fs = rate();
            const double span = std::exp2(static_cast<double>(p.fRange));
            // The sweep variable is pi * f / fs, proportional to the corner frequency. With fFreq
            // 100 and fRange 6 the span is 2^6 = 64, so the corner moves between 100 and 6400 Hz.
            minimum_ = std::numbers::pi * p.fFreq / fs;
            maximum_ = span * minimum_;
            // The sweep multiplies instead of adding, so each octave takes the same time. One
            // crossing lasts fs / 2 / fRate frames: fRate 0.2 gives 2.5 seconds up and 2.5 seconds
            // down.
            step0_ = std::pow(span, p.fRate / (fs / 2));
            w_ = minimum_;
            step_ = step0_;
        }
        params_ = p;
        haveParams_ = true;
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    void reset() override {
        std::fill(state_.begin(), state_.end(), 0.0f);
        std::fill(feedbackIn_.begin(), feedbackIn_.end(), 0.0f);
    }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        const float dry = params_.fDryMix, wet = params_.fWetMix, fb = params_.fFeedback;
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            // As w_ is positive, the coefficient lies between -1 and 1, which keeps every all-pass
            // section stable.
            const auto a = static_cast<float>((1 - w_) / (1 + w_));
            for (uint32_t c = 0; c < n; ++c) {
                if (!selects(params_.lChannel, c)) continue;
                float in = s[c] + fb * feedbackIn_[c];
                float* st = &state_[static_cast<size_t>(c) * sections_ * 2];
                for (uint32_t k = 0; k < sections_; ++k, st += 2) {  // st: {previous in, previous out}
                    const float out = a * (in + st[1]) - st[0];
                    st[0] = in;
                    st[1] = out;
                    in = out;
                }
                // The chain's output is kept before mixing, so the feedback does not depend on the
                // dry and wet levels.
                feedbackIn_[c] = in;
                s[c] = dry * s[c] + wet * in;
            }
            // The wah follows the mixed output of the last channel only; when the mask leaves that
            // channel out, the level is 0 and the sweep stands still.
            if (wah_) sweepByLevel(selects(params_.lChannel, n - 1) ? s[n - 1] : 0.0f);
            else sweepSteady();
        }
    }

private:
    void sweepSteady() {
        w_ *= step_;
        // The direction is set outright rather than flipped, so a value still outside its limit
        // after the turn cannot reverse the sweep again.
        if (w_ > maximum_) step_ = 1 / step0_;
        else if (w_ < minimum_) step_ = step0_;
    }

    void sweepByLevel(float out) {
        // Far more steps than a whole sweep only bounce between the ends; the cap keeps a runaway
        // output from stalling the thread.
        const double level = std::min(std::fabs(static_cast<double>(out)) * 4 / 3, 65536.0);
        // The level is tested for NaN because std::min passes it through and converting it to int
        // is undefined. A sample of 3 gives 4 steps, and anything below 0.75 gives none.
        const int steps = std::isnan(level) ? 0 : static_cast<int>(level);
        for (int i = 0; i < steps; ++i) {
            w_ *= step_;
            // Here w_ is also pinned to the end it passed, so the remaining steps of the same
            // frame start back from exactly that end.
            if (w_ > maximum_) step_ = 1 / step0_, w_ = maximum_;
            if (w_ < minimum_) step_ = step0_, w_ = minimum_;
        }
    }

    const bool wah_;
    const uint32_t sections_;
    TONAL_FXSweepParams params_{};
    bool haveParams_ = false;
    std::vector<float> state_;       // per channel and section {previous in, previous out}
    std::vector<float> feedbackIn_;  // the chain's last output per channel
    double minimum_ = 0, maximum_ = 0, step0_ = 1, step_ = 1, w_ = 0;
};

}  // namespace

std::unique_ptr<Effect> makeChorus(const TONAL_ChannelInfo& info) { return std::make_unique<SweptChorus>(info); }
std::unique_ptr<Effect> makeFlanger(const TONAL_ChannelInfo& info) { return std::make_unique<SweptFlanger>(info); }
std::unique_ptr<Effect> makePhaser(const TONAL_ChannelInfo& info) { return std::make_unique<AllPassSweep>(info, false); }
std::unique_ptr<Effect> makeAutoWah(const TONAL_ChannelInfo& info) { return std::make_unique<AllPassSweep>(info, true); }

}  // namespace tonalfx
