/*
 * Names this device's route after the first output of the audio session; when the session has no
 * output the last name stays, and the unique ID is a fixed one.
 */
#include "AudioPlayback/AudioOutputDevice/LocalDeviceAudioRouteDescription.h"

#include "platform/audio/Session.h"

namespace tonaric {

LocalDeviceAudioRouteDescription::LocalDeviceAudioRouteDescription(std::string productTypeName)
    : AudioOutputDeviceDescription("", kAudioPlayerCategoryThisDevice, {}), productTypeName_(std::move(productTypeName)) {
    setUniqueID(kUniqueID);
}

void LocalDeviceAudioRouteDescription::updateName() {
    const auto outputs = platform::audio::Session::shared().currentOutputs();
    if (!outputs.empty()) setName(outputs.front().name);
}

}  // namespace tonaric
