/*
 * Lets createEffect() build an effect from its type number and work with it as a plain Effect,
 * without the concrete classes. The caller owns the result; null means the format was refused,
 * with the error set, while a failed allocation arrives as an exception that createEffect() turns
 * into an error. Next come attach(), applyDefaults() and the hand-over to the core, in that order,
 * since an echo or all-pass has no ring to process with until its parameters are set.
 */
#pragma once
// Factories of the add-on's effect types; each returns an instance for the channel format, with
// no parameters applied yet.

#include "AudioLibrary/fx/Effect.h"

#include <memory>

namespace tonalfx {

std::unique_ptr<Effect> makeVolume(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeVolumeEnvelope(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeChannelMix(const TONAL_ChannelInfo& info);
// createEffect() refuses odd channel counts before it calls this one.
std::unique_ptr<Effect> makeRotation(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeDynamicAmp(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeLimiter(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeCompressor(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeDistortion(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makePeakEq(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeBiquad(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeResonantLowPass(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeAllPass(const TONAL_ChannelInfo& info);
// Null with error 6 on more than two channels.
std::unique_ptr<Effect> makeCrossEcho(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeCrossReverb(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeEchoFeedback(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeEchoSimple(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeStereoEcho(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeChorus(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeFlanger(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makePhaser(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeAutoWah(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeReverb(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makePitchShift(const TONAL_ChannelInfo& info);

}  // namespace tonalfx
