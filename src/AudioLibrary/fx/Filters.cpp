// The general biquad filter (nine kinds), the resonant four-pole low-pass and the delay-line
// all-pass. Coefficients are computed when parameters are set, never per sample.
#include "AudioLibrary/fx/EffectTypes.h"
#include "AudioLibrary/fx/tonal_fx.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace tonalfx {

namespace {

// alpha of a biquad from a bandwidth in octaves or, when that is 0, from Q.
double biquadAlpha(double sn, double w0, float bandwidth, float q) {
    // setParameters() has zeroed whichever of the two is not in use, so the exact test for 0 is
    // enough. At a quarter of the sample rate w0 is pi / 2 and sn is 1: Q 1 gives alpha 0.5, a
    // bandwidth of one octave about 0.572. Close to half the rate sn nears 0 and the sinh can
    // overflow, which computeCoefficients() checks for.
    return bandwidth == 0 ? sn / (2 * q) : sn * std::sinh(std::numbers::ln2 / 2 * bandwidth * w0 / sn);
}

// One set of coefficients serves all channels, with a separate history for each. Setting
// parameters leaves the history alone, so the filter carries on from the running signal.
class Biquad final : public Effect {
public:
    explicit Biquad(const TONAL_ChannelInfo& info) : Effect(info), history_(static_cast<size_t>(info.chans) * 4) {}

    bool applyDefaults() override { return true; }  // passes the signal until first set

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXBiquadParams>(params);  // normalised on this copy only
        // The negated comparisons refuse NaN as well. The centre stays strictly below half the
        // rate, which keeps w0 below pi and its sine, a divisor later, above 0.
        if (p.lFilter < 0 || p.lFilter > 8 || !(p.fCenter >= 1) || !(p.fCenter < rate() / 2.0f) || p.lChannel < -1 ||
            !std::isfinite(p.fGain))
            return fail(TONAL_ERROR_ILLPARAM, false);
        const bool shelf = p.lFilter >= TONAL_BIQUAD_LOWSHELF;
        // Shelves are shaped by fS and demand 0 in bandwidth and Q; the other kinds take bandwidth
        // or Q and demand 0 in fS.
        if (shelf) {
            if (p.fBandwidth != 0 || p.fQ != 0 || !within(p.fS, 0.1f, 1)) return fail(TONAL_ERROR_ILLPARAM, false);
        } else {
            if (p.fS != 0) return fail(TONAL_ERROR_ILLPARAM, false);
            // Bandwidth wins when both are usable: bandwidth 1 with Q 0.7 is stored, and read back
            // by getParameters(), as 1 and 0.
            if (p.fBandwidth >= 0.1f && std::isfinite(p.fBandwidth)) p.fQ = 0;
            else if (p.fQ >= 0.1f && std::isfinite(p.fQ)) p.fBandwidth = 0;
            else return fail(TONAL_ERROR_ILLPARAM, false);
        }
        params_ = p;
        computeCoefficients();
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    void reset() override { std::fill(history_.begin(), history_.end(), 0.0f); }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        if (passThrough_) return;
        const uint32_t n = chans();
        for (uint32_t c = 0; c < n; ++c) {
            if (!selects(params_.lChannel, c)) continue;
            float* h = &history_[static_cast<size_t>(c) * 4];
            float x1 = h[0], x2 = h[1], y1 = h[2], y2 = h[3];
            float* p = s + c;
            for (uint32_t f = 0; f < frames; ++f, p += n) {
                const float x = *p;
                const float y = b0_ * x + b1_ * x1 + b2_ * x2 - a1_ * y1 - a2_ * y2;
                // Each older value is moved before the newer one replaces it; the other order
                // would lose a step of delay.
                x2 = x1, x1 = x, y2 = y1, y1 = y;
                *p = y;
            }
            h[0] = x1, h[1] = x2, h[2] = y1, h[3] = y2;
        }
    }

private:
    void computeCoefficients() {
        // Starting from pass-through means that each early return below leaves the signal
        // unchanged; only a full set of coefficients clears the flag.
        passThrough_ = true;
        b0_ = 1, b1_ = b2_ = a1_ = a2_ = 0;
        const int kind = params_.lFilter;
        // At gain 0 these kinds have A = 1 and equal numerator and denominator, so filtering would
        // change nothing.
        if (kind >= TONAL_BIQUAD_PEAKINGEQ && params_.fGain == 0) return;
        // Divided by 40 rather than 20 because the gain takes effect as A squared: 20 dB gives A =
        // 3.162 and A * A = 10.
        const double A = std::pow(10.0, params_.fGain / 40.0);
        const double w0 = 2 * std::numbers::pi * params_.fCenter / rate();
        const double sn = std::sin(w0), cs = std::cos(w0);
        double b0, b1, b2, a0, a1, a2;
        if (kind >= TONAL_BIQUAD_LOWSHELF) {
            // With fS at most 1 the root's argument stays positive; at fS = 1 it is just 2 * A. An
            // extreme gain can overflow it, and the filter then stays in pass-through.
            const double h = sn * std::sqrt(2 * A + (A * A + 1) * (1 / params_.fS - 1));
            if (!std::isfinite(h)) return;
            const double sign = kind == TONAL_BIQUAD_LOWSHELF ? -1 : 1;  // low shelf: (A-1)cs enters negated
            b0 = A * ((A + 1) + sign * (A - 1) * cs + h);
            b1 = -sign * 2 * A * ((A - 1) + sign * (A + 1) * cs);
            b2 = A * ((A + 1) + sign * (A - 1) * cs - h);
            a0 = (A + 1) - sign * (A - 1) * cs + h;
            a1 = sign * 2 * ((A - 1) - sign * (A + 1) * cs);
            a2 = (A + 1) - sign * (A - 1) * cs - h;
        } else {
            const double alpha = biquadAlpha(sn, w0, params_.fBandwidth, params_.fQ);
            if (!std::isfinite(alpha)) return;
            a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
            // The kinds named here share the denominator above. At the centre BANDPASS reaches
            // alpha / alpha = 1, while BANDPASS_Q reaches sn / (2 * alpha), which is Q when alpha
            // came from Q.
            switch (kind) {
                case TONAL_BIQUAD_LOWPASS: b0 = b2 = (1 - cs) / 2, b1 = 1 - cs; break;
                case TONAL_BIQUAD_HIGHPASS: b0 = b2 = (1 + cs) / 2, b1 = -(1 + cs); break;
                case TONAL_BIQUAD_BANDPASS: b0 = alpha, b1 = 0, b2 = -alpha; break;
                case TONAL_BIQUAD_BANDPASS_Q: b0 = sn / 2, b1 = 0, b2 = -sn / 2; break;
                case TONAL_BIQUAD_NOTCH: b0 = 1, b1 = -2 * cs, b2 = 1; break;
                case TONAL_BIQUAD_ALLPASS: b0 = 1 - alpha, b1 = -2 * cs, b2 = 1 + alpha; break;
                default:  // peaking
                    // Alpha times A here and alpha over A below make the centre gain (alpha * A) /
                    // (alpha / A) = A * A.
                    b0 = 1 + alpha * A, b1 = -2 * cs, b2 = 1 - alpha * A;
                    a0 = 1 + alpha / A, a2 = 1 - alpha / A;
                    break;
            }
        }
        // process() takes a0 as 1, so the other coefficients are divided by it; double precision
        // is dropped only here.
        b0_ = static_cast<float>(b0 / a0), b1_ = static_cast<float>(b1 / a0), b2_ = static_cast<float>(b2 / a0);
        a1_ = static_cast<float>(a1 / a0), a2_ = static_cast<float>(a2 / a0);
        passThrough_ = false;
    }

    TONAL_FXBiquadParams params_{0, 0, 0, 0, 0, 0, -1};
    std::vector<float> history_;  // per channel {x1, x2, y1, y2}
    float b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    bool passThrough_ = true;
};

// Two second-order sections of a four-pole Butterworth shape; the resonance sharpens both.
class ResonantLowPass final : public Effect {
public:
    explicit ResonantLowPass(const TONAL_ChannelInfo& info)
        : Effect(info), history_(static_cast<size_t>(info.chans) * 4) {}

    bool applyDefaults() override {
        TONAL_FXLowPassParams p{1.0f, 200, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXLowPassParams>(params);
        if (p.lChannel < -1 || !within(p.fResonance, 0.01f, 10) || !within(p.fCutOffFreq, 1, rate() / 2.0f))
            return fail(TONAL_ERROR_ILLPARAM, false);
        params_ = p;
        const double fs = rate();
        // The tangent offsets the frequency warping of the bilinear transform, so the cutoff lands
        // on the requested frequency. At a quarter of the rate tan(pi / 4) = 1 and K equals c.
        const double K = 2 * fs * std::tan(std::numbers::pi * p.fCutOffFreq / fs);
        const double c = 2 * fs;  // the bilinear transform's s = c (1 - z^-1) / (1 + z^-1)
        // Butterworth damping terms, 2 sin(pi / 8) and 2 cos(pi / 8). Dividing them by the
        // resonance changes the damping: 1 keeps the Butterworth shape, a higher value raises a
        // peak near the cutoff, a lower one rounds it off.
        constexpr double kPoles[2] = {0.765367, 1.847759};
        double gain = 1;
        for (int i = 0; i < 2; ++i) {
            // the analog 1 / (s^2 / K^2 + (k / r) s / K + 1)
            const double a2 = 1 / (K * K), a1 = kPoles[i] / p.fResonance / K, a0 = 1;
            // With the cutoff at a quarter of the rate and resonance 1, the first section has a2 *
            // c * c = 1 and a1 * c = 0.765, so d0 = 2.765, d1 = 0 and d2 = 1.235 / 2.765 = 0.446.
            const double d0 = a2 * c * c + a1 * c + a0;
            section_[i].d1 = static_cast<float>((2 * a0 - 2 * a2 * c * c) / d0);
            section_[i].d2 = static_cast<float>((a2 * c * c - a1 * c + a0) / d0);
            gain /= d0;  // each section's numerator (1 + z^-1)^2 is left unscaled
        }
        gain_ = static_cast<float>(gain);
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    void reset() override { std::fill(history_.begin(), history_.end(), 0.0f); }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        for (uint32_t c = 0; c < n; ++c) {
            if (!selects(params_.lChannel, c)) continue;
            float* h = &history_[static_cast<size_t>(c) * 4];
            float* p = s + c;
            for (uint32_t f = 0; f < frames; ++f, p += n) {
                float x = *p * gain_;
                for (int i = 0; i < 2; ++i) {  // direct form II
                    float& w1 = h[2 * i];
                    float& w2 = h[2 * i + 1];
                    const float w = x - section_[i].d1 * w1 - section_[i].d2 * w2;
                    // Applies the numerator 1 + 2 z^-1 + z^-2 to the stored w values; x then feeds
                    // the second section. w1 and w2 refer into history_, so the state carries over
                    // to the next block.
                    x = w + 2 * w1 + w2;
                    w2 = w1;
                    w1 = w;
                }
                *p = x;
            }
        }
    }

private:
    struct Section {
        float d1 = 0, d2 = 0;
    };
    TONAL_FXLowPassParams params_{};
    Section section_[2];
    float gain_ = 1;
    std::vector<float> history_;  // per channel and section {w1, w2}
};

// A Schroeder all-pass over one ring of past inputs and one of past outputs, delay seconds long.
class AllPass final : public Effect {
public:
    using Effect::Effect;

    bool applyDefaults() override {
        TONAL_FXAllPassParams p{0.599f, 1.3f, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXAllPassParams>(params);
        if (!within(p.fGain, -1, 1) || !(p.fDelay > 0) || !std::isfinite(p.fDelay) || p.lChannel < -1)
            return fail(TONAL_ERROR_ILLPARAM, false);
        // A new gain or mask alone keeps the rings. The default 1.3f lies just below 1.3, so at
        // 44100 Hz the product is about 57329.998 and is cut to 57329 frames.
        if (p.fDelay != params_.fDelay || inputs_.empty()) {
            // Whole frames, at least one, so that each channel meets its own past.
            const size_t length = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(p.fDelay) * rate())) * chans();
            try {
                std::vector<float>(length).swap(inputs_);
                std::vector<float>(length).swap(outputs_);
            } catch (const std::bad_alloc&) {
                return fail(TONAL_ERROR_MEM, false);
            }
            index_ = 0;
        }
        params_ = p;
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    // Past outputs feed into new ones, so clearing the inputs alone would let the old sound ring
    // on.
    void reset() override {
        std::fill(inputs_.begin(), inputs_.end(), 0.0f);
        std::fill(outputs_.begin(), outputs_.end(), 0.0f);
    }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        const float g = params_.fGain, norm = 1 - g * g;
        const size_t len = inputs_.size();
        for (uint32_t i = 0; i < frames * n; ++i) {
            if (selects(params_.lChannel, i % n)) {
                const float x = s[i];
                const float y = norm * (inputs_[index_] + g * outputs_[index_]) - g * x;
                inputs_[index_] = x;
                outputs_[index_] = y;
                s[i] = y;
            }
            // Steps for unselected channels too, so that a slot keeps its channel.
            index_ = index_ + 1 == len ? 0 : index_ + 1;
        }
    }

private:
    TONAL_FXAllPassParams params_{0, 0, -1};
    std::vector<float> inputs_, outputs_;
    size_t index_ = 0;
};

}  // namespace

// The constructor sizes the history from the channel count; a bad_alloc from it is caught in
// createEffect().
std::unique_ptr<Effect> makeBiquad(const TONAL_ChannelInfo& info) { return std::make_unique<Biquad>(info); }
std::unique_ptr<Effect> makeResonantLowPass(const TONAL_ChannelInfo& info) {
    return std::make_unique<ResonantLowPass>(info);
}
std::unique_ptr<Effect> makeAllPass(const TONAL_ChannelInfo& info) { return std::make_unique<AllPass>(info); }

}  // namespace tonalfx
