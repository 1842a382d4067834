// The multi-band peaking equaliser: any number of peaking biquads in series sharing one channel
// mask. Each band's coefficients are computed when it is set, never per sample.
#include "AudioLibrary/fx/EffectTypes.h"
#include "AudioLibrary/fx/tonal_fx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tonalfx {

namespace {

// A list of second-order filters is built up one band at a time and run over the samples in place,
// each band taking the output of the one before it. The caller's record names the band in lBand,
// both for setting and for reading back. Setting a band stores its values and derives its
// coefficients at once, while its sample history is kept, so a band can be changed during
// playback. The channel mask belongs to the whole effect, so the latest successful call decides it
// for every band.
struct Band {
    float center = 1.0f, bandwidth = 0.1f, q = 0, gain = 0;
    float b0 = 1, c1 = 0, b2 = 0, a2 = 0;  // normalised; c1 is both b1 and a1
    std::vector<float> history;           // per channel {x1, y1, x2, y2}
};

class PeakEq final : public Effect {
public:
    using Effect::Effect;

    bool applyDefaults() override { return true; }  // no bands

    bool setParameters(const void* params) override {
        // The caller's record is read-only: the bandwidth-or-Q choice is made on a copy.
        TONAL_FXPeakEQParams p;
        std::memcpy(&p, params, sizeof(p));
        // The comparisons are negated so that a NaN centre fails too. Keeping the centre below
        // half the sample rate keeps w0 under pi, where its sine is positive and can be divided
        // by.
        if (p.lBand < 0 || p.lChannel < -1 || !(p.fCenter >= 1) || !(p.fCenter < rate() / 2.0f))
            return fail(TONAL_ERROR_ILLPARAM, false);
        // Bandwidth wins when both values exceed 0.1. The loser is set to 0, and
        // computeCoefficients tells the two cases apart by that zero.
        if (p.fBandwidth > 0.1f) p.fQ = 0;
        else if (p.fQ > 0.1f) p.fBandwidth = 0;
        else return fail(TONAL_ERROR_ILLPARAM, false);
        if (!std::isfinite(p.fGain)) return fail(TONAL_ERROR_ILLPARAM, false);
        const auto index = static_cast<size_t>(p.lBand);
        if (index >= bands_.size()) {
            try {
                // Bands below the requested one are created as well: setting band 3 first adds
                // bands 0 to 2, whose default coefficients pass the sound through.
                while (bands_.size() <= index) {
                    bands_.emplace_back();
                    bands_.back().history.assign(static_cast<size_t>(chans()) * 4, 0.0f);
                }
            } catch (const std::bad_alloc&) {
                return fail(TONAL_ERROR_MEM, false);
            }
        }
        mask_ = p.lChannel;
        Band& b = bands_[index];
        b.center = p.fCenter;
        b.bandwidth = p.fBandwidth;
        b.q = p.fQ;
        b.gain = p.fGain;
        computeCoefficients(b);
        return ok(true);
    }

    bool getParameters(void* params) override {
        TONAL_FXPeakEQParams p;
        std::memcpy(&p, params, sizeof(p));
        if (p.lBand < 0 || static_cast<size_t>(p.lBand) >= bands_.size()) return fail(TONAL_ERROR_ILLPARAM, false);
        const Band& b = bands_[static_cast<size_t>(p.lBand)];
        p.fCenter = b.center;
        p.fGain = b.gain;
        p.fBandwidth = b.bandwidth;
        p.fQ = b.q;
        p.lChannel = mask_;
        std::memcpy(params, &p, sizeof(p));
        return ok(true);
    }

    void reset() override {
        for (Band& b : bands_) std::fill(b.history.begin(), b.history.end(), 0.0f);
    }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        for (Band& b : bands_) {
            if (b.b0 == 1 && b.c1 == 0 && b.b2 == 0 && b.a2 == 0) continue;  // pass-through keeps samples exact
            // One channel is run through the whole block before the next, stepping n samples at a
            // time, with its history held in locals and written back at the end.
            for (uint32_t c = 0; c < n; ++c) {
                if (!selects(mask_, c)) continue;
                float* h = &b.history[static_cast<size_t>(c) * 4];
                float x1 = h[0], y1 = h[1], x2 = h[2], y2 = h[3];
                float* p = s + c;
                for (uint32_t f = 0; f < frames; ++f, p += n) {
                    const float x = *p;
                    const float y = b.b0 * x + b.c1 * (x1 - y1) + b.b2 * x2 - b.a2 * y2;
                    x2 = x1, x1 = x, y2 = y1, y1 = y;
                    *p = y;
                }
                h[0] = x1, h[1] = y1, h[2] = x2, h[3] = y2;
            }
        }
    }

private:
    void computeCoefficients(Band& b) const {
        // The band is made pass-through first, so both early returns below leave a usable set of
        // coefficients.
        b.b0 = 1, b.c1 = b.b2 = b.a2 = 0;
        if (b.gain == 0) return;
        // A is the square root of the linear gain, hence 40 and not 20. The gain at the centre is
        // A squared: 6 dB gives A = 1.413 and a factor of about 2.
        const double A = std::pow(10.0, b.gain / 40.0);
        const double w0 = static_cast<float>(2 * std::numbers::pi * b.center / rate());
        const double sn = std::sin(w0), cs = std::cos(w0);
        // The bandwidth is in octaves. At a low centre, one octave gives alpha = 0.354 * sn, the
        // same as a Q of 1.41.
        const double alpha = b.bandwidth == 0 ? sn / (2 * b.q)
                                              : sn * std::sinh(std::numbers::ln2 / 2 * b.bandwidth * w0 / sn);
        // A very large bandwidth overflows sinh; the band then stays pass-through instead of
        // filling the signal with NaN.
        if (!std::isfinite(alpha)) return;
        const double a0 = 1 + alpha / A;
        b.b0 = static_cast<float>((1 + alpha * A) / a0);
        b.c1 = static_cast<float>(-2 * cs / a0);
        b.b2 = static_cast<float>((1 - alpha * A) / a0);
        b.a2 = static_cast<float>((1 - alpha / A) / a0);
    }

    int32_t mask_ = -1;
    std::vector<Band> bands_;
};

}  // namespace

std::unique_ptr<Effect> makePeakEq(const TONAL_ChannelInfo& info) { return std::make_unique<PeakEq>(info); }

}  // namespace tonalfx
