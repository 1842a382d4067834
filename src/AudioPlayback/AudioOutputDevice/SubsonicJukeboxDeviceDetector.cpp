/*
 * Publishes one jukebox route while enabled and an empty list otherwise; the route object is made
 * once and kept, so turning the source off and on lists the same object again.
 */
#include "AudioPlayback/AudioOutputDevice/SubsonicJukeboxDeviceDetector.h"

namespace tonaric {

void SubsonicJukeboxDeviceDetector::setEnabled(bool enabled) {
    if (enabled == enabled_()) return;
    enabled_.set(enabled);
    if (enabled)
        availableDevices_.set({jukeboxOutputDevice()});
    else
        availableDevices_.set({});
}

AudioOutputDeviceDescription::Ptr SubsonicJukeboxDeviceDetector::jukeboxOutputDevice() {
    if (!jukebox_) {
        jukebox_ = AudioOutputDeviceDescription::newWithName("Jukebox", kAudioPlayerCategoryJukebox);
        jukebox_->setDetail("Subsonic Server");
        jukebox_->setUniqueID(kUniqueID);
    }
    return jukebox_;
}

}  // namespace tonaric
