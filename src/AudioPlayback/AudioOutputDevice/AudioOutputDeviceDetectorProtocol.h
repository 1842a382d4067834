#pragma once
// A source of output routes (the server jukebox's detector, the Google Cast controller). It
// publishes "enabled" and "availableDevices" as observable keys; the route manager lists its
// routes only while it is enabled.
//
// Threads: main thread.

#include <vector>

#include "AudioPlayback/AudioOutputDevice/AudioOutputDeviceDescription.h"
#include "platform/foundation/Observable.h"

namespace tonaric {

class AudioOutputDeviceDetectorProtocol : public platform::Observable {
public:
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual std::vector<AudioOutputDeviceDescription::Ptr> availableDevices() const = 0;
};

}  // namespace tonaric
