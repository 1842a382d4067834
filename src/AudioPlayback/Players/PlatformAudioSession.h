#pragma once
// PlatformAudioSession: the local player's session over the platform audio session, whose
// interruptions and route changes arrive through the default notification centre on the
// thread that posts them.

#include "AudioPlayback/Players/PlayerInterfaces.h"

namespace tonaric {

class PlatformAudioSession : public PlayerAudioSession {
public:
    bool setPlaybackCategory() override;
    bool setActive(bool active) override;
    void setPreferredIoBufferDuration(double seconds) override;
    platform::ObserverToken observeNotifications(std::function<void(int type)> onInterruption,
                                                std::function<void(int reason)> onRouteChange) override;
};

}  // namespace tonaric
