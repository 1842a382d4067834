#pragma once
// This device's route: named after the first output of the audio session's current route
// (the sound card, a USB card, the WAV sink, "No sound"), connected while it is active; it
// cannot be left explicitly and plays internet radio.
//
// Threads: main thread.

#include "AudioPlayback/AudioOutputDevice/AudioOutputDeviceDescription.h"

namespace tonaric {

class LocalDeviceAudioRouteDescription final : public AudioOutputDeviceDescription {
public:
    static constexpr const char* kUniqueID = "ios:84C2075F-2236-49F9-91B9-EC7F299E678A";

    // `productTypeName`: the kind of machine, for the detail line ("This Laptop").
    explicit LocalDeviceAudioRouteDescription(std::string productTypeName);

    // Takes the current output's port name when it changed.
    void updateName();
    std::string detail() const override { return "This " + productTypeName_; }
    bool isConnected() const override { return isActive(); }
    bool canDisconnect() const override { return false; }
    bool canPlayNetRadio() const override { return true; }

private:
    std::string productTypeName_;
};

}  // namespace tonaric
