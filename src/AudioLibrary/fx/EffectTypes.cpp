// The effect-creation hook: which types the add-on makes, and how an instance is attached.
#include "AudioLibrary/fx/EffectTypes.h"

#include "AudioLibrary/fx/tonal_fx.h"

#include <memory>
#include <new>

namespace tonalfx {

namespace {

// Every type of the add-on's range; null with the error set when the type cannot be made for
// this format.
std::unique_ptr<Effect> makeEffect(uint32_t type, const TONAL_ChannelInfo& info) {
    switch (type) {
        case TONAL_FX_ROTATE:
            if (info.chans % 2 != 0) return fail<std::unique_ptr<Effect>>(TONAL_ERROR_FORMAT, nullptr);
            return makeRotation(info);
        case TONAL_FX_CROSS_ECHO: return makeCrossEcho(info);
        case TONAL_FX_FLANGER: return makeFlanger(info);
        case TONAL_FX_VOLUMEX: return makeVolume(info);
        case TONAL_FX_PEAKEQ: return makePeakEq(info);
        case TONAL_FX_CROSS_REVERB: return makeCrossReverb(info);
        case TONAL_FX_LOWPASS: return makeResonantLowPass(info);
        case TONAL_FX_MIX: return makeChannelMix(info);
        case TONAL_FX_DAMP: return makeDynamicAmp(info);
        case TONAL_FX_AUTOWAH: return makeAutoWah(info);
        case TONAL_FX_ECHO_FEEDBACK: return makeEchoFeedback(info);
        case TONAL_FX_PHASER: return makePhaser(info);
        case TONAL_FX_ECHO_SIMPLE: return makeEchoSimple(info);
        case TONAL_FX_CHORUS: return makeChorus(info);
        case TONAL_FX_ALLPASS: return makeAllPass(info);
        case TONAL_FX_LIMITER: return makeLimiter(info);
        case TONAL_FX_DISTORTION: return makeDistortion(info);
        case TONAL_FX_COMPRESSOR: return makeCompressor(info);
        case TONAL_FX_VOLUME_ENV: return makeVolumeEnvelope(info);
        case TONAL_FX_BIQUAD: return makeBiquad(info);
        case TONAL_FX_ECHO_STEREO: return makeStereoEcho(info);
        case TONAL_FX_PITCHSHIFT: return makePitchShift(info);
        default: return makeReverb(info);  // TONAL_FX_REVERB, the last of the range
    }
}

}  // namespace

uint32_t createEffect(TONAL_Handle channel, uint32_t type, int32_t priority) {
    if (type < TONAL_FX_ROTATE || type > TONAL_FX_REVERB) return 0;
    TONAL_ChannelInfo info{};
    if (!TONAL_ChannelGetInfo(channel, &info)) return 0xFFFFFFFFu;  // its error stands
    std::unique_ptr<Effect> fx;
    try {
        fx = makeEffect(type, info);
    } catch (const std::bad_alloc&) {
        return fail(TONAL_ERROR_MEM, 0xFFFFFFFFu);
    }
    if (!fx) return 0xFFFFFFFFu;
    fx->attach(channel);
    if (!fx->applyDefaults()) return 0xFFFFFFFFu;
    const uint32_t h = services()->addDsp(channel, &Effect::dsp, fx.get(), priority, &Effect::kFunctions);
    if (!h) return fail(TONAL_ERROR_HANDLE, 0xFFFFFFFFu);
    fx.release();  // the core owns it now and frees it through the operations record
    return ok(h);
}

}  // namespace tonalfx
