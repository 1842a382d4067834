// The built-in echo (type 3): one ring of interleaved samples holding two seconds plus one frame,
// read one delay back per sample (the channels alternate delays); with the pan delay on a stereo
// channel each side reads the other's past, so the echoes cross.
#include "AudioLibrary/core/BuiltinEffects.h"

#include "AudioLibrary/core/Runtime.h"

#include <algorithm>
#include <cstring>

namespace tonal {

namespace {

class BuiltinEcho final : public BuiltinEffect {
public:
    BuiltinEcho(uint32_t rate, uint32_t chans, uint32_t width)
        // The extra frame lets the right side of a pan delay reach one sample past 2000 ms.
        : BuiltinEffect(rate, chans, width), ring_((static_cast<size_t>(rate) * 2 + 1) * chans) {}

    bool setParameters(const void* params) override {
        TONAL_FXBuiltinEchoParams p;
        std::memcpy(&p, params, sizeof(p));
        if (!builtinWithin(p.fWetDryMix, 0, 100) || !builtinWithin(p.fFeedback, 0, 100) ||
            !builtinWithin(p.fLeftDelay, 1, 2000) || !builtinWithin(p.fRightDelay, 1, 2000))
            return fail(TONAL_ERROR_ILLPARAM, false);
        params_ = p;
        wet_ = p.fWetDryMix / 100;
        feedback_ = p.fFeedback / 100;
        auto samples = [&](float ms) {
            const auto frames = std::max<size_t>(1, static_cast<size_t>(ms / 1000 * rate()));
            return frames * chans();
        };
        back_[0] = samples(p.fLeftDelay);
        back_[1] = samples(p.fRightDelay);
        if (chans() == 2 && p.lPanDelay) {
            const size_t left = back_[0], right = back_[1];
            back_[0] = right - 1;
            back_[1] = left + 1;
        }
        return ok(true);
    }

    void getParameters(void* params) const override { std::memcpy(params, &params_, sizeof(params_)); }

    void reset() override {
        std::fill(ring_.begin(), ring_.end(), 0.0f);
        pos_ = 0;
    }

    void processFrames(float* s, uint32_t frames) override {
        const size_t len = ring_.size();
        const size_t samples = static_cast<size_t>(frames) * chans();
        const bool stereo = chans() == 2;
        for (size_t i = 0; i < samples; ++i) {
            const size_t back = back_[stereo ? (i & 1) : 0];
            const float x = s[i];
            const float d = ring_[(pos_ + len - back) % len];
            ring_[pos_] = x + feedback_ * d;
            s[i] = x + wet_ * (d - x);
            pos_ = pos_ + 1 == len ? 0 : pos_ + 1;
        }
    }

private:
    std::vector<float> ring_;
    size_t pos_ = 0;
    size_t back_[2]{1, 1};  // samples back for the left (or mono) and the right channel
    TONAL_FXBuiltinEchoParams params_{};
    float wet_ = 0, feedback_ = 0;
};

}  // namespace

std::unique_ptr<BuiltinEffect> makeBuiltinEcho(uint32_t rate, uint32_t chans, uint32_t width) {
    if (chans > 2) return fail<std::unique_ptr<BuiltinEffect>>(TONAL_ERROR_FORMAT, nullptr);
    return std::make_unique<BuiltinEcho>(rate, chans, width);
}

}  // namespace tonal
