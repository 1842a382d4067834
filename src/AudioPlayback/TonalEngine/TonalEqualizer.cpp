/*
 * Turns a preset into effect parameters and keeps the effects of one channel in step with them. A
 * preset may arrive before there is a channel: its values then wait in the members until
 * applyToStream supplies one. Both ways in lead to applyChannelEqualizerFX, which creates missing
 * effects and sends what is pending. The link between them is changedBands_, one bit per band, set
 * when a gain moves and cleared after sending.
 */
#include "AudioPlayback/TonalEngine/TonalEqualizer.h"

#include "AudioEqualizer/Equalizer.h"
#include "Logging/Log.h"

#include <algorithm>
#include <cmath>

namespace tonaric {

namespace {

constexpr uint64_t kAllBands = (1u << 10) - 1;

class LibraryEffectCalls final : public TonalEffectCalls {
public:
    TONAL_Handle setFX(TONAL_Handle channel, uint32_t type, int32_t priority) override {
        return TONAL_ChannelSetFX(channel, type, priority);
    }
    bool removeFX(TONAL_Handle channel, TONAL_Handle fx) override { return TONAL_ChannelRemoveFX(channel, fx) != 0; }
    bool setParameters(TONAL_Handle fx, const void* params) override { return TONAL_FXSetParameters(fx, params) != 0; }
    int32_t errorCode() override { return TONAL_ErrorGetCode(); }
};

}  // namespace

std::shared_ptr<TonalEffectCalls> TonalEffectCalls::library() { return std::make_shared<LibraryEffectCalls>(); }

TonalEqualizer::TonalEqualizer(std::shared_ptr<TonalEffectCalls> calls) : calls_(std::move(calls)) {
    for (int i = 0; i < 10; ++i) bands_[i] = TONAL_FXPeakEQParams{i, 1.0f, 0, 0, 0, -1};
}

void TonalEqualizer::check(const char* operation, int site) {
    if (const int32_t code = calls_->errorCode())
        TN_LOG("tonal", kLogError, "[E] %s:%d: TONAL_ErrorGetCode: %d", operation, site, code);
}

void TonalEqualizer::updateFromEqualizer(const Equalizer& preset) {
    TN_LOG("tonal", kLogTrace, "%p %s", static_cast<void*>(this), "updateFromEqualizer:");
    // Starting at 0 means a preset that only cuts is left unshifted. Gains of +6, 0 and -3 dB give
    // a shift of 6 and targets of 0, -6 and -9 dB.
    float shift = 0;
    for (int i = 0; i < Equalizer::kBandCount; ++i) shift = std::max(shift, preset.gainForBandAtIndex(i));
    for (int i = 0; i < Equalizer::kBandCount && i < static_cast<int>(preset.bands().size()); ++i) {
        bands_[i].fCenter = preset.bands()[static_cast<size_t>(i)]->frequency();
        const float target = preset.gainForBandAtIndex(i) - shift;
        // Compares with the stored gain, which changes only here, so small moves add up until they
        // pass the threshold.
        if (std::fabs(bands_[i].fGain - target) > 0.05f) {
            bands_[i].fGain = target;
            changedBands_ |= 1ull << i;
        }
    }
    desiredPreampGain_ = preset.gain();
    if (hStream_) applyChannelEqualizerFX();
}

void TonalEqualizer::applyToStream(TONAL_Handle channel) {
    TN_LOG("tonal", kLogTrace, "%p %s", static_cast<void*>(this), "applyToStream:");
    if (channel != hStream_) {
        // Must run before hStream_ is overwritten, because the effects are removed from the
        // channel they were set on.
        removeChannelEqualizerFX();
        hStream_ = channel;
    }
    applyChannelEqualizerFX();
}

void TonalEqualizer::applyChannelEqualizerFX() {
    TN_LOG("tonal", kLogTrace, "%p %s", static_cast<void*>(this), "applyChannelEqualizerFX");
    if (hStream_ && !hFX_) {
        hFX_ = calls_->setFX(hStream_, TONAL_FX_PEAKEQ, 0);
        check("applyChannelEqualizerFX", 1);
        // A new effect knows none of the stored bands, so all ten are marked, not just those the
        // last preset moved. If creation failed, the marks stay and the next call tries again.
        changedBands_ = kAllBands;
    }
    if (changedBands_ && hFX_) {
        for (int i = 0; i < 10; ++i) {
            if (!(changedBands_ & (1ull << i))) continue;
            calls_->setParameters(hFX_, &bands_[i]);
            check("applyChannelEqualizerFX", 2);
        }
        changedBands_ = 0;
    }
    if (std::fabs(desiredPreampGain_) < 0.01f) {
        removePreampGainFX();
        return;
    }
    if (!hStream_) return;
    const bool created = createPreampGainFX();
    // A volume effect just created needs its value even when the gain is unchanged, since
    // appliedPreampGain_ outlives a removed effect.
    if (!created && !(std::fabs(appliedPreampGain_ - desiredPreampGain_) > 0.01f)) return;
    // The volume effect takes a linear factor: +6 dB becomes about 1.995, -6 dB about 0.501.
    const TONAL_FXVolumeParams volume{0, static_cast<float>(std::pow(10.0, desiredPreampGain_ / 20.0))};
    calls_->setParameters(preampGainFX_, &volume);
    check("applyChannelEqualizerFX", 3);
    appliedPreampGain_ = desiredPreampGain_;
}

bool TonalEqualizer::createPreampGainFX() {
    if (!hStream_ || preampGainFX_ || !(std::fabs(desiredPreampGain_) > 0.01f)) return false;
    preampGainFX_ = calls_->setFX(hStream_, TONAL_FX_VOLUMEX, 1);
    check("createPreampGainFX", 1);
    return true;  // also after an error: the parameter call that follows fails and is logged
}

void TonalEqualizer::removeChannelEqualizerFX() {
    TN_LOG("tonal", kLogTrace, "%p %s", static_cast<void*>(this), "removeChannelEqualizerFX");
    if (!hStream_) return;
    if (hFX_) {
        calls_->removeFX(hStream_, hFX_);
        check("removeChannelEqualizerFX", 1);
        hFX_ = 0;
    }
    removePreampGainFX();
}

void TonalEqualizer::removePreampGainFX() {
    if (!preampGainFX_) return;
    calls_->removeFX(hStream_, preampGainFX_);
    check("removePreampGainFX", 1);
    preampGainFX_ = 0;
}

}  // namespace tonaric
