#pragma once
// PlatformAudioSession: the local player's session over the platform audio session. It also
// forwards the session's interruptions to a player; they may come from any thread and the
// player moves them to the main queue.

#include <memory>

#include "AudioPlayback/Players/IosAudioPlayer.h"

namespace tonaric {

class PlatformAudioSession : public PlayerAudioSession {
public:
    bool setPlaybackCategory() override;
    bool setActive(bool active) override;
    void setPreferredIoBufferDuration(double seconds) override;

    // Interruptions of the session go to `player` for as long as it exists.
    static void forwardInterruptions(const std::weak_ptr<IosAudioPlayer>& player);
};

}  // namespace tonaric
