#pragma once
// Applies one equalizer preset to one channel of the audio library (the engine's mixer): one
// peaking-equalizer effect carrying the ten bands and, while the preset has a preamp, one
// volume effect. The bands are shifted so that the highest boost sits at 0 dB (the curve only
// cuts); only bands that moved by more than 0.05 dB, and a preamp that moved by more than
// 0.01 dB, are sent again. Library errors are logged and the work goes on.
//
// Threads: main thread (the library runs the effects on its own threads).

#include <cstdint>
#include <memory>

#include "AudioLibrary/fx/tonal_fx.h"

namespace tonaric {

class Equalizer;

// The four library calls the equalizer makes; the real one calls the audio library.
class TonalEffectCalls {
public:
    virtual ~TonalEffectCalls() = default;
    virtual TONAL_Handle setFX(TONAL_Handle channel, uint32_t type, int32_t priority) = 0;
    virtual bool removeFX(TONAL_Handle channel, TONAL_Handle fx) = 0;
    virtual bool setParameters(TONAL_Handle fx, const void* params) = 0;
    virtual int32_t errorCode() = 0;
    static std::shared_ptr<TonalEffectCalls> library();
};

class TonalEqualizer {
public:
    explicit TonalEqualizer(std::shared_ptr<TonalEffectCalls> calls = TonalEffectCalls::library());

    // Takes the preset's values and, when a channel is set, applies them at once.
    void updateFromEqualizer(const Equalizer& preset);
    // Moves the effects to `channel` (0 detaches) and applies what is pending.
    void applyToStream(TONAL_Handle channel);

    void applyChannelEqualizerFX();
    void removeChannelEqualizerFX();
    bool createPreampGainFX();
    void removePreampGainFX();

    TONAL_Handle hStream() const { return hStream_; }
    TONAL_Handle hFX() const { return hFX_; }
    TONAL_Handle preampGainFX() const { return preampGainFX_; }
    uint64_t changedBands() const { return changedBands_; }
    float appliedPreampGain() const { return appliedPreampGain_; }
    float desiredPreampGain() const { return desiredPreampGain_; }
    const TONAL_FXPeakEQParams& band(int i) const { return bands_[i]; }

private:
    // Logs a non-zero library error after a call; `site` tells the calls apart.
    void check(const char* operation, int site);

    std::shared_ptr<TonalEffectCalls> calls_;
    TONAL_FXPeakEQParams bands_[10];
    TONAL_Handle hStream_ = 0, hFX_ = 0;
    float appliedPreampGain_ = 0, desiredPreampGain_ = 0;
    TONAL_Handle preampGainFX_ = 0;
    uint64_t changedBands_ = 0;
};

}  // namespace tonaric
