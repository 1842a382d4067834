#pragma once
// The core's own effect family (types 0-8 of TONAL_ChannelSetFX): chorus, distortion, echo,
// flanger, parametric equaliser and reverb. Each instance processes the channel's samples in
// their own width (8-bit unsigned, 16-bit signed or float) and at their own scale: 8- and 16-bit
// samples are worked on as float values of the integer sample (8-bit less 128) and written back
// rounded to nearest and saturated.
//
// Threads: process runs on the thread that decodes the channel under its main lock; the
// operations are called with the same lock held, so they never overlap it. Processing never
// allocates: delay lines are made at creation.

#include "AudioLibrary/tonal.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tonal {

class BuiltinEffect {
public:
    BuiltinEffect(uint32_t rate, uint32_t chans, uint32_t width);
    virtual ~BuiltinEffect() = default;
    BuiltinEffect(const BuiltinEffect&) = delete;
    BuiltinEffect& operator=(const BuiltinEffect&) = delete;

    // Validates the whole record before changing anything; sets the thread's error.
    virtual bool setParameters(const void* params) = 0;
    virtual void getParameters(void* params) const = 0;
    virtual void reset() = 0;
    // Interleaved frames at the sample's own scale (see above), in place.
    virtual void processFrames(float* samples, uint32_t frames) = 0;

    void process(void* buffer, uint32_t bytes);

    uint32_t rate() const { return rate_; }
    uint32_t chans() const { return chans_; }
    uint32_t width() const { return width_; }

private:
    uint32_t rate_, chans_, width_;
    std::vector<float> block_;  // one conversion block of whole frames, sized at creation
};

// One row of the built-in table; null for the types this build does not have (1, 5, 6).
struct BuiltinEffectRow {
    // Null with the error set (6: the channel count does not suit the type; 1: memory).
    std::unique_ptr<BuiltinEffect> (*create)(uint32_t rate, uint32_t chans, uint32_t width);
    const void* defaults;
};
const BuiltinEffectRow* builtinEffectRow(uint32_t type);

// The operations record and DSP procedure every built-in instance is attached with.
extern const TONAL_EffectFunctions kBuiltinEffectFunctions;
void builtinEffectProcess(uint32_t dsp, uint32_t channel, void* buffer, uint32_t length, void* user);

std::unique_ptr<BuiltinEffect> makeBuiltinChorus(uint32_t rate, uint32_t chans, uint32_t width);
std::unique_ptr<BuiltinEffect> makeBuiltinFlanger(uint32_t rate, uint32_t chans, uint32_t width);
std::unique_ptr<BuiltinEffect> makeBuiltinDistortion(uint32_t rate, uint32_t chans, uint32_t width);
std::unique_ptr<BuiltinEffect> makeBuiltinEcho(uint32_t rate, uint32_t chans, uint32_t width);
std::unique_ptr<BuiltinEffect> makeBuiltinParamEq(uint32_t rate, uint32_t chans, uint32_t width);
std::unique_ptr<BuiltinEffect> makeBuiltinReverb(uint32_t rate, uint32_t chans, uint32_t width);

// A value check for parameter records: inside [lo, hi], false for NaN.
inline bool builtinWithin(float v, float lo, float hi) { return v >= lo && v <= hi; }

}  // namespace tonal
