// The reverb: per set (one per side, one on a mono channel) eight damped comb filters in
// parallel into four all-passes in series. Mode bit 0 freezes the reverb: the combs recirculate
// without loss and take no new input.
#include "AudioLibrary/fx/EffectTypes.h"
#include "AudioLibrary/fx/tonal_fx.h"

#include <algorithm>
#include <cmath>

namespace tonalfx {

namespace {

// The input channels are summed to one signal, which feeds each set of delay lines, and the sets'
// outputs are mixed back into the channels by wet, dry and width levels. The constructor sizes the
// lines from the sample rate, so setParameters only derives gains and can run during playback
// without cutting the tail. Even channels hear the first set and odd channels the second, with a
// share of the opposite set when the width is below 1.
constexpr uint32_t kReverbCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr uint32_t kReverbAllPasses[4] = {556, 441, 341, 225};
constexpr uint32_t kReverbSpread = 23;  // the second set's lines are this much longer

class Reverb final : public Effect {
public:
    explicit Reverb(const TONAL_ChannelInfo& info) : Effect(info), sets_(info.chans >= 2 ? 2 : 1) {
        for (uint32_t s = 0; s < sets_; ++s) {
            const uint32_t extra = s * kReverbSpread;
            for (int i = 0; i < 8; ++i) set_[s].combs[i].line.assign(scaled(kReverbCombs[i] + extra), 0.0f);
            for (int i = 0; i < 4; ++i) set_[s].allPasses[i].line.assign(scaled(kReverbAllPasses[i] + extra), 0.0f);
        }
    }

    bool applyDefaults() override {
        TONAL_FXReverbParams p{0, 1.0f, 0.5f, 0.5f, 1.0f, 0, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXReverbParams>(params);
        if (!within(p.fWetMix, 0, 3) || !within(p.fDryMix, 0, 1) || !within(p.fDamp, 0, 1) || p.lChannel < -1 ||
            !std::isfinite(p.fRoomSize) || !std::isfinite(p.fWidth))
            return fail(TONAL_ERROR_ILLPARAM, false);
        params_ = p;
        // Room size 0 gives a feedback of 0.7, 0.5 gives 0.84 and 1 gives 0.98, still under the
        // 1.0 at which the combs would stop decaying.
        feedback_ = p.fRoomSize * 0.28f + 0.7f;
        damp1_ = p.fDamp * 0.4f;
        // Width 1 sends each side only its own set, at the full wet level; width 0 sends half of
        // both sets to each side, which makes the wet sound mono.
        wet1_ = p.fWetMix * (p.fWidth / 2 + 0.5f);
        wet2_ = p.fWetMix * (1 - p.fWidth) / 2;
        inputGain_ = 0.015f / static_cast<float>(chans());
        return ok(true);
    }

    bool getParameters(void* params) override {
        TONAL_FXReverbParams p = params_;
        // Room size and damping are worked back from the derived gains, so they can differ from
        // the values set by a rounding error.
        p.fRoomSize = (feedback_ - 0.7f) / 0.28f;
        p.fDamp = damp1_ / 0.4f;
        return writeParams(params, p);
    }

    void reset() override {
        for (uint32_t s = 0; s < sets_; ++s) {
            for (Comb& c : set_[s].combs) std::fill(c.line.begin(), c.line.end(), 0.0f), c.store = 0, c.index = 0;
            for (Line& a : set_[s].allPasses) std::fill(a.line.begin(), a.line.end(), 0.0f), a.index = 0;
        }
    }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        const bool frozen = (params_.lMode & 1) != 0;
        const float feedback = frozen ? 1.0f : feedback_;
        const float damp1 = frozen ? 0.0f : damp1_, damp2 = 1 - damp1;
        const float gain = frozen ? 0.0f : inputGain_;
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            float input = 0;
            // Every channel feeds the reverb, even those the mask leaves out; the mask only
            // decides where the result is heard.
            for (uint32_t c = 0; c < n; ++c) input += s[c];
            input *= gain;
            float out[2] = {0, 0};
            for (uint32_t k = 0; k < sets_; ++k) {
                float sum = 0;
                for (Comb& comb : set_[k].combs) {
                    // The slot is read before it is overwritten, so the delay equals the full
                    // length of the line.
                    const float y = comb.line[comb.index];
                    // This low-pass in the feedback path dulls the echoes a little more on each
                    // pass. Frozen, damp2 is 1 and the sample goes round unchanged.
                    comb.store = y * damp2 + comb.store * damp1;
                    comb.line[comb.index] = input + comb.store * feedback;
                    if (++comb.index == comb.line.size()) comb.index = 0;
                    sum += y;
                }
                for (Line& ap : set_[k].allPasses) {
                    const float b = ap.line[ap.index];
                    ap.line[ap.index] = sum + 0.5f * b;
                    sum = b - sum;
                    if (++ap.index == ap.line.size()) ap.index = 0;
                }
                out[k] = sum;
            }
            for (uint32_t c = 0; c < n; ++c) {
                if (!selects(params_.lChannel, c)) continue;
                const uint32_t own = c % 2;
                // With a single set there is no opposite side, so the wet2_ share drops out.
                const float other = sets_ == 2 ? out[own ^ 1u] : 0.0f;
                s[c] = params_.fDryMix * s[c] + wet1_ * out[sets_ == 2 ? own : 0] + wet2_ * other;
            }
        }
    }

private:
    size_t scaled(uint32_t length) const {
        // The lengths are meant for 44100 Hz: at 48000 Hz, 1116 becomes 1214. The minimum of 1
        // keeps a line from being empty, as process reads a slot before it checks the index.
        return std::max<size_t>(1, static_cast<size_t>(static_cast<uint64_t>(rate()) * length / 44100));
    }

    struct Line {
        std::vector<float> line;
        size_t index = 0;
    };
    struct Comb : Line {
        float store = 0;
    };
    // A mono effect leaves the lines of the second set empty, so loops over the sets must stop at
    // sets_.
    struct Set {
        Comb combs[8];
        Line allPasses[4];
    };

    const uint32_t sets_;
    Set set_[2];
    TONAL_FXReverbParams params_{};
    float feedback_ = 0, damp1_ = 0, wet1_ = 0, wet2_ = 0, inputGain_ = 0;
};

}  // namespace

std::unique_ptr<Effect> makeReverb(const TONAL_ChannelInfo& info) { return std::make_unique<Reverb>(info); }

}  // namespace tonalfx
