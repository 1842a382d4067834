// The frame shared by the built-in effects: the conversion of 8- and 16-bit samples to and from
// the float values the effects work on, the operations record, and the table of types.
#include "AudioLibrary/core/BuiltinEffects.h"

#include "AudioLibrary/core/Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonal {

namespace {

// Upper bound on samples per conversion block. A block holds whole frames only, so six channels
// give 4096 / 6 = 682 frames, or 4092 samples.
constexpr uint32_t kBuiltinBlockSamples = 4096;

// Rounds to nearest and saturates; NaN becomes silence.
inline int builtinSaturate(float v, int lo, int hi) {
    // NaN fails both comparisons below and would reach the integer cast, where its conversion is
    // undefined.
    if (std::isnan(v)) return 0;
    // The limits are tested while the value is still a float, so infinities and huge values never
    // reach the cast either.
    if (v >= static_cast<float>(hi)) return hi;
    if (v <= static_cast<float>(lo)) return lo;
    return static_cast<int>(std::nearbyint(v));
}

// The instance pointer must have been stored as a BuiltinEffect*, because a cast from void*
// adjusts nothing. The virtual destructor then frees the concrete effect.
void builtinFree(void* inst) { delete static_cast<BuiltinEffect*>(inst); }

// Only null is handled here; setParameters checks the values and sets the thread's error for both
// outcomes.
TONAL_Bool builtinSet(void* inst, const void* params) {
    if (!params) return fail<TONAL_Bool>(TONAL_ERROR_ILLPARAM, 0);
    return static_cast<BuiltinEffect*>(inst)->setParameters(params) ? 1 : 0;
}

TONAL_Bool builtinGet(void* inst, void* params) {
    if (!params) return fail<TONAL_Bool>(TONAL_ERROR_ILLPARAM, 0);
    static_cast<BuiltinEffect*>(inst)->getParameters(params);
    // getParameters reports no result of its own, so success is recorded here.
    return ok<TONAL_Bool>(1);
}

TONAL_Bool builtinReset(void* inst) {
    static_cast<BuiltinEffect*>(inst)->reset();
    return ok<TONAL_Bool>(1);
}

// Defaults of each type, applied through its own set-parameters at creation.
const TONAL_FXBuiltinChorusParams kChorusDefaults{50, 10, 25, 1.1f, 1, 16, 3};
const TONAL_FXBuiltinDistortionParams kDistortionDefaults{-18, 15, 2400, 2400, 8000};
const TONAL_FXBuiltinEchoParams kEchoDefaults{50, 50, 500, 500, 0};
const TONAL_FXBuiltinFlangerParams kFlangerDefaults{50, 100, -50, 0.25f, 1, 2, 2};
const TONAL_FXBuiltinParamEqParams kParamEqDefaults{8000, 12, 0};
const TONAL_FXBuiltinReverbParams kReverbDefaults{0, 0, 1000, 0.001f};

// Indexed directly by type number, so the order of the rows is fixed and absent types keep a null
// row as a placeholder.
const BuiltinEffectRow kBuiltinRows[9] = {
    {&makeBuiltinChorus, &kChorusDefaults},
    {nullptr, nullptr},  // compressor
    {&makeBuiltinDistortion, &kDistortionDefaults},
    {&makeBuiltinEcho, &kEchoDefaults},
    {&makeBuiltinFlanger, &kFlangerDefaults},
    {nullptr, nullptr},  // gargle
    {nullptr, nullptr},  // I3DL2 reverb
    {&makeBuiltinParamEq, &kParamEqDefaults},
    {&makeBuiltinReverb, &kReverbDefaults},
};

}  // namespace

const TONAL_EffectFunctions kBuiltinEffectFunctions = {&builtinFree, &builtinSet, &builtinGet, &builtinReset};

const BuiltinEffectRow* builtinEffectRow(uint32_t type) {
    // The range test must come first, since it keeps the table read inside its nine rows.
    if (type >= 9 || !kBuiltinRows[type].create) return nullptr;
    return &kBuiltinRows[type];
}

BuiltinEffect::BuiltinEffect(uint32_t rate, uint32_t chans, uint32_t width)
    : rate_(rate), chans_(chans), width_(width) {
    // At least one frame is kept even when there are more channels than block samples; process
    // would otherwise make no progress. Float instances leave the block empty because they work
    // directly in the caller's buffer.
    if (width_ != 4) block_.resize(static_cast<size_t>(std::max(1u, kBuiltinBlockSamples / chans_)) * chans_);
}

void BuiltinEffect::process(void* buffer, uint32_t bytes) {
    const uint32_t frameBytes = chans_ * width_;
    // A trailing partial frame is dropped and its bytes stay as they were: 10 bytes of 16-bit
    // stereo make 2 frames and leave 2 bytes alone.
    uint32_t frames = bytes / frameBytes;
    if (width_ == 4) {
        processFrames(static_cast<float*>(buffer), frames);
        return;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    const uint32_t blockFrames = static_cast<uint32_t>(block_.size()) / chans_;
    // Long buffers go through in blocks, and each effect carries its history from one call to the
    // next. 5000 frames of 16-bit stereo run as 2048, 2048 and 904.
    while (frames) {
        const uint32_t nf = std::min(frames, blockFrames);
        const uint32_t ns = nf * chans_;
        float* b = block_.data();
        if (width_ == 2) {
            for (uint32_t i = 0; i < ns; ++i) {
                int16_t v;
                // Copying through memcpy puts no alignment demand on the byte buffer.
                std::memcpy(&v, p + 2 * i, 2);
                b[i] = v;
            }
            processFrames(b, nf);
            for (uint32_t i = 0; i < ns; ++i) {
                const auto v = static_cast<int16_t>(builtinSaturate(b[i], -32768, 32767));
                std::memcpy(p + 2 * i, &v, 2);
            }
        } else {
            for (uint32_t i = 0; i < ns; ++i) b[i] = static_cast<float>(static_cast<int>(p[i]) - 128);
            processFrames(b, nf);
            for (uint32_t i = 0; i < ns; ++i) {
                // Saturating to -128..127 before adding 128 keeps the result in 0..255, so the
                // narrowing cannot wrap.
                p[i] = static_cast<uint8_t>(builtinSaturate(b[i], -128, 127) + 128);
            }
        }
        p += nf * frameBytes;
        frames -= nf;
    }
}

void builtinEffectProcess(uint32_t, uint32_t, void* buffer, uint32_t length, void* user) {
    static_cast<BuiltinEffect*>(user)->process(buffer, length);
}

}  // namespace tonal
