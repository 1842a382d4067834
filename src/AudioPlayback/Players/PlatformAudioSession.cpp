#include "AudioPlayback/Players/PlatformAudioSession.h"

#include "platform/audio/Session.h"

namespace tonaric {

bool PlatformAudioSession::setPlaybackCategory() {
    platform::audio::Session::shared().setCategory(platform::audio::Session::Category::Playback, false, false, false);
    return platform::audio::Session::shared().state().category == platform::audio::Session::Category::Playback;
}

bool PlatformAudioSession::setActive(bool active) { return platform::audio::Session::shared().setActive(active); }

void PlatformAudioSession::setPreferredIoBufferDuration(double seconds) {
    platform::audio::Session::shared().setPreferredIoBufferDuration(seconds);
}

void PlatformAudioSession::forwardInterruptions(const std::weak_ptr<IosAudioPlayer>& player) {
    platform::audio::Session::shared().setInterruptionListener([player](bool began) {
        if (auto p = player.lock()) p->onAudioSessionInterruption(began ? 1 : 0);
    });
}

}  // namespace tonaric
