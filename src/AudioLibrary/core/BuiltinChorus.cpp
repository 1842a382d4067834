// The built-in chorus (type 0) and flanger (type 4): one modulated delay line per channel swept
// by a sine or triangle LFO. The flanger delays each channel's own signal; the chorus delays the
// mono mean of the frame in both lines.
#include "AudioLibrary/core/BuiltinEffects.h"

#include "AudioLibrary/core/Runtime.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace tonal {

namespace {

// Each frame steps an LFO per channel, reads the delay line at the swept distance, writes the new
// input plus feedback, and mixes the result into the sample in place. setParameters() turns user
// units into per-sample factors; the lines and the write index carry over between calls.
class BuiltinModulatedDelay final : public BuiltinEffect {
public:
    // The line holds slightly more than 30 ms, the longest reach: 20 ms swept by up to half as
    // much again. At 44100 Hz that is 882 * 1.5 = 1323 of 1337 samples.
    BuiltinModulatedDelay(uint32_t rate, uint32_t chans, uint32_t width, bool flanger)
        : BuiltinEffect(rate, chans, width), flanger_(flanger), lineLength_(rate / 33 + 1),
          lines_(static_cast<size_t>(lineLength_) * chans) {}

    // Values are checked on a local copy before a member changes, so a rejected set leaves the
    // effect running as it was.
    bool setParameters(const void* params) override {
        TONAL_FXBuiltinChorusParams p;
        std::memcpy(&p, params, sizeof(p));
        if (!builtinWithin(p.fWetDryMix, 0, 100) || !builtinWithin(p.fDepth, 0, 100) ||
            !builtinWithin(p.fFeedback, -99, 99) || !std::isfinite(p.fFrequency) || p.fFrequency < 0 ||
            (p.lWaveform != 0 && p.lWaveform != 1) || !builtinWithin(p.fDelay, 0, 20) || p.lPhase < 0 ||
            p.lPhase > 4)
            return fail(TONAL_ERROR_ILLPARAM, false);
        // Only a new waveform or phase restarts the LFOs; changing depth, delay or frequency lets
        // the sweep go on without a jump.
        const bool restartLfo = !haveParams_ || p.lWaveform != params_.lWaveform || p.lPhase != params_.lPhase;
        params_ = p;
        haveParams_ = true;
        wet_ = p.fWetDryMix / 100;
        depth_ = p.fDepth / 100;
        feedback_ = p.fFeedback / 100;
        delay_ = static_cast<uint32_t>(p.fDelay / 1000 * rate());
        // Twice the sine of half the angle per frame is the factor at which the coupled oscillator
        // in lfoStep() runs at exactly fFrequency.
        k_ = 2 * std::sin(std::numbers::pi * p.fFrequency / rate());
        // The triangle's phase spans 2 per cycle, hence the factor 2.
        triStep_ = 2.0 * p.fFrequency / rate();
        if (restartLfo) startLfo();
        return ok(true);
    }

    void getParameters(void* params) const override { std::memcpy(params, &params_, sizeof(params_)); }

    // Clears the signal history only; parameters and LFO positions stay.
    void reset() override {
        std::fill(lines_.begin(), lines_.end(), 0.0f);
        write_ = 0;
    }

    void processFrames(float* s, uint32_t frames) override {
        const uint32_t n = chans();
        const uint32_t lfoChans = n < 2 ? n : 2;
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            // Taken before the channel loop, which overwrites the samples it is made from.
            float mean = 0;
            if (!flanger_) {
                for (uint32_t c = 0; c < n; ++c) mean += s[c];
                mean /= static_cast<float>(n);
            }
            for (uint32_t c = 0; c < lfoChans; ++c) {
                const double v = lfoStep(c);
                // With delay_ 480 and depth_ 0.5, an LFO value from -0.5 to 0.5 sweeps the
                // distance from 600 down to 360 samples.
                const double m = delay_ * (1 - depth_ * v);
                const float x = s[c];
                const float delayed = readBack(c, m, x);
                // Feedback comes from the fixed delay, not the swept one. At delay 0 the current
                // slot still holds an old sample, so the input is used instead.
                const float fbSample = delay_ == 0 ? x : line(c)[(write_ + lineLength_ - delay_) % lineLength_];
                line(c)[write_] = static_cast<float>((flanger_ ? x : mean) + feedback_ * fbSample);
                s[c] = static_cast<float>(x + wet_ * (delayed - x));
            }
            write_ = write_ + 1 == lineLength_ ? 0 : write_ + 1;
        }
    }

private:
    float* line(uint32_t c) { return lines_.data() + static_cast<size_t>(c) * lineLength_; }

    // The line m samples back, interpolated between its two neighbours; 0 back is the input.
    float readBack(uint32_t c, double m, float now) {
        const auto whole = static_cast<uint32_t>(m);
        const double frac = m - whole;
        const float* l = line(c);
        auto at = [&](uint32_t back) { return back == 0 ? now : l[(write_ + lineLength_ - back) % lineLength_]; };
        // The second neighbour is one sample older: m 3.25 gives 0.75 of the sample 3 back and
        // 0.25 of the one 4 back. At the line's far end the same sample serves for both.
        const float a = at(whole), b = at(whole + 1 < lineLength_ ? whole + 1 : whole);
        return static_cast<float>(a + (b - a) * frac);
    }

    // The LFO's value in -0.5..0.5 for this frame, then one step on.
    double lfoStep(uint32_t c) {
        Lfo& l = lfo_[c];
        if (params_.lWaveform == 1) {
            const double v = l.s;
            l.s = l.s - k_ * l.c;
            // Uses the s just updated; with the old one the oscillation would grow with each step.
            l.c = l.c + k_ * l.s;
            return v;
        }
        // Phase -1 gives 0.5, phase 0 gives -0.5 and phase 0.5 gives 0, so one trip from -1 to 1
        // is a full triangle.
        const double v = std::fabs(l.p) - 0.5;
        l.p += triStep_;
        if (l.p >= 1) l.p -= 2;
        return v;
    }

    // The starting point of both LFOs for the waveform and the phase between them.
    void startLfo() {
        // Phases 0 and 4 set the two LFOs half a cycle apart, differing in which one is moved. 1
        // puts the second a quarter cycle behind the first, 3 a quarter ahead, and 2 needs no
        // branch because both start equal.
        const int phase = params_.lPhase;
        if (params_.lWaveform == 1) {
            lfo_[0] = lfo_[1] = {0, 0.5, 0};
            if (phase == 0) lfo_[1].s = 0, lfo_[1].c = -0.5;
            else if (phase == 1) lfo_[1].s = 0.5, lfo_[1].c = 0;
            else if (phase == 3) lfo_[1].s = -0.5, lfo_[1].c = 0;
            else if (phase == 4) lfo_[0].s = 0, lfo_[0].c = -0.5;
        } else {
            lfo_[0] = lfo_[1] = {0, 0, -1};
            if (phase == 0) lfo_[1].p = 0;
            else if (phase == 1) lfo_[1].p = 0.5;
            else if (phase == 3) lfo_[1].p = -0.5;
            else if (phase == 4) lfo_[0].p = 0;
        }
    }

    struct Lfo {
        double s, c;  // sine: coupled oscillator
        double p;     // triangle: phase in -1..1
    };

    const bool flanger_;
    // Must stay declared before lines_, whose size is computed from it during construction.
    const uint32_t lineLength_;
    std::vector<float> lines_;
    uint32_t write_ = 0;
    TONAL_FXBuiltinChorusParams params_{};
    bool haveParams_ = false;
    double wet_ = 0, depth_ = 0, feedback_ = 0, k_ = 0, triStep_ = 0;
    uint32_t delay_ = 0;
    Lfo lfo_[2]{};
};

std::unique_ptr<BuiltinEffect> makeModulatedDelay(uint32_t rate, uint32_t chans, uint32_t width, bool flanger) {
    // lfo_ has two entries and processFrames() handles at most two channels, so wider formats are
    // refused.
    if (chans > 2) return fail<std::unique_ptr<BuiltinEffect>>(TONAL_ERROR_FORMAT, nullptr);
    return std::make_unique<BuiltinModulatedDelay>(rate, chans, width, flanger);
}

}  // namespace

std::unique_ptr<BuiltinEffect> makeBuiltinChorus(uint32_t rate, uint32_t chans, uint32_t width) {
    return makeModulatedDelay(rate, chans, width, false);
}

std::unique_ptr<BuiltinEffect> makeBuiltinFlanger(uint32_t rate, uint32_t chans, uint32_t width) {
    return makeModulatedDelay(rate, chans, width, true);
}

}  // namespace tonal
