#pragma once
// The route source of the server's jukebox: one route while enabled, none otherwise.
//
// Threads: main thread.

#include "AudioPlayback/AudioOutputDevice/AudioOutputDeviceDetectorProtocol.h"

namespace tonaric {

class SubsonicJukeboxDeviceDetector final : public AudioOutputDeviceDetectorProtocol {
public:
    static constexpr const char* kUniqueID = "jukebox:C6F348E0-A479-465E-A9E1-5DC267860FF6";

    bool enabled() const override { return enabled_(); }
    // An unchanged value publishes nothing.
    void setEnabled(bool enabled) override;
    std::vector<AudioOutputDeviceDescription::Ptr> availableDevices() const override { return availableDevices_(); }
    // The one jukebox route, made on first use.
    AudioOutputDeviceDescription::Ptr jukeboxOutputDevice();

private:
    platform::Observed<bool> enabled_{this, "enabled", false};
    platform::Observed<std::vector<AudioOutputDeviceDescription::Ptr>> availableDevices_{this, "availableDevices"};
    AudioOutputDeviceDescription::Ptr jukebox_;
};

}  // namespace tonaric
