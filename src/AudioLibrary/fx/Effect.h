#pragma once
// The common shape of the add-on's effects: an instance made for one channel format, whose
// processing always sees interleaved floats (the conversion from and to 8- or 16-bit samples is
// done here), and the operations record the core calls.
//
// Threads: process() runs on the thread that decodes the channel, with the channel's lock held;
// setParameters() and reset() are called with the same lock held, so they never overlap it.

#include "AudioLibrary/fx/FxAddon.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tonalfx {

// Whether a channel mask selects channel c: bit c, taken modulo 32 (-1 has every bit).
inline bool selects(int32_t mask, uint32_t c) { return (static_cast<uint32_t>(mask) >> (c % 32)) & 1u; }

// Parameter records are read and written by copy: the caller's record may be unaligned and is
// never written by a set.
template <typename P>
inline P readParams(const void* params) {
    P p;
    std::memcpy(&p, params, sizeof(p));
    return p;
}

template <typename P>
inline bool writeParams(void* params, const P& p) {
    std::memcpy(params, &p, sizeof(p));
    return ok(true);
}

// Inside [lo, hi]; false for NaN.
inline bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

class Effect {
public:
    explicit Effect(const TONAL_ChannelInfo& info) : info_(info) {}
    virtual ~Effect() = default;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // Each validates the whole record before changing anything and sets the thread's error.
    virtual bool setParameters(const void* params) = 0;
    virtual bool getParameters(void* params) = 0;
    virtual void reset() {}
    // Interleaved float frames, in place.
    virtual void process(float* samples, uint32_t frames, TONAL_Handle channel) = 0;
    // Applies the type's defaults at creation; false when that fails (error set).
    virtual bool applyDefaults() = 0;
    // Tells an effect that reads its channel's attributes which channel it is on; called before
    // the defaults are applied.
    virtual void attach(TONAL_Handle channel) {}

    uint32_t rate() const { return info_.freq; }
    uint32_t chans() const { return info_.chans; }

    // The DSP procedure the core calls with the channel's data.
    static void dsp(TONAL_Handle dsp, TONAL_Handle channel, void* buffer, uint32_t length, void* user);
    static const TONAL_EffectFunctions kFunctions;

protected:
    TONAL_ChannelInfo info_;

private:
    std::vector<float> scratch_;  // conversion buffer for integer channels; grows, never shrinks
};

}  // namespace tonalfx
