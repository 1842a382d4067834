#pragma once
// RemoteCommandsManager: answers the system's remote commands (lock screen, media keys,
// headphone and car buttons, desktop widgets) for the player last bound to it, and keeps
// each command's enabled state, mode, rates, intervals and titles in line with that player,
// the user's tweaks and whether CarPlay is connected.
//
// Shuffle and repeat commands apply the mode they ask for ("repeat one" and "repeat all"
// both mean repeat on); they never toggle.
//
// Threads: main thread (the command centre calls the handlers there).

#include <memory>

#include "AudioPlayback/NowPlaying/NowPlayingServices.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "platform/media/RemoteCommandCenter.h"

namespace tonaric {

class RemoteCommandsManager {
public:
    static RemoteCommandsManager& sharedInstance();
    // Test-only: the shared manager forgets its environment, player and CarPlay state and
    // puts the commands back as they are with no player.
    static void resetSharedForTesting();
    explicit RemoteCommandsManager(
        platform::media::RemoteCommandCenter& center = platform::media::RemoteCommandCenter::sharedCommandCenter());

    void setEnvironment(std::shared_ptr<RemoteCommandsEnvironment> env) { env_ = std::move(env); }

    void updateWithStatusFromAudioPlayer(const std::shared_ptr<ControlledPlayer>& player);
    void updateCommandHandlerState();
    void setCarPlayIsActive(bool active);
    bool carPlayIsActive() const { return carPlayIsActive_; }
    bool shouldActivateCommand(RemoteCommandActivation activation) const;
    std::shared_ptr<ControlledPlayer> audioPlayer() const { return player_.lock(); }

    static constexpr float kSupportedRates[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};

private:
    void registerCommandHandlers();
    platform::media::RemoteCommandStatus handle(const platform::media::RemoteCommandEvent& event);
    AudioEntity::Ptr currentItem() const;

    platform::media::RemoteCommandCenter& center_;
    std::shared_ptr<RemoteCommandsEnvironment> env_;
    std::weak_ptr<ControlledPlayer> player_;
    bool carPlayIsActive_ = false;
};

}  // namespace tonaric
