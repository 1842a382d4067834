// The processing frame shared by every effect of the add-on, and its operations record.
#include "AudioLibrary/fx/Effect.h"

#include <new>

namespace tonalfx {

namespace {

void effectOpFree(void* inst) { delete static_cast<Effect*>(inst); }

TONAL_Bool effectOpSet(void* inst, const void* params) {
    if (!params) return fail<TONAL_Bool>(TONAL_ERROR_ILLPARAM, 0);
    return static_cast<Effect*>(inst)->setParameters(params) ? 1 : 0;
}

TONAL_Bool effectOpGet(void* inst, void* params) {
    if (!params) return fail<TONAL_Bool>(TONAL_ERROR_ILLPARAM, 0);
    return static_cast<Effect*>(inst)->getParameters(params) ? 1 : 0;
}

TONAL_Bool effectOpReset(void* inst) {
    static_cast<Effect*>(inst)->reset();
    return ok<TONAL_Bool>(1);
}

}  // namespace

const TONAL_EffectFunctions Effect::kFunctions = {&effectOpFree, &effectOpSet, &effectOpGet, &effectOpReset};

void Effect::dsp(TONAL_Handle, TONAL_Handle channel, void* buffer, uint32_t length, void* user) {
    auto& fx = *static_cast<Effect*>(user);
    const uint32_t chans = fx.chans();
    if (chans == 0 || length == 0) return;
    // A float channel, or the core converting every DSP's data to floats, gives floats here.
    if ((fx.info_.flags & TONAL_SAMPLE_FLOAT) || TONAL_GetConfig(TONAL_CONFIG_FloatDsp) != 0) {
        fx.process(static_cast<float*>(buffer), length / 4 / chans, channel);
        return;
    }
    const uint32_t width = (fx.info_.flags & TONAL_SAMPLE_8BITS) ? 1 : 2;
    const uint32_t samples = length / width;
    if (fx.scratch_.size() < samples) {
        try {
            fx.scratch_.resize(samples);
        } catch (const std::bad_alloc&) {
            return;  // the block passes unprocessed rather than stopping the channel
        }
    }
    const TONAL_AddonFunctions* svc = services();
    svc->intToFloat(buffer, fx.scratch_.data(), samples, width);
    fx.process(fx.scratch_.data(), samples / chans, channel);
    svc->floatToInt(fx.scratch_.data(), buffer, samples, width);
}

}  // namespace tonalfx
