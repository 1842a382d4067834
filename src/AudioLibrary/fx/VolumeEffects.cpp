// The level effects: volume (overall and per channel), channel mix and stereo rotation.
#include "AudioLibrary/fx/EffectTypes.h"
#include "AudioLibrary/fx/tonal_fx.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace tonalfx {

namespace {

// Three small effects scale or recombine the samples of each frame in place, without delay lines.
// The volume multiplies an overall level with one per channel, the mix rebuilds each channel as an
// average of chosen inputs, and the rotation swings the level between the two channels of each
// pair. Volume and mix start out neutral and so need no default record, while the rotation sets
// its default speed through setParameters. Reading parameters back takes the live state, not a
// stored copy of the caller's record.
class Volume final : public Effect {
public:
    explicit Volume(const TONAL_ChannelInfo& info) : Effect(info), levels_(info.chans, 1.0f) {}

    bool applyDefaults() override { return true; }  // everything starts at 1.0

    bool setParameters(const void* params) override {
        TONAL_FXVolumeParams p;
        std::memcpy(&p, params, sizeof(p));
        if (!(p.fVolume >= 0) || p.lChannel < -1) return fail(TONAL_ERROR_ILLPARAM, false);
        // Mask 0 stands for the overall level, which is kept apart from the channel levels;
        // setting one does not disturb the other.
        if (p.lChannel == 0) {
            overall_ = p.fVolume;
        } else {
            for (uint32_t c = 0; c < chans(); ++c)
                if (selects(p.lChannel, c)) levels_[c] = p.fVolume;
        }
        return ok(true);
    }

    bool getParameters(void* params) override {
        TONAL_FXVolumeParams p;
        std::memcpy(&p, params, sizeof(p));
        if (p.lChannel == 0) {
            p.fVolume = overall_;
        } else {
            // Only one level fits in the record, so the first channel the mask selects is reported
            // and the mask is narrowed to it: -1 comes back as 1 with the level of channel 0.
            uint32_t c = 0;
            while (c < chans() && !selects(p.lChannel, c)) ++c;
            if (c == chans()) return fail(TONAL_ERROR_ILLPARAM, false);
            p.lChannel = static_cast<int32_t>(1u << (c % 32));
            p.fVolume = levels_[c];
        }
        std::memcpy(params, &p, sizeof(p));
        return ok(true);
    }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        for (uint32_t f = 0; f < frames; ++f, s += n)
            for (uint32_t c = 0; c < n; ++c) s[c] = s[c] * levels_[c] * overall_;
    }

private:
    float overall_ = 1.0f;
    std::vector<float> levels_;
};

// There is one mask per output channel, whose bits name the inputs to be averaged. The starting
// masks give each output the bit of its own channel; the bits repeat after 32 channels.
class ChannelMix final : public Effect {
public:
    explicit ChannelMix(const TONAL_ChannelInfo& info) : Effect(info), masks_(info.chans), frame_(info.chans) {
        for (uint32_t c = 0; c < info.chans; ++c) masks_[c] = static_cast<int32_t>(1u << (c % 32));
    }

    bool applyDefaults() override { return true; }  // identity

    bool setParameters(const void* params) override {
        TONAL_FXMixParams p;
        std::memcpy(&p, params, sizeof(p));
        if (!p.lChannel) return fail(TONAL_ERROR_ILLPARAM, false);
        // The caller's array must hold one mask for every channel. It is copied, so it need not
        // outlive the call.
        std::memcpy(masks_.data(), p.lChannel, masks_.size() * sizeof(int32_t));
        return ok(true);
    }

    bool getParameters(void* params) override {
        // The caller receives a pointer to the effect's own masks, not a copy: it is valid only
        // while the effect exists, and its contents change with the next setParameters.
        TONAL_FXMixParams p{masks_.data()};
        std::memcpy(params, &p, sizeof(p));
        return ok(true);
    }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            std::memcpy(frame_.data(), s, n * sizeof(float));  // every output reads the unchanged inputs
            for (uint32_t o = 0; o < n; ++o) {
                float sum = 0;
                uint32_t count = 0;
                for (uint32_t k = 0; k < n; ++k) {
                    if (selects(masks_[o], k)) {
                        sum += frame_[k];
                        ++count;
                    }
                }
                // Averaging keeps a mix from getting louder than its inputs: 0.2 and 0.6 give 0.4.
                // An output with no inputs is silent.
                s[o] = count ? sum / static_cast<float>(count) : 0.0f;
            }
        }
    }

private:
    std::vector<int32_t> masks_;
    std::vector<float> frame_;
};

class Rotation final : public Effect {
public:
    explicit Rotation(const TONAL_ChannelInfo& info) : Effect(info) {}

    bool applyDefaults() override {
        TONAL_FXRotateParams p{0.2f, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        TONAL_FXRotateParams p;
        std::memcpy(&p, params, sizeof(p));
        // fRate is in turns per second and becomes an angle per frame: 0.2 at 44100 Hz gives about
        // 0.0000285.
        step_ = static_cast<float>(p.fRate * 2 * std::numbers::pi / rate());
        mask_ = p.lChannel;
        return ok(true);
    }

    bool getParameters(void* params) override {
        TONAL_FXRotateParams p{static_cast<float>(step_ * rate() / (2 * std::numbers::pi)), mask_};
        std::memcpy(params, &p, sizeof(p));
        return ok(true);
    }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            // Channels are taken in pairs and the mask is tested for the first of each pair only.
            // With an odd channel count the last one is left alone.
            for (uint32_t c = 0; c + 1 < n; c += 2) {
                if (!selects(mask_, c)) continue;
                // The gains swing through negative values; taking the magnitude changes the level
                // without inverting the signal.
                s[c] *= std::fabs(g0_);
                s[c + 1] *= std::fabs(g1_);
            }
            // The two gains act as a sine and cosine pair turned by a small angle. The second line
            // must use the g0_ just updated: with the old value the pair would grow slowly on
            // every frame.
            g0_ += step_ * g1_;
            g1_ -= step_ * g0_;
        }
    }

private:
    // Both gains start at the square root of one half, so the rotation begins centred and the
    // squares of the two add up to 1.
    float g0_ = 0.70710677f, g1_ = 0.70710677f, step_ = 0;
    int32_t mask_ = -1;
};

}  // namespace

std::unique_ptr<Effect> makeVolume(const TONAL_ChannelInfo& info) { return std::make_unique<Volume>(info); }
std::unique_ptr<Effect> makeChannelMix(const TONAL_ChannelInfo& info) { return std::make_unique<ChannelMix>(info); }
std::unique_ptr<Effect> makeRotation(const TONAL_ChannelInfo& info) { return std::make_unique<Rotation>(info); }

}  // namespace tonalfx
