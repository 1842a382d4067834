#pragma once
// Factories of the add-on's effect types; each returns an instance for the channel format, with
// no parameters applied yet.

#include "AudioLibrary/fx/Effect.h"

#include <memory>

namespace tonalfx {

std::unique_ptr<Effect> makeVolume(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeVolumeEnvelope(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeChannelMix(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeRotation(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeDynamicAmp(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeLimiter(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeCompressor(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makeDistortion(const TONAL_ChannelInfo& info);
std::unique_ptr<Effect> makePeakEq(const TONAL_ChannelInfo& info);

}  // namespace tonalfx
